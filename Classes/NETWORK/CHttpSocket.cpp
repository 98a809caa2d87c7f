/*
 * Runs one HTTP request over the client socket. Get or Post resets the parser, installs a fresh
 * body sink and sends the bytes from BuildRequest. Poll flushes the pending request, receives one
 * block and feeds it to the parser, keeping unparsed leftovers in m_buffer. On headers it may
 * follow a redirect, and on completion Deliver hands out the memory body or commits the .part
 * file. PollFor, PollUntil and ReceiveFor repeat Poll within a time budget.
 */
#include "NETWORK/CHttpSocket.h"

#include <chrono>

#include "FILE/CFile.h"
#include "PLATFORM/Platform.h"
#include "NETWORK/CUrl.h"

namespace velmora {

const char CHttpSocket::kUserAgent[] = "CHttpSocket/1.0 (Windows) Velmora Framework";

// The body in memory, or in "NAME.part" until the response is complete.
class CHttpSocket::CBodySink : public CHttpResponseParser::IBodySink {
public:
    // Memory bodies announced at 4 MiB or more get the huge-page advice in Reserve.
    static constexpr uint64_t kHugeBody = 4u << 20;

    explicit CBodySink(std::string fileName) : m_fileName(std::move(fileName)) {}
    ~CBodySink() override { Discard(); }

    // An empty file name means a memory body. The .part file is opened only at the first byte
    // written, so an empty body never creates it.
    int Write(const char* data, size_t length) override {
        if (m_fileName.empty()) {
            m_memory.append(data, length);
            return kOk;
        }
        if (!m_file && CreateFileWithDirectories(TempName(), &m_file)) return kOpenFailed;
        // A short fwrite is reported as kWriteFailed, which the parser turns into a failure.
        return std::fwrite(data, 1, length, m_file) == length ? kOk : kWriteFailed;
    }
    uint64_t Limit() const override { return m_fileName.empty() ? kMaxMemoryBody : kMaxFileBody; }
    // File bodies reserve nothing; a memory body gets its announced length up front, which the
    // parser only passes when it is within Limit.
    void Reserve(uint64_t length) override {
        if (!m_fileName.empty()) return;
        m_memory.reserve(static_cast<size_t>(length));
        // A large body is written once front to back into fresh memory: page faults, not the
        // copy, are most of its cost.
        if (length >= kHugeBody) Platform::AdviseHugePages(m_memory.data(), m_memory.capacity());
    }

    bool HasFile() const { return m_file != nullptr; }
    std::string TakeMemory() { return std::move(m_memory); }
    // Closes the temporary file and puts it in the final place; true on failure (nothing moved).
    bool Commit() {
        // fclose is evaluated before "|| bad", so the file is always closed even when the flush
        // failed.
        bool bad = std::fflush(m_file) != 0;
        bad = std::fclose(m_file) != 0 || bad;
        m_file = nullptr;
        // The temporary file is renamed over NAME only when flush and close both succeeded;
        // otherwise it is removed and NAME stays as it was.
        if (!bad && std::rename(TempName().c_str(), m_fileName.c_str()) == 0) return false;
        std::remove(TempName().c_str());
        return true;
    }
    // The destructor calls this, so replacing or destroying the sink removes an uncommitted .part
    // file.
    void Discard() {
        if (!m_file) return;
        std::fclose(m_file);
        m_file = nullptr;
        std::remove(TempName().c_str());
    }

private:
    std::string TempName() const { return m_fileName + ".part"; }

