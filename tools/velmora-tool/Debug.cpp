// velmora-tool debug: the author's side of the engine's debugging links.
//   debug log [NAME] [-seconds N] [-size BYTES]   create the log channel and print what arrives
//   debug var PORT NAME | vars PORT | trace PORT  ask the debug server of a running game
//   debug lua PORT FUNCTION FILE                  run FILE's Lua in the game, then call FUNCTION
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "NETWORK/CDebugActor.h"
#include "NETWORK/CHttpSocket.h"
#include "NETWORK/CProcessCommunication.h"
#include "PLATFORM/PlatformNet.h"
#include "ToolCommands.h"

namespace velmora {
namespace tool {

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int) { g_stop = 1; }

class CLogPrinter : public CProcessCommunication {
public:
    using CProcessCommunication::CProcessCommunication;

protected:
    void OnRequest(std::string& message) override {
        // The engine sends text with its closing zero; what follows it (if anything) is not text.
        size_t end = message.find('\0');
        std::fwrite(message.data(), 1, end == std::string::npos ? message.size() : end, stdout);
        std::fflush(stdout);
    }
};

int Log(const std::vector<std::string>& args) {
    std::string name = CVelmoraDebug::kChannelName;
    double seconds = 0;
    size_t size = 1u << 16;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-seconds" && i + 1 < args.size()) {
            seconds = std::atof(args[++i].c_str());
        } else if (args[i] == "-size" && i + 1 < args.size()) {
            size = static_cast<size_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
        } else if (args[i][0] != '-') {
            name = args[i];
        } else {
            std::fprintf(stderr, "velmora-tool debug: unknown switch %s\n", args[i].c_str());
            return 2;
        }
    }
    CLogPrinter channel(name, size);
    if (!channel.IsValid()) {
        std::fprintf(stderr, "velmora-tool debug: %s: the channel cannot be created: %s\n", name.c_str(),
                     channel.GetError().c_str());
        return 1;
    }
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    // The game finds the channel within a second of its creation.
    std::fprintf(stderr, "velmora-tool debug: listening on channel %s (DEBUG_MODE=2 in the game's system.ini)\n",
                 name.c_str());
    const uint64_t until = seconds > 0 ? Platform::MonotonicMs() + static_cast<uint64_t>(seconds * 1000) : 0;
    while (!g_stop && (until == 0 || Platform::MonotonicMs() < until))
        channel.Serve(100);
    return 0;
}

int Ask(uint16_t port, const char* method, const std::string& path, const std::string& body) {
    CHttpSocket socket("127.0.0.1", port);
    socket.SetTimeout(30000);
    std::string answer;
    bool complete = false;
    bool failed = std::string(method) == "POST" ? socket.Post(path, body) : socket.Get(path);
    while (!failed && !complete)
        failed = socket.Poll(answer, complete);
    if (failed) {
        std::fprintf(stderr, "velmora-tool debug: 127.0.0.1:%u: no answer (%d,%d); is the game running with DEBUG_SERVER=%u?\n",
                     port, socket.GetErrorCode(), socket.GetSystemError(), port);
        return 1;
    }
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    if (!answer.empty() && answer.back() != '\n') std::fputc('\n', stdout);
    return 0;
}

} // namespace

int RunDebug(const std::vector<std::string>& args) {
    const std::string what = args.empty() ? std::string() : args[0];
    if (what == "log") return Log(args);
    const int port = args.size() >= 2 ? std::atoi(args[1].c_str()) : 0;
    if (port < 1 || port > 65535) {
        std::fprintf(stderr, "usage: velmora-tool debug log [NAME] [-seconds N] | var PORT NAME | vars PORT | "
                             "trace PORT | lua PORT FUNCTION FILE\n");
        return 2;
    }
    const uint16_t p = static_cast<uint16_t>(port);
    if (what == "var" && args.size() == 3) return Ask(p, "GET", "/var/" + args[2], "");
    if (what == "vars" && args.size() == 2) return Ask(p, "GET", "/", "");
    if (what == "trace" && args.size() == 2) return Ask(p, "GET", "/trace", "");
    if (what == "lua" && args.size() == 4) {
        std::ifstream in(args[3], std::ios::binary);
        std::ostringstream code;
        code << in.rdbuf();
        if (!in) {
            std::fprintf(stderr, "velmora-tool debug: %s: cannot be read\n", args[3].c_str());
            return 1;
        }
        return Ask(p, "POST", "/lua/" + args[2], code.str());
    }
    std::fprintf(stderr, "velmora-tool debug: unknown request; see velmora-tool --help\n");
    return 2;
}

} // namespace tool
} // namespace velmora
