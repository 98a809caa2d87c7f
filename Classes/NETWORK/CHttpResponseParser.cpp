/*
 * Parses an HTTP/1.1 response incrementally as a state machine. Feed gathers header bytes until
 * the blank line, ParseHeaderSection reads the status line and headers into a map with lower-case
 * names, and ChooseBodyMode picks a fixed-length, chunked or read-to-close body. Body bytes pass
 * through Sink, which enforces the sink's limit (or kDefaultLimit when there is no sink) and
 * forwards them. A failure records its code and sticks until Reset, and interim 1xx answers are
 * dropped so header parsing starts over.
 */
#include "NETWORK/CHttpResponseParser.h"
#include "NETWORK/NetText.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace velmora {

namespace {

const uint64_t kDefaultLimit = 64u << 20; // without a sink the body is only counted

// Only spaces and tabs are stripped; an all-blank string gives an empty result.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}


// A decimal number of at most 18 digits, nothing else but blanks around it; true on failure.
bool ParseLength(const std::string& text, uint64_t& value) {
    std::string t = Trim(text);
    // At most 18 decimal digits stay below 10^18, so stoull cannot overflow; signs, blanks inside
    // the number and an empty value all fail.
    if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string::npos) return true;
    value = std::stoull(t);
    return false;
}

} // namespace

// The sink pointer is kept; everything learned from the previous response is cleared, including
// the interim count.
void CHttpResponseParser::Reset() {
    m_state = kHeaders;
    m_errorCode = 0;
    m_status = 0;
    m_interim = 0;
    m_headerText.clear();
    m_headers.clear();
    m_bodyExpected = m_bodyReceived = m_chunkLeft = 0;
    m_chunkLine.clear();
}

std::string CHttpResponseParser::GetHeader(const std::string& lowerName) const {
    auto it = m_headers.find(lowerName);
    return it == m_headers.end() ? std::string() : it->second;
}

// Failure is sticky: every later Feed returns Failed until Reset.
CHttpResponseParser::Result CHttpResponseParser::Fail(int code) {
    m_errorCode = code;
    m_state = kFailed;
    return Result::Failed;
}

