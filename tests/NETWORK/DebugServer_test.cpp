// The author's debugging links: the request parser of the server's connections fed bytes split
// anywhere, the endpoints of a real game run headless with a debug port, the server's reach
// (loopback only) and the log channel to a debugger process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "NETWORK/CDebugActor.h"
#include "NETWORK/CHttpActor.h"
#include "NETWORK/CProcessCommunication.h"
#include "NETWORK/CServerSocket.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

// A port nobody listens on, inside the range a game may give its debug server (1024 to 49151:
// the system's own ephemeral ports run higher, so asking the system for one will not do).
int FreePort() {
    static unsigned seed = static_cast<unsigned>(getpid());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        seed = seed * 1103515245u + 12345u;
        const int port = 20000 + static_cast<int>((seed >> 8) % 29000);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (free) return port;
    }
    return 0;
}

int Connect(const char* address, int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    timeval t{0, 200000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    return s;
}

// What a client reads until `done` says enough, the peer closes or `seconds` pass; `closed` tells
// whether the server closed the connection.
std::string ReadAnswer(int s, bool& closed, const std::function<void()>& poll, double seconds = 5,
                       const std::function<bool(const std::string&)>& done = nullptr) {
    std::string got;
    closed = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (poll) poll();
        char buffer[4096];
        ssize_t n = recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) {
            closed = true;
            break;
        }
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
            if (done && done(got)) break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return got;
}

// Records every request and answers it with its own description.
class CEchoRequests : public CHttpActor {
public:
    CEchoRequests(Platform::SocketHandle s, std::string peer, std::vector<std::string>& log)
        : CHttpActor(s, std::move(peer)), m_log(log) {}

protected:
    void OnGet(const std::string& path) override { Answer("GET " + path); }
    void OnPost(const std::string& path, const std::string& body) override { Answer("POST " + path + " " + body); }

private:
    void Answer(const std::string& what) {
        m_log.push_back(what + (GetHeader("x-a").empty() ? "" : " x-a=" + GetHeader("x-a")));
        SendOK(m_log.back());
    }
    std::vector<std::string>& m_log;
};

class CEchoFactory : public CActorFactory {
public:
    std::unique_ptr<CActor> CreateActor(Platform::SocketHandle s, const std::string& peer) override {
        return std::make_unique<CEchoRequests>(s, peer, log);
    }
    std::vector<std::string> log;
};

TEST(DebugServer, RequestsSplitAnywhereAreParsedOnceAndBadOnesClose) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces; // sent one after another, the server polled in between
        std::vector<std::string> requests; // what the actor was asked, in order
        bool closes;
    } cases[] = {
        {"one GET", {"GET /var/x HTTP/1.1\r\nHost: a\r\n\r\n"}, {"GET /var/x"}, false},
        {"lower-case method, folded header", {"get /a HTTP/1.1\r\nX-A: one\r\n  two\r\n\r\n"}, {"GET /a x-a=onetwo"}, false},
        {"two requests on one connection", {"GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n"}, {"GET /1", "GET /2"}, false},
        {"POST body in three segments", {"POST /lua/f HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", "def", "ghiEXTRA"},
         {"POST /lua/f abcdefghi"}, false},
        {"POST of length 0", {"POST /p HTTP/1.1\r\nContent-Length: 0\r\n\r\n"}, {"POST /p "}, false},
        {"HEAD closes unanswered", {"HEAD / HTTP/1.1\r\n\r\n"}, {}, true},
        {"POST without a length closes", {"POST /lua/f HTTP/1.1\r\n\r\nbody"}, {}, true},
        {"CR without LF closes", {"GET / HTTP/1.1\r\nA: b\rX\n\r\n"}, {}, true},
        {"a zero byte ends the block", {std::string("GET /z HTTP/1.1\r\n\0\r\n", 21), "\r\n"}, {"GET /z"}, false},
        {"a header block over 64 KB closes", {"GET / HTTP/1.1\r\nA: " + std::string(70000, 'a') + "\r\n\r\n"}, {}, true},
        {"a body over 1 MB closes", {"POST / HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n"}, {}, true},
    };
    CEchoFactory factory;
    const int port = FreePort();
    CServerSocket server(factory, static_cast<uint16_t>(port));
    server.Poll();
    ASSERT_TRUE(server.IsListening());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        factory.log.clear();
        int s = Connect("127.0.0.1", port);
        ASSERT_GE(s, 0);
        // Every piece goes byte by byte too: the parser must not care where the bytes break.
        bool refused = false; // a connection the server closed takes no more bytes
        for (const std::string& piece : c.pieces) {
            for (size_t i = 0; i < piece.size() && !refused; ++i) {
                refused = send(s, &piece[i], 1, MSG_NOSIGNAL) != 1;
                if (piece.size() < 200) server.Poll();
            }
            server.Poll();
        }
        EXPECT_TRUE(!refused || c.closes);
        bool closed = false;
        std::string answer = ReadAnswer(s, closed, [&] { server.Poll(); }, c.closes ? 5 : 0.5);
        EXPECT_EQ(factory.log, c.requests);
        EXPECT_EQ(closed, c.closes);
        for (const std::string& request : c.requests)
            EXPECT_NE(answer.find("Connection: Keep-Alive\r\n"), std::string::npos) << request;
        close(s);
    }
}