    std::string m_fileName;
    std::FILE* m_file = nullptr;
    std::string m_memory;
};

CHttpSocket::CHttpSocket(std::string host, uint16_t port, bool secure)
    : CClientSocket(std::move(host), port != 0 ? port : (secure ? 443 : 80)) {
    SetSecure(secure);
}

CHttpSocket::~CHttpSocket() = default;

std::string CHttpSocket::BuildRequest(const char* method, const std::string& path, const std::string& host,
                                      const std::map<std::string, std::string>& headers,
                                      const std::string* body) {
    std::string r = std::string(method) + " ";
    // A path without a leading slash gets one: "index.html" becomes "GET /index.html HTTP/1.1".
    if (path.empty() || path[0] != '/') r += "/";
    r += path + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: " + kUserAgent +
         "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n";
    // Content-Length is sent only for a body pointer, so a Post with an empty body sends
    // "Content-Length: 0" and a Get sends none.
    if (body) r += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    for (const auto& [name, value] : headers)
        r += name + ": " + value + "\r\n";
    r += "\r\n";
    if (body) r += *body;
    return r;
}

static std::string HostHeader(const std::string& host) {
    // A host containing ':' is bracketed as an IPv6 literal; no port is appended in either case.
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

bool CHttpSocket::Get(const std::string& path) {
    Reset(true);
    m_post = false;
    // The path is kept so a relative redirect can be resolved against its folder.
    m_path = path;
    return Send(BuildRequest("GET", path, HostHeader(GetHost()), m_headers, nullptr));
}

bool CHttpSocket::Post(const std::string& path, const std::string& body) {
    Reset(true);
    m_post = true;
    m_path = path;
    return Send(BuildRequest("POST", path, HostHeader(GetHost()), m_headers, &body));
}

void CHttpSocket::Reset(bool keepConnection) {
    m_parser.Reset();
    // Assigning a new sink destroys the old one, whose destructor discards any partial file; the
    // parser is then pointed at the new sink.
    m_sink = std::make_unique<CBodySink>(m_outputName);
    m_parser.SetSink(m_sink.get());
    m_buffer.clear();
    m_status = 0;
    m_bodyLength = 0;
    RestartSpeedWindow();
    if (!keepConnection) Close();
}

bool CHttpSocket::FollowRedirect(const std::string& location) {
    // The counter is compared after incrementing, so the eleventh redirect fails with 305.
    if (++m_redirects > kMaxRedirects) return Fail(305, 0);
    bool secure = IsSecure();
    std::string host = GetHost();
    uint16_t port = GetPort();
    std::string path;
    if (!IsRedirectAllowed(secure, location))
        return Fail(306, 0, "redirect to " + location.substr(0, 200) + " refused");
    CUrl url(location);
    if (!SchemeOf(location).empty()) {
        if (url.GetHost().empty()) return Fail(305, 0);
        secure = url.IsSecure();
        host = url.GetHost();
        port = url.GetPort() != 0 ? url.GetPort() : (secure ? 443 : 80);
        path = url.GetPathAndQuery();
    } else if (!location.empty() && location[0] == '/') {
        path = location;
    } else {
        // Relative to the folder of the current path.
        path = m_path.substr(0, m_path.rfind('/') + 1) + location;
    }
    // Headers the script added (tokens, cookies) are meant for the server it named, not for
    // whichever server a redirect points at.
    if (host != GetHost() || port != GetPort() || secure != IsSecure()) m_headers.clear();
    Retarget(host, port, secure);
    if (Get(path)) return true;
    return false;
}

bool CHttpSocket::Deliver(std::string& body) {
    // Status and length are recorded before the sink is handled, so GetStatus is valid even when
    // committing the file fails.
    m_status = m_parser.GetStatus();
    m_bodyLength = m_parser.GetBodyReceived();
    if (m_outputName.empty()) {
        body = m_sink->TakeMemory();
    } else if (m_outputOnlySuccess && (m_status < 200 || m_status > 299)) {
        body.clear();
        m_sink->Discard();
    } else {
        body.clear();
        // No file exists when no body byte arrived, and that is reported as error 500.
        if (!m_sink->HasFile()) return Fail(500, 0);
        if (m_sink->Commit()) return Fail(364, 0);
    }
    // Connections are not kept for reuse: a finished request closes its socket.
    Close();
    return false;
}

bool CHttpSocket::Poll(std::string& body, bool& complete) {
    complete = false;
    // Request bytes still unsent, or a connection not yet up, end this call without failure and
    // without reading.
    if (!PeerClosed() && (PendingBytes() > 0 || !IsEstablished())) {
        if (Flush()) {
            m_sink->Discard();
            return true;
        }
        if (PendingBytes() > 0 || !IsEstablished()) return false;
    }
    // Bytes go from the socket's buffer straight to the parser; m_buffer only keeps what a parse
    // left over.
    const char* data = m_buffer.data();
    size_t length = m_buffer.size();
    // Leftover bytes from an earlier call are parsed first, without receiving.
    const bool fromSocket = m_buffer.empty();
    if (fromSocket) {
        if (!PeerClosed() && ReceiveBlock(data, length)) {
            m_sink->Discard();
            return true;
        }
        // No data and a closed peer: only FeedEnd can complete a read-to-close body here.
        if (length == 0) {
            if (!PeerClosed()) return false;
            CHttpResponseParser::Result end = m_parser.FeedEnd();
            if (end == CHttpResponseParser::Result::Complete) {
                complete = !Deliver(body);
                return !complete;
            }
            m_sink->Discard();
            return Fail(m_parser.GetErrorCode(), 0);
        }
    }
    size_t offset = 0;
    for (;;) {
        size_t used = 0;
        auto r = m_parser.Feed(data + offset, length - offset, used);
        offset += used;
        // HeadersComplete only pauses the parser; feeding continues on the same bytes unless a GET
        // is redirected.
        if (r == CHttpResponseParser::Result::HeadersComplete) {
            int status = m_parser.GetStatus();
            std::string location = m_parser.GetHeader("location");
            if (!m_post && (status == 301 || status == 302 || status == 303 || status == 307) &&
                !location.empty()) {
                m_sink->Discard();
                return FollowRedirect(location);
            }
            continue;
        }
        if (r == CHttpResponseParser::Result::Failed) {
            m_sink->Discard();
            return Fail(m_parser.GetErrorCode(), 0);
        }
        if (r == CHttpResponseParser::Result::Complete) {
            // Bytes after a complete response are dropped.
            m_buffer.clear();
            complete = !Deliver(body);
            return !complete;
        }
        // Bytes read from the socket are copied, since data points into the socket's buffer;
        // leftovers already in m_buffer are trimmed in place.
        if (fromSocket)
            m_buffer.assign(data + offset, length - offset);
        else
            m_buffer.erase(0, offset);
        // The peer may have closed right after these bytes: the next call learns it.
        return false;
    }
}

bool CHttpSocket::PollFor(std::string& body, bool& complete, uint32_t budgetMs) {
    // Whole milliseconds would let a 2 ms budget run to nearly 3: the budget is kept to the microsecond.
    return PollUntil(body, complete, std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs));
}

// Poll runs at least once even past the deadline; the loop stops on failure, on completion, when a
// call received nothing new, or at the deadline.
bool CHttpSocket::PollUntil(std::string& body, bool& complete, std::chrono::steady_clock::time_point until) {
    for (;;) {
        uint64_t before = GetReceivedTotal();
        if (Poll(body, complete)) return true;
        if (complete || GetReceivedTotal() == before || std::chrono::steady_clock::now() >= until) return false;
    }
}

bool CHttpSocket::ReceiveFor(std::string& body, bool& complete, uint32_t microseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::microseconds(microseconds);
    for (;;) {
        if (PollUntil(body, complete, until)) return true;
        if (complete) return false;
        // Whole milliseconds, rounded down: the wait must not run past the caller's frame.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // With 2500 µs given and 1.7 ms left the wait is 1 ms; with 0.6 ms left the count is 0 and
        // the call returns.
        if (left <= 0 || GetState() != kConnected) return false;
        WaitForActivity(static_cast<uint32_t>(left));
    }
}

} // namespace velmora
