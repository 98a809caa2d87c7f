/*
 * Parses HTTP/1.1 requests one byte at a time with a state machine and writes answers with a fixed
 * set of headers. A request may arrive split anywhere: states 1 to 3 read the request line, state
 * 4 collects header lines (EndHeader turns them into a lower-case map) and state 5 gathers a POST
 * body. Each complete request goes to OnGet or OnPost, whose answers go through SendResponse. A
 * true return from OnReceive ends the connection, and m_state -1 (an answer that could not be
 * queued) makes every later call return true.
 */
#include "NETWORK/CHttpActor.h"
#include "NETWORK/NetText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>

namespace velmora {

// Example: time 0 gives tm_wday 4 and "Thu, 01 Jan 1970 0:00:00", with a two-digit day and an hour
// that may have one digit.
std::string HttpDate(long long time) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = static_cast<std::time_t>(time);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %d %d:%02d:%02d", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

void CHttpActor::SendOK(const std::string& body) { SendResponse("200 OK", body, true); }

void CHttpActor::SendResponse(const std::string& status, const std::string& body, bool keepAlive) {
    SendResponseWithHeaders(status, body, keepAlive, {});
}

void CHttpActor::SendResponseWithHeaders(const std::string& status, const std::string& body, bool keepAlive,
                                         const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string extra;
    for (const auto& [name, value] : headers)
        extra += name + ": " + value + "\r\n";
    // Content-Length is the body's byte count, so a keep-alive peer knows where the answer ends;
    // every answer is labelled text/html.
    std::string head = "HTTP/1.1 " + status + "\r\nDate: " + HttpDate(static_cast<long long>(std::time(nullptr))) +
                       " GMT\r\nConnection: " + (keepAlive ? "Keep-Alive" : "close") +
                       "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                       extra + "\r\n";
    // A peer that never reads fills its queue; the next receive then closes it.
    if (Queue(head.data(), head.size()) || Queue(body.data(), body.size())) m_state = -1;
}

std::string CHttpActor::GetHeader(const std::string& name) const {
    auto it = m_headers.find(name);
    return it == m_headers.end() ? std::string() : it->second;
}

void CHttpActor::EndHeader() {
    for (const std::string& line : m_lines) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t value = line.find_first_not_of(" \t", colon + 1);
        // Lower-cased names let GetHeader match any spelling; leading blanks of a value are cut,
        // trailing ones kept, lines without a colon skipped, and a repeated header keeps its last
        // value.
        m_headers[LowerAscii(line.substr(0, colon))] = value == std::string::npos ? "" : line.substr(value);
    }
}

bool CHttpActor::OnReceive(const char* data, size_t length) {
    if (m_state < 0) return true;
    for (size_t i = 0; i < length; ++i) {
        // After CloseAfterAnswer nothing more is parsed; false keeps the connection until the
        // answer is written.
        if (m_closing) return false;
        const char c = data[i];
        // A zero byte ends what this block of bytes can say.
        if (c == 0) return false;
        // The previous request's fields are cleared on the first byte of the next, so a keep-alive
        // connection reuses them.
        if (m_state == 0) {
            m_method.clear();
            m_post = false;
            m_path.clear();
            m_protocol.clear();
            m_cr = false;
            m_line.clear();
            m_lines.clear();
            m_headers.clear();
            m_headerBytes = 0;
            m_contentLength = 0;
            m_body.clear();
            m_state = 1;
        }
        // Counts every byte from the method to the blank line, across blocks; the 65537th ends the
        // connection.
        if (m_state >= 1 && m_state <= 4 && ++m_headerBytes > kMaxHeaderBytes) return true;
        switch (m_state) {
        case 1:
            if (c != ' ') {
                m_method += c;
                break;
            }
            // The method's case is ignored, so "post" is taken as POST.
            m_method = UpperAscii(m_method);
            if (m_method != "GET" && m_method != "POST") return true;
            m_post = m_method == "POST";
            m_state = 2;
            break;
        case 2:
            if (c == ' ')
                m_state = 3;
            else
                m_path += c;
            break;
        case 3:
            if (m_cr) {
                if (c != '\n') return true;
                m_cr = false;
                m_state = 4;
            } else if (c == '\r') {
                m_cr = true;
            } else {
                m_protocol += c;
            }
            break;
        case 4:
            if (m_cr) {
                if (c != '\n') return true;
                m_cr = false;
                if (!m_line.empty()) {
                    // A line starting with a blank continues the previous header; its text is
                    // appended with no separator.
                    if ((m_line[0] == ' ' || m_line[0] == '\t') && !m_lines.empty()) {
                        size_t text = m_line.find_first_not_of(" \t");
                        if (text != std::string::npos) m_lines.back() += m_line.substr(text);
                    } else {
                        m_lines.push_back(m_line);
                    }
                    m_line.clear();
                    break;
                }
                EndHeader();
                if (!m_post) {
                    // The state is reset before the handler runs, so a -1 set by a failed queue
                    // inside it survives and is caught at the loop's end.
                    m_state = 0;
                    OnGet(m_path);
                    break;
                }
                auto it = m_headers.find("content-length");
                // A POST with no Content-Length, no digits in it, or more than kMaxBodyBytes ends
                // the connection.
                if (it == m_headers.end()) return true;
                char* end = nullptr;
                unsigned long long n = std::strtoull(it->second.c_str(), &end, 10);
                if (end == it->second.c_str() || n > kMaxBodyBytes) return true;
                m_contentLength = static_cast<size_t>(n);
                if (m_contentLength == 0) {
                    m_state = 0;
                    OnPost(m_path, std::string());
                } else {
                    m_state = 5;
                }
            } else if (c == '\r') {
                m_cr = true;
            } else {
                m_line += c;
            }
            break;
        case 5: {
            // The body is taken in runs, not byte by byte; bytes past its length are dropped.
            size_t take = std::min(m_contentLength - m_body.size(), length - i);
            const void* zero = std::memchr(data + i, 0, take);
            if (zero) {
                m_body.append(data + i, static_cast<size_t>(static_cast<const char*>(zero) - (data + i)));
                return false;
            }
            m_body.append(data + i, take);
            // Example: with a 10-byte body, 4 bytes held and 20 left in the block, take is 6; i
            // moves 5 here and the loop's ++i steps past the run.
            i += take - 1;
            if (m_body.size() == m_contentLength) {
                m_state = 0;
                OnPost(m_path, m_body);
                // Returns at once, so a further request in the same block is not parsed; true only
                // when the handler's answer failed to queue.
                return m_state < 0;
            }
            break;
        }
        default:
            return true;
        }
        if (m_state < 0) return true;
    }
    return false;
}

} // namespace velmora