TEST(DebugServer, HoldsAtMost64ConnectionsDroppingTheIdlest) {
    CEchoFactory factory;
    const int port = FreePort();
    CServerSocket server(factory, static_cast<uint16_t>(port));
    server.Poll();
    std::vector<int> clients;
    for (int i = 0; i < 200; ++i) {
        clients.push_back(Connect("127.0.0.1", port));
        server.Poll();
    }
    EXPECT_LE(server.ActorCount(), CServerSocket::kMaxActors);
    // The newest connection still gets its answer.
    int last = clients.back();
    ASSERT_EQ(send(last, "GET /n HTTP/1.1\r\n\r\n", 19, MSG_NOSIGNAL), 19);
    bool closed = false;
    std::string answer = ReadAnswer(last, closed, [&] { server.Poll(); }, 5,
                                    [](const std::string& got) { return got.find("GET /n") != std::string::npos; });
    EXPECT_NE(answer.find("GET /n"), std::string::npos);
    for (int s : clients)
        close(s);
    for (int i = 0; i < 20; ++i)
        server.Poll(5);
    EXPECT_EQ(server.ActorCount(), 0u);
}

TEST(DebugServer, DateLineHasTheHourWithoutALeadingZero) {
    EXPECT_EQ(HttpDate(0), "Thu, 01 Jan 1970 0:00:00");
    EXPECT_EQ(HttpDate(1781413509), "Sun, 14 Jun 2026 5:05:09");
}

TEST(DebugChannel, MessagesArriveInOrderAndALongOneIsCutInsideTheBlock) {
    const std::string name = "VelmoraTest_" + std::to_string(getpid());
    struct Collector : CProcessCommunication {
        using CProcessCommunication::CProcessCommunication;
        void OnRequest(std::string& message) override { got.push_back(message); }
        std::vector<std::string> got;
    } debugger(name, 16);
    ASSERT_TRUE(debugger.IsValid()) << debugger.GetError();
    CProcessCommunication engine(name);
    ASSERT_TRUE(engine.IsValid()) << engine.GetError();
    const std::string texts[] = {std::string("one", 4), std::string("two", 4), std::string("a line far longer than the block", 33)};
    for (const std::string& t : texts)
        EXPECT_FALSE(engine.Send(t.data(), t.size()));
    EXPECT_EQ(engine.QueuedCount(), 2u); // one in flight, the rest wait their turn
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(debugger.Serve(1000));
        engine.Poll();
    }
    ASSERT_EQ(debugger.got.size(), 3u);
    EXPECT_EQ(debugger.got[0], texts[0]);
    EXPECT_EQ(debugger.got[1], texts[1]);
    EXPECT_EQ(debugger.got[2], std::string("a line far ", 11) + '\0'); // 12 bytes: what fits, still terminated

    // Without a debugger there is no channel, and sending fails without a word.
    CProcessCommunication nobody("VelmoraTest_nobody_" + std::to_string(getpid()));
    EXPECT_FALSE(nobody.IsValid());
    EXPECT_TRUE(nobody.Send("x", 2));
}

