// One HTTP/1.1 connection of the server: a request parser fed bytes split anywhere, and the answer
// writer. A derived actor answers GET and POST requests; the connection stays open for more.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "NETWORK/CServerSocket.h"

namespace velmora {

class CHttpActor : public CActor {
public:
    // A request line or header block past this closes the connection, as does a longer POST body.
    static constexpr size_t kMaxHeaderBytes = 64u << 10;
    static constexpr size_t kMaxBodyBytes = 1u << 20;

    using CActor::CActor;

    bool OnReceive(const char* data, size_t length) override;
    bool IsFinished() const override { return m_closing; }

    // "200 OK", keep-alive.
    void SendOK(const std::string& body);
    void SendResponse(const std::string& status, const std::string& body, bool keepAlive);
    void SendResponseWithHeaders(const std::string& status, const std::string& body, bool keepAlive,
                                 const std::vector<std::pair<std::string, std::string>>& headers);

    // The value of a header of the request being answered (name in lower case); empty when absent.
    std::string GetHeader(const std::string& name) const;

protected:
    // The answer just queued is the last: nothing more is read, and the connection closes once the
    // answer is written.
    void CloseAfterAnswer() { m_closing = true; }

    virtual void OnGet(const std::string& path) = 0;
    virtual void OnPost(const std::string& path, const std::string& body) = 0;

private:
    void EndHeader();

    int m_state = 0;
    bool m_closing = false;
    std::string m_method;
    bool m_post = false;
    std::string m_path;
    std::string m_protocol;
    bool m_cr = false;
    std::string m_line;
    std::vector<std::string> m_lines;
    std::map<std::string, std::string> m_headers;
    size_t m_headerBytes = 0;
    size_t m_contentLength = 0;
    std::string m_body;
};

// The Date line's value for `time` (seconds since 1970, UTC): "Sun, 6 Jan 2026 9:05:07" style,
// the hour without a leading zero.
std::string HttpDate(long long time);

} // namespace velmora
