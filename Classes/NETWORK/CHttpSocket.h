// An HTTP/1.1 request on a CClientSocket: writes GET and POST requests, parses the response as it
// arrives (CHttpResponseParser), follows redirects of GET requests (at most 10; to http and https
// only, never from https to http) and delivers the body in memory (up to 64 MiB) or into a file
// (up to 1 GiB).
//
// A body going to a file is written beside it first ("NAME.part") and renamed over NAME only when
// the response is complete, so a cut connection never leaves a half file where a good one was.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "NETWORK/CClientSocket.h"
#include "NETWORK/CHttpResponseParser.h"

namespace velmora {

class CHttpSocket : public CClientSocket {
public:
    static const char kUserAgent[];
    static constexpr int kMaxRedirects = 10;
    static constexpr uint64_t kMaxMemoryBody = 64u << 20;
    static constexpr uint64_t kMaxFileBody = 1u << 30;

    // Port 0 means the scheme's default: 80, or 443 with `secure` (https).
    CHttpSocket(std::string host, uint16_t port, bool secure = false);
    ~CHttpSocket() override;

    // Extra request headers, sent in map order.
    void SetHeaders(std::map<std::string, std::string> headers) { m_headers = std::move(headers); }
    // The body goes to this file instead of memory. With `onlySuccess`, a reply whose status is not
    // 2xx leaves the file as it was (the body is dropped).
    void SetOutputFile(std::string path, bool onlySuccess = false) {
        m_outputName = std::move(path);
        m_outputOnlySuccess = onlySuccess;
    }

    [[nodiscard]] bool Get(const std::string& path);
    [[nodiscard]] bool Post(const std::string& path, const std::string& body);

    // Advances by at most one receive. When `complete` turns true, the response is whole: `body`
    // holds it (empty with an output file, whose size GetBodyLength tells) and GetStatus its code.
    // A complete response may have an empty body. True on failure (GetErrorCode says which).
    [[nodiscard]] bool Poll(std::string& body, bool& complete);
    // Polls again while bytes keep coming, for at most `budgetMs` (a frame's share): a large reply
    // is then not held to one socket buffer per frame.
    [[nodiscard]] bool PollFor(std::string& body, bool& complete, uint32_t budgetMs);
    // Reads through `microseconds` the caller would otherwise sleep, waiting on the socket while
    // nothing comes; returns early once the reply is complete or failed (results as Poll).
    [[nodiscard]] bool ReceiveFor(std::string& body, bool& complete, uint32_t microseconds);
    int GetStatus() const { return m_status; }
    uint64_t GetBodyLength() const { return m_bodyLength; }
    int GetRedirectCount() const { return m_redirects; }
    // A header of the last response (lower-case name), as the parser joined it.
    std::string GetHeader(const std::string& lowerName) const { return m_parser.GetHeader(lowerName); }
    // Drops the parser state and what was received; a partly written output file is deleted.
    void Reset(bool keepConnection);

    // The request bytes exactly as they go on the wire.
    static std::string BuildRequest(const char* method, const std::string& path, const std::string& host,
                                    const std::map<std::string, std::string>& headers,
                                    const std::string* body);

private:
    class CBodySink;
    [[nodiscard]] bool FollowRedirect(const std::string& location);
    [[nodiscard]] bool Deliver(std::string& body);
    [[nodiscard]] bool PollUntil(std::string& body, bool& complete, std::chrono::steady_clock::time_point until);

    std::map<std::string, std::string> m_headers;
    std::string m_outputName;
    bool m_outputOnlySuccess = false;
    std::string m_path;
    bool m_post = false;
    int m_status = 0;
    int m_redirects = 0;
    uint64_t m_bodyLength = 0;
    std::string m_buffer; // received, not yet parsed
    CHttpResponseParser m_parser;
    std::unique_ptr<CBodySink> m_sink;
};

} // namespace velmora
