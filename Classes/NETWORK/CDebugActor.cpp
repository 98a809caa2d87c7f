#include "NETWORK/CDebugActor.h"

#include <cstdio>
#include <map>

#include "NETWORK/CProcessCommunication.h"
#include "NETWORK/NetText.h"
#include "SCRIPT/CScript.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/LUA/CLua.h"

namespace velmora {

namespace {

// A debugger started after the game is found within this time; looking more often would cost a
// system call every frame while nobody debugs.
const uint64_t kChannelRetryMs = 1000;

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = path.empty() || path[0] != '/' ? 0 : 1;
    for (;;) {
        size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// What follows "/first/" in the path, slashes included (a variable name may hold one).
std::string Rest(const std::string& path, const std::string& first) {
    std::string prefix = "/" + first + "/";
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : std::string();
}

bool IsLoopbackName(const std::string& host) {
    return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

} // namespace

bool IsForeignDebugRequest(const std::string& host, const std::string& origin, const std::string& fetchSite,
                           int port) {
    const std::string withPort = ":" + std::to_string(port);
    const std::string h = LowerAscii(host);
    const size_t colon = h.rfind(':');
    const bool hostPasses = IsLoopbackName(h) || (colon != std::string::npos &&
                                                  h.compare(colon, std::string::npos, withPort) == 0 &&
                                                  IsLoopbackName(h.substr(0, colon)));
    if (!hostPasses) return true;
    if (!origin.empty()) {
        // "null" (a file, a sandboxed frame, a redirect) and every page elsewhere are refused alike.
        const std::string o = LowerAscii(origin);
        if (o.compare(0, 7, "http://") != 0 || o.size() <= 7 + withPort.size() ||
            o.compare(o.size() - withPort.size(), std::string::npos, withPort) != 0 ||
            !IsLoopbackName(o.substr(7, o.size() - 7 - withPort.size())))
            return true;
    }
    return LowerAscii(fetchSite) == "cross-site";
}

CDebugActor::CDebugActor(Platform::SocketHandle socket, std::string peer, CVelmora& engine, int port)
    : CHttpActor(socket, std::move(peer)), m_engine(engine), m_port(port) {}

bool CDebugActor::Refused() {
    if (!IsForeignDebugRequest(GetHeader("host"), GetHeader("origin"), GetHeader("sec-fetch-site"), m_port))
        return false;
    SendResponse("403 Forbidden", "This server answers the game's debugger on this machine only.\n", false);
    CloseAfterAnswer();
    return true;
}

std::string DebugVariableListing(CVelmora& engine) {
    std::map<std::string, std::string> all;
    engine.Variables().DumpAll(all);
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : all) {
        if (!first) out += ",";
        first = false;
        out += "\n\t\"" + name + "\": \"";
        for (char c : value) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
        out += "\"";
    }
    out += "\n}\n";
    return out;
}

std::string DebugTrace(CVelmora& engine) {
    auto line = [&](const CVelmora::CCaret& at) {
        int32_t number = 0;
        if (const CScript* blocks = engine.GetScript(at.file); blocks && !blocks->empty()) {
            size_t index = at.index < 0 ? 0 : static_cast<size_t>(at.index);
            number = blocks->Line(std::min(index, blocks->size() - 1));
        }
        return at.file + "(" + std::to_string(number) + "): \n";
    };
    std::string out = line(engine.Caret());
    for (const CVelmora::CCaret& entry : engine.CallStack())
        out += line(entry);
    return out;
}

void CDebugActor::OnGet(const std::string& path) {
    if (Refused()) return;
    std::vector<std::string> parts = SplitPath(path);
    std::string body;
    if (parts[0] == "var" && parts.size() >= 2) {
        const CVariant* value = m_engine.Variables().Find(Rest(path, "var"));
        body = value ? value->GetString() : "undefined";
    } else if (parts[0] == "trace") {
        body = DebugTrace(m_engine);
    } else {
        body = DebugVariableListing(m_engine);
    }
    SendResponse("200", body, false);
}

void CDebugActor::OnPost(const std::string& path, const std::string& body) {
    if (Refused()) return;
    std::vector<std::string> parts = SplitPath(path);
    std::string answer;
    if (parts[0] == "lua") {
        if (body.empty()) {
            answer = "Invalid POST body.";
        } else {
            // The author's own code on the author's own machine (the server answers the loopback
            // addresses and the author's tools only); a chunk that never returns holds the game, as
            // it would in a script.
            CLua& lua = m_engine.Lua();
            if (lua.RunChunk(body) || (parts.size() >= 2 && lua.CallFunction(Rest(path, "lua"), {})))
                answer = lua.GetLastError();
        }
    }
    SendResponse("200", answer, false);
}

std::unique_ptr<CActor> CDebugActorFactory::CreateActor(Platform::SocketHandle socket, const std::string& peer) {
    return std::make_unique<CDebugActor>(socket, peer, m_engine, m_port);
}

CVelmoraDebug::CVelmoraDebug(CVelmora& engine) : m_engine(engine) {}

CVelmoraDebug::~CVelmoraDebug() = default;

void CVelmoraDebug::StartServer(int port) {
    if (port < 1024 || port > 49151) return;
    m_factory = std::make_unique<CDebugActorFactory>(m_engine, port);
    m_port = port;
    m_server = std::make_unique<CServerSocket>(*m_factory, static_cast<uint16_t>(port));
}

void CVelmoraDebug::FeedChannel() {
    if (m_engine.DebugMode() != 2) return;
    std::string text = m_engine.TakeDebuggerOutput();
    if (!m_channel || !m_channel->IsValid()) {
        const uint64_t now = Platform::MonotonicMs();
        if (now < m_nextChannelTry) return; // no debugger listens: the log is let go
        m_nextChannelTry = now + kChannelRetryMs;
        m_channel = std::make_unique<CProcessCommunication>(kChannelName);
        if (m_channel->IsForeign() && !m_foreignReported) {
            // Said on the console, not in the log: the log of this mode would go into that very block.
            m_foreignReported = true;
            std::fprintf(stderr, "velmora: the debugger channel %s is not used: %s\n", kChannelName,
                         m_channel->GetError().c_str());
        }
        if (!m_channel->IsValid()) return;
    }
    if (!text.empty()) (void)m_channel->Send(text.c_str(), text.size() + 1);
    m_channel->Poll();
}

bool CVelmoraDebug::IsSettled() const {
    return !m_server && m_engine.DebugMode() != 2;
}

void CVelmoraDebug::Update(uint32_t waitMs) {
    FeedChannel();
    if (!m_server) return;
    m_server->Poll(waitMs);
    // Said once per failure, not every frame the server tries again: the author asked for a port
    // that another program holds, or that the system refuses.
    const int code = m_server->IsListening() ? 0 : m_server->GetErrorCode();
    if (code != 0 && code != m_reportedError)
        m_engine.Log(2, "デバッグサーバを開けません: ポート %d (%d,%d) %s", m_port, code, m_server->GetSystemError(),
                     Platform::SocketErrorText(m_server->GetSystemError()).c_str());
    m_reportedError = code;
}

} // namespace velmora
