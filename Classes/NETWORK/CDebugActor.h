// The debug server's answers, and the per-frame owner of the author's debugging links: the log
// channel to a debugger program (diagnostic mode 2) and the HTTP server on ini.DebugServer.
//
//   GET /var/NAME       the variable's value, or "undefined"
//   GET /trace          the script position and every call-stack entry, "file(line): " lines
//   GET anything else   every global variable as a JSON-like listing
//   POST /lua/FUNCTION  runs the body as Lua, then calls FUNCTION; the answer is the error or empty
//
// Only the author's own tools are answered. A web page in the author's browser can reach
// 127.0.0.1 too (a plain form posts text, and a name of the page's own can be rebound to
// 127.0.0.1), so a request that names another host, or that a browser marks as sent by a page of
// another origin, gets 403 and nothing is read or run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "NETWORK/CHttpActor.h"

namespace velmora {

class CProcessCommunication;
class CVelmora;

class CDebugActor : public CHttpActor {
public:
    CDebugActor(Platform::SocketHandle socket, std::string peer, CVelmora& engine, int port);

protected:
    void OnGet(const std::string& path) override;
    void OnPost(const std::string& path, const std::string& body) override;

private:
    // Answers 403 and closes when the request is not the author's own; true then.
    bool Refused();

    CVelmora& m_engine;
    int m_port;
};

class CDebugActorFactory : public CActorFactory {
public:
    CDebugActorFactory(CVelmora& engine, int port) : m_engine(engine), m_port(port) {}
    std::unique_ptr<CActor> CreateActor(Platform::SocketHandle socket, const std::string& peer) override;

private:
    CVelmora& m_engine;
    int m_port;
};

// True when a request to the debug server on `port` is to be refused, from its Host, Origin and
// Sec-Fetch-Site headers (empty when absent). Host must be 127.0.0.1, [::1] or localhost, with
// the server's port or without one (our own client names no port; a browser always does, as the
// port is never 80). Origin, when a browser sends one, must be "http://" and such a host with the
// port; Sec-Fetch-Site must not be "cross-site".
bool IsForeignDebugRequest(const std::string& host, const std::string& origin, const std::string& fetchSite,
                           int port);

// The text of the variable listing: "{", one "\n\t\"name\": \"value\"" entry per variable joined by
// ",", then "\n}\n"; backslashes doubled and line breaks written as \n in values.
std::string DebugVariableListing(CVelmora& engine);
// One "file(line): \n" per position, the current one first, then the call stack from the oldest.
std::string DebugTrace(CVelmora& engine);

class CVelmoraDebug {
public:
    // The engine's channel: a debugger program creates it, the engine only opens it.
    static constexpr const char* kChannelName = "Velmora_Debug";

    explicit CVelmoraDebug(CVelmora& engine);
    ~CVelmoraDebug();

    // Ports 1024 to 49151 start the server; anything else (no port set) leaves it off.
    void StartServer(int port);
    bool HasServer() const { return m_server != nullptr; }
    // Neither a server nor the debugger channel needs the frames.
    bool IsSettled() const;

    // Once a frame: the log of mode 2 goes to the debugger, the server answers. A headless run
    // waits up to `waitMs` on the server's sockets rather than spinning through frames.
    void Update(uint32_t waitMs = 0);

private:
    void FeedChannel();

    CVelmora& m_engine;
    std::unique_ptr<CDebugActorFactory> m_factory;
    std::unique_ptr<CServerSocket> m_server;
    std::unique_ptr<CProcessCommunication> m_channel;
    uint64_t m_nextChannelTry = 0;
    bool m_foreignReported = false;
    int m_port = 0;
    int m_reportedError = 0;
};

} // namespace velmora