CHttpResponseParser::Result CHttpResponseParser::ParseHeaderSection() {
    size_t lineEnd = m_headerText.find('\n');
    // The status line must end in CR LF; a text starting with a bare LF (lineEnd 0) fails too.
    if (lineEnd == 0 || m_headerText[lineEnd - 1] != '\r') return Fail(231);
    std::string statusLine = m_headerText.substr(0, lineEnd - 1);
    size_t blank = statusLine.find(' ');
    // For "HTTP/1.1 200 OK" the first blank is at 8, the digits are at 9 to 11 and position 12 is
    // a blank; "HTTP/1.1 200" with no reason phrase also passes, while "HTTP/1.1 2000" fails with
    // 230.
    if (statusLine.compare(0, 5, "HTTP/") != 0 || blank == std::string::npos ||
        blank + 4 > statusLine.size() || !std::isdigit(static_cast<unsigned char>(statusLine[blank + 1])) ||
        !std::isdigit(static_cast<unsigned char>(statusLine[blank + 2])) ||
        !std::isdigit(static_cast<unsigned char>(statusLine[blank + 3])) ||
        (blank + 4 < statusLine.size() && statusLine[blank + 4] != ' '))
        return Fail(230);
    m_status = std::stoi(statusLine.substr(blank + 1, 3));

    std::string* last = nullptr;
    size_t at = lineEnd + 1;
    for (;;) {
        size_t end = m_headerText.find("\r\n", at);
        if (end == std::string::npos) return Fail(265);
        if (end == at) break; // the empty line
        std::string line = m_headerText.substr(at, end - at);
        at = end + 2;
        // Lines are cut at CR LF, so a lone CR or LF inside a line makes the section invalid.
        if (line.find_first_of("\r\n") != std::string::npos) return Fail(265);
        // A continuation line is trimmed and appended to the previous header's value; one before
        // any header fails with 251.
        if (line[0] == ' ' || line[0] == '\t') {
            if (!last) return Fail(251);
            *last += Trim(line);
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return Fail(251);
        // operator[] returns the existing entry for a repeated name, so a second occurrence is
        // appended to the first value.
        std::string& value = m_headers[LowerAscii(line.substr(0, colon))];
        size_t start = line.find_first_not_of(" \t", colon + 1);
        if (start != std::string::npos) value += line.substr(start);
        last = &value;
    }
    return ChooseBodyMode();
}

CHttpResponseParser::Result CHttpResponseParser::ChooseBodyMode() {
    uint64_t limit = m_sink ? m_sink->Limit() : kDefaultLimit;
    // 204 and 304 never carry a body, whatever Content-Length or Transfer-Encoding say.
    if (m_status == 204 || m_status == 304) {
        m_state = kComplete;
        return Result::HeadersComplete;
    }
    auto length = m_headers.find("content-length");
    if (length != m_headers.end()) {
        // Content-Length takes precedence over Transfer-Encoding; a malformed length or one above
        // the limit fails with 330 before any body byte is read.
        if (ParseLength(length->second, m_bodyExpected) || m_bodyExpected > limit) return Fail(330);
        m_state = m_bodyExpected == 0 ? kComplete : kKnownLength;
        if (m_sink && m_bodyExpected > 0) m_sink->Reserve(m_bodyExpected);
        return Result::HeadersComplete;
    }
    auto encoding = m_headers.find("transfer-encoding");
    if (encoding != m_headers.end()) {
        // Only a lone "chunked" (any case, blanks around it) is accepted; "gzip, chunked" fails
        // with 319.
        if (LowerAscii(Trim(encoding->second)) != "chunked") return Fail(319);
        m_state = kChunkSize;
        return Result::HeadersComplete;
    }
    // No length and no chunks: the body runs until the server closes the connection.
    m_state = kToClose;
    return Result::HeadersComplete;
}

CHttpResponseParser::Result CHttpResponseParser::Sink(const char* data, size_t length, bool chunked) {
    uint64_t limit = m_sink ? m_sink->Limit() : kDefaultLimit;
    // The limit applies to the running total over all chunks, not to one write.
    if (m_bodyReceived + length > limit) return Fail(335);
    m_bodyReceived += length;
    // Without a sink the bytes are only counted, and a zero-length piece is not passed on.
    if (!m_sink || length == 0) return Result::NeedMore;
    switch (m_sink->Write(data, length)) {
    case IBodySink::kOk:
        return Result::NeedMore;
    case IBodySink::kOpenFailed:
        return Fail(chunked ? 442 : 349);
    case IBodySink::kTooLarge:
        return Fail(335);
    default:
        return Fail(chunked ? 456 : 364);
    }
}

CHttpResponseParser::Result CHttpResponseParser::Feed(const char* data, size_t length, size_t& used) {
    used = 0;
    for (;;) {
        size_t left = length - used;
        const char* p = data + used;
        switch (m_state) {
        case kComplete:
            return Result::Complete;
        case kFailed:
            return Result::Failed;
        case kHeaders: {
            if (left == 0) return Result::NeedMore;
            size_t before = m_headerText.size();
            // At most kMaxHeaderBytes + 4 bytes are kept, so a section of exactly 64 KiB plus its
            // blank-line terminator is still found; with before 0 and 100000 bytes offered, 65540
            // are appended.
            size_t take = std::min(left, kMaxHeaderBytes + 4 - std::min(before, kMaxHeaderBytes));
            m_headerText.append(p, take);
            // The search starts three bytes back so a terminator split across calls, such as
            // "\r\n\r" then "\n", is still found.
            size_t end = m_headerText.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
            if (end == std::string::npos) {
                used += take;
                if (m_headerText.size() > kMaxHeaderBytes) return Fail(266);
                return Result::NeedMore;
            }
            // Bytes past the terminator are cut off again and left untaken, so the next loop pass
            // reads them as body; with before 10 and end 20, used grows by 14.
            m_headerText.resize(end + 4);
            used += end + 4 - before;
            Result r = ParseHeaderSection();
            if (r == Result::Failed) return r;
            // 101 counts as a final answer. ChooseBodyMode has already run for an interim answer;
            // its state is overwritten here. The eleventh interim answer fails.
            if (m_status >= 100 && m_status < 200 && m_status != 101) {
                // An interim answer ("100 Continue"): the real one follows. A server sending them
                // without end would hold the request for ever.
                if (++m_interim > kMaxInterim) return Fail(233);
                m_headerText.clear();
                m_headers.clear();
                m_state = kHeaders;
                continue;
            }
            return r;
        }
        case kKnownLength: {
            if (left == 0) return Result::NeedMore;
            // Takes no more than the announced length, so bytes of a following response stay
            // untaken.
            size_t n = static_cast<size_t>(std::min<uint64_t>(left, m_bodyExpected - m_bodyReceived));
            if (Sink(p, n, false) == Result::Failed) return Result::Failed;
            used += n;
            if (m_bodyReceived == m_bodyExpected) m_state = kComplete;
            continue;
        }
        case kToClose:
            if (left == 0) return Result::NeedMore;
            // A body that runs to the close takes every byte offered; only FeedEnd can complete
            // it.
            if (Sink(p, left, false) == Result::Failed) return Result::Failed;
            used += left;
            return Result::NeedMore;
        case kChunkEnd: {
            // Exactly CR LF after the chunk's bytes: anything else is a wrong chunk size.
            if (left == 0) return Result::NeedMore;
            // m_chunkLine serves as a counter here: its size picks whether CR or LF is expected
            // next.
            if (*p != "\r\n"[m_chunkLine.size()]) return Fail(440);
            ++used;
            m_chunkLine += *p;
            if (m_chunkLine.size() == 2) {
                m_chunkLine.clear();
                m_state = kChunkSize;
            }
            continue;
        }
        case kChunkSize: {
            if (left == 0) return Result::NeedMore;
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', left));
            size_t take = newline ? static_cast<size_t>(newline - p) + 1 : left;
            m_chunkLine.append(p, take);
            used += take;
            // The limit is checked after appending, so a line split across calls is still bounded
            // to kMaxChunkLine.
            if (m_chunkLine.size() > kMaxChunkLine) return Fail(440);
            if (!newline) return Result::NeedMore;
            std::string line = m_chunkLine;
            m_chunkLine.clear();
            if (line.size() < 2 || line[line.size() - 2] != '\r') return Fail(440);
            line.resize(line.size() - 2);
            // Hexadecimal digits, then nothing or an extension after ";".
            size_t digits = 0;
            while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])))
                ++digits;
            std::string rest = Trim(line.substr(digits));
            // At most 15 hex digits keep the size within 60 bits, so stoull cannot overflow;
            // anything after the digits must begin with ";".
            if (digits == 0 || digits > 15 || (!rest.empty() && rest[0] != ';')) return Fail(440);
            m_chunkLeft = std::stoull(line.substr(0, digits), nullptr, 16);
            uint64_t limit = m_sink ? m_sink->Limit() : kDefaultLimit;
            // limit minus min(limit, received) avoids an unsigned wrap when the body already
            // reached the limit.
            if (m_chunkLeft > limit - std::min(limit, m_bodyReceived)) return Fail(335);
            // The last chunk ends the body; trailers are not read.
            m_state = m_chunkLeft == 0 ? kComplete : kChunkData;
            continue;
        }
        case kChunkData: {
            if (left == 0) return Result::NeedMore;
            size_t n = static_cast<size_t>(std::min<uint64_t>(left, m_chunkLeft));
            if (Sink(p, n, true) == Result::Failed) return Result::Failed;
            used += n;
            m_chunkLeft -= n;
            if (m_chunkLeft == 0) m_state = kChunkEnd;
            continue;
        }
        }
    }
}

// Only a read-to-close body completes here; every other unfinished state, including a
// half-received header, fails with 160.
CHttpResponseParser::Result CHttpResponseParser::FeedEnd() {
    if (m_state == kToClose) m_state = kComplete;
    if (m_state == kComplete) return Result::Complete;
    if (m_state == kFailed) return Result::Failed;
    return Fail(160);
}

} // namespace velmora