// A real game headless with a debug port, stopped when the test is done with it.
class RunningGame {
public:
    RunningGame(const std::string& ini, const std::string& script) {
        m_dir.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n" + ini);
        m_dir.Write("main.iet", script);
        m_pid = fork();
        if (m_pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            std::string engine = test::EngineBinary();
            execl(engine.c_str(), engine.c_str(), m_dir.Path().c_str(), "-headless", "-maxframes", "20000",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~RunningGame() {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }

private:
    test::TempDir m_dir;
    pid_t m_pid = -1;
};

// One request to the game's server; the answer's body, or "<closed>" when the server closed the
// connection without one.
std::string Ask(int port, const std::string& request) {
    int s = -1;
    for (int i = 0; i < 250 && s < 0; ++i) {
        s = Connect("127.0.0.1", port);
        if (s < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (s < 0) {
        return "<no server>";
    }
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    bool closed = false;
    std::string answer = ReadAnswer(s, closed, nullptr, 10, [](const std::string& got) {
        size_t head = got.find("\r\n\r\n");
        size_t length = got.find("Content-Length: ");
        return head != std::string::npos && length != std::string::npos &&
               got.size() >= head + 4 + std::stoul(got.substr(length + 16));
    });
    close(s);
    size_t head = answer.find("\r\n\r\n");
    if (head == std::string::npos) return closed ? "<closed>" : "<nothing>";
    EXPECT_EQ(answer.compare(0, 13, "HTTP/1.1 200\r"), 0) << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\nContent-Type: text/html\r\n"), std::string::npos) << answer;
    return answer.substr(head + 4);
}

TEST(DebugServer, AGameAnswersItsVariablesItsPositionAndLua) {
    const int port = FreePort();
    RunningGame game("DEBUG_SERVER=" + std::to_string(port) + "\n",
                     "[var name=t.a data=\"back\\\\slash\"]\n[var name=t.b data=\"two\nlines\"]\n"
                     "[call label=sub]\n[exit]\n*sub\n[wait time=1000000]\n[return]\n");
    struct Case {
        std::string request, answer;
    } cases[] = {
        {"GET /var/s.engineversion HTTP/1.1\r\n\r\n", "1534"},
        {"GET /var/nosuch HTTP/1.1\r\n\r\n", "undefined"},
        {"GET /trace HTTP/1.1\r\n\r\n", "main.iet(8): \nmain.iet(5): \n"},
        {"POST /lua/f HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "Invalid POST body."},
        {"POST /other HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", ""},
        {"HEAD / HTTP/1.1\r\n\r\n", "<closed>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask(port, c.request), c.answer) << c.request;
    // Lua: the chunk runs, then the function (with the bridge); the answer is the error or nothing.
    auto post = [&](const std::string& path, const std::string& body) {
        return Ask(port, "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n" + body);
    };
    EXPECT_EQ(post("/lua/f", "function f(lua) lua:tag({'var', name = 't.fromlua', data = 'yes'}) end"), "");
    EXPECT_EQ(Ask(port, "GET /var/t.fromlua HTTP/1.1\r\n\r\n"), "yes");
    EXPECT_NE(post("/lua/g", "function g() error('boom') end").find("boom"), std::string::npos);
    EXPECT_NE(post("/lua/f", "function (").find("expected"), std::string::npos);
    EXPECT_NE(post("/lua/nosuch", "x = 1"), "");
    std::string listing = Ask(port, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(listing.compare(0, 3, "{\n\t"), 0) << listing;
    EXPECT_NE(listing.find(",\n\t\"t.a\": \"back\\\\slash\",\n\t\"t.b\": \"two\\nlines\",\n\t\"t.fromlua\": \"yes\"\n}\n"), std::string::npos) << listing;
}

TEST(DebugServer, IsNotReachableFromOtherAddressesOfTheMachine) {
    std::string other;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i && other.empty(); i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            if (std::string(text).compare(0, 4, "127.") != 0) other = text;
        }
        freeifaddrs(list);
    }
    if (other.empty()) GTEST_SKIP() << "this machine has no address but loopback";
    const int port = FreePort();
    RunningGame game("DEBUG_SERVER=" + std::to_string(port) + "\n", "[wait time=1000000]\n");
    ASSERT_EQ(Ask(port, "GET /var/s.engineversion HTTP/1.1\r\n\r\n"), "1534"); // it is up
    int s = Connect(other.c_str(), port);
    EXPECT_LT(s, 0) << "the debug server answered on " << other;
    if (s >= 0) close(s);
}

TEST(DebugChannel, TheToolReceivesTheLogOfAGameInMode2) {
    test::TempDir dir;
    const std::string out = dir / "log.txt";
    pid_t tool = fork();
    if (tool == 0) {
        int f = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(f, 1);
        std::string binary = test::ToolBinary();
        execl(binary.c_str(), binary.c_str(), "debug", "log", "-seconds", "20", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The game prints once it finds the channel (it looks again every second), then waits.
    const int port = FreePort();
    {
        RunningGame game("DEBUG_MODE=2\nDEBUG_LEVEL=0\nDEBUG_SERVER=" + std::to_string(port) + "\n",
                         "*top\n[debugprint data=\"hello debugger\"]\n[wait time=500]\n[jump label=top]\n");
        std::string log;
        for (int i = 0; i < 200 && log.find("hello debugger") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            log = test::ReadFileBytes(out);
        }
        EXPECT_NE(log.find("hello debugger"), std::string::npos) << log;
    }
    kill(tool, SIGTERM);
    int status = 0;
    waitpid(tool, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
