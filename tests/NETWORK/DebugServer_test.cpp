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
#include <sys/stat.h>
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

TEST(DebugServer, ConnectionsIdleTooLongAreClosed) {
    CEchoFactory factory;
    const int port = FreePort();
    CServerSocket server(factory, static_cast<uint16_t>(port));
    server.SetIdleTimeout(300);
    server.Poll();
    int idle = Connect("127.0.0.1", port);
    int busy = Connect("127.0.0.1", port);
    ASSERT_GE(idle, 0);
    ASSERT_GE(busy, 0);
    // The busy one asks every 100 ms, well inside the limit; the idle one says nothing.
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(send(busy, "GET /b HTTP/1.1\r\n\r\n", 19, MSG_NOSIGNAL), 19);
        bool closed = false;
        ReadAnswer(
            busy, closed, [&] { server.Poll(5); }, 0.1);
        ASSERT_FALSE(closed) << "a connection in use was closed";
    }
    bool closed = false;
    ReadAnswer(
        idle, closed, [&] { server.Poll(5); }, 2);
    EXPECT_TRUE(closed) << "an idle connection stays open";
    EXPECT_EQ(server.ActorCount(), 1u);
    close(idle);
    close(busy);
}

TEST(DebugServer, RequestsThatAPageCouldSendAreTold) {
    const int port = 4321;
    struct Case {
        const char* host;
        const char* origin;
        const char* fetchSite;
        bool refused;
    } cases[] = {
        {"127.0.0.1:4321", "", "", false},
        {"LocalHost:4321", "", "", false},
        {"[::1]:4321", "", "", false},
        {"127.0.0.1", "", "", false}, // our own client names no port
        {"localhost:4321", "http://localhost:4321", "same-origin", false},
        {"127.0.0.1:4321", "", "none", false}, // typed into the address bar
        {"", "", "", true},
        {"evil.example:4321", "", "", true}, // a name the page rebound to 127.0.0.1
        {"evil.example", "", "", true},
        {"127.0.0.1.evil.example:4321", "", "", true},
        {"127.0.0.1:4322", "", "", true},
        {"127.0.0.1:4321", "http://evil.example", "", true},
        {"127.0.0.1:4321", "null", "", true},                  // a file, a sandboxed frame
        {"127.0.0.1:4321", "http://127.0.0.1:8080", "", true}, // another local server's page
        {"127.0.0.1:4321", "https://127.0.0.1:4321", "", true},
        {"127.0.0.1:4321", "http://127.0.0.1", "", true},
        {"127.0.0.1:4321", "", "cross-site", true},
        {"127.0.0.1:4321", "http://127.0.0.1:4321", "Cross-Site", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsForeignDebugRequest(c.host, c.origin, c.fetchSite, port), c.refused)
            << c.host << " | " << c.origin << " | " << c.fetchSite;
}

TEST(DebugServer, DateLineHasTheHourWithoutALeadingZero) {
    EXPECT_EQ(HttpDate(0), "Thu, 01 Jan 1970 0:00:00");
    EXPECT_EQ(HttpDate(1781413509), "Sun, 14 Jun 2026 5:05:09");
}

// The debugger's side of a channel: keeps every message it is sent.
struct CCollector : CProcessCommunication {
    using CProcessCommunication::CProcessCommunication;
    void OnRequest(std::string& message) override { got.push_back(message); }
    std::vector<std::string> got;
};

TEST(DebugChannel, MessagesArriveInOrderAndALongOneIsCutInsideTheBlock) {
    const std::string name = "VelmoraTest_" + std::to_string(getpid());
    CCollector debugger(name, 16);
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

// The mode and owner of a channel's block as the system keeps it.
bool BlockStat(const std::string& name, struct stat& st) {
    return stat(("/dev/shm/" + name + "_map").c_str(), &st) == 0;
}

TEST(DebugChannel, ABlockOthersMayUseIsRefused) {
    const std::string name = "VelmoraTest_foreign_" + std::to_string(getpid());
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner; // 0: this user
        bool refused;
    } cases[] = {
        {"made by the debugger, this user alone", 0600, 0, false},
        {"open to everyone", 0666, 0, true},
        {"readable by the group", 0640, 0, true},
        {"made by another user", 0600, 65534, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != 0 && geteuid() != 0) continue; // only root can give a block away
        // Whoever came first: a debugger, or another user waiting for the engine's log.
        CProcessCommunication creator(name, 256);
        ASSERT_TRUE(creator.IsValid()) << creator.GetError();
        struct stat st {};
        ASSERT_TRUE(BlockStat(name, st));
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "a channel is made for its user alone";
        const std::string path = "/dev/shm/" + name + "_map";
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(chown(path.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        }

        CProcessCommunication engine(name);
        EXPECT_EQ(engine.IsValid(), !c.refused) << engine.GetError();
        EXPECT_EQ(engine.IsForeign(), c.refused);
        EXPECT_EQ(engine.Send("log", 4), c.refused);
        if (!c.refused) continue;
        EXPECT_NE(engine.GetError().find("not to this user alone"), std::string::npos) << engine.GetError();
        EXPECT_FALSE(creator.Serve(50)) << "the log reached a block others may read";
    }
}

TEST(DebugChannel, ABlockShrunkByTheOtherSideDoesNotKillTheEngine) {
    const std::string name = "VelmoraTest_shrunk_" + std::to_string(getpid());
    CCollector debugger(name, 4096);
    ASSERT_TRUE(debugger.IsValid()) << debugger.GetError();
    CProcessCommunication engine(name);
    ASSERT_TRUE(engine.IsValid()) << engine.GetError();
    const std::string path = "/dev/shm/" + name + "_map";
    // Shrunk under the engine's feet: a mapping would fault (SIGBUS) on the next write or read.
    for (off_t size : {off_t(2), off_t(0)}) {
        ASSERT_EQ(truncate(path.c_str(), size), 0);
        EXPECT_FALSE(engine.Send("lost", 5));
        EXPECT_TRUE(debugger.Serve(1000));
        engine.Poll();
    }
    // Grown again, the channel carries the log as before.
    ASSERT_EQ(truncate(path.c_str(), 4096), 0);
    EXPECT_FALSE(engine.Send("back", 5));
    EXPECT_TRUE(debugger.Serve(1000));
    engine.Poll();
    ASSERT_FALSE(debugger.got.empty());
    EXPECT_EQ(debugger.got.back(), std::string("back", 5));
}

// With a block another user could read, the engine keeps its log to itself and says so once. Runs
// in a private /dev/shm so no other test's channel of the same name is touched.
TEST(DebugChannel, AGameRefusesAForeignChannelAndSaysSoOnce) {
    if (test::RunCommand("unshare -m sh -c 'mount -t tmpfs tmpfs /dev/shm'") != 0)
        GTEST_SKIP() << "no private mount namespace here";
    test::TempDir dir;
    dir.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=2\nDEBUG_LEVEL=0\n");
    dir.Write("main.iet", "*top\n[debugprint data=\"secret log\"]\n[wait time=500]\n[jump label=top]\n");
    // The engine looks for the channel once a second: 3.5 s are three refusals.
    std::string output;
    test::RunCommand(
        "unshare -m sh -c \"mount -t tmpfs tmpfs /dev/shm && "
        "head -c 4096 /dev/zero > /dev/shm/Velmora_Debug_map && chmod 666 /dev/shm/Velmora_Debug_map && "
        "timeout 3.5 '" +
            test::EngineBinary() + "' '" + dir.Path() +
            "' -headless -maxframes 100000000 "
            ">/dev/null; grep -c 'secret log' /dev/shm/Velmora_Debug_map\"",
        &output);
    const std::string said =
        "velmora: the debugger channel Velmora_Debug is not used: /Velmora_Debug_map belongs to";
    size_t first = output.find(said);
    EXPECT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(said, first + 1), std::string::npos) << "said more than once:\n" << output;
    EXPECT_NE(output.find("\n0\n"), std::string::npos) << "the log went into the block:\n" << output;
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

// One request to the game's server as it comes back: head and body, or "<closed>" when the server
// closed the connection without an answer. A request without a Host line gets "127.0.0.1:PORT", as
// every HTTP/1.1 client sends one.
std::string AskRaw(int port, std::string request, bool* closedAfter = nullptr) {
    if (request.find("\r\nHost:") == std::string::npos)
        request.insert(request.find("\r\n") + 2, "Host: 127.0.0.1:" + std::to_string(port) + "\r\n");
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
    if (closedAfter) {
        // Whether the server closes the connection after this answer.
        ReadAnswer(s, closed, nullptr, 2);
        *closedAfter = closed;
    }
    close(s);
    if (answer.find("\r\n\r\n") == std::string::npos) return closed ? "<closed>" : "<nothing>";
    return answer;
}

// The body of a 200 answer.
std::string Ask(int port, const std::string& request) {
    std::string answer = AskRaw(port, request);
    size_t head = answer.find("\r\n\r\n");
    if (head == std::string::npos) return answer;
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

TEST(DebugServer, PagesOfOtherSitesAreRefusedAndTheToolIsAnswered) {
    const int port = FreePort();
    const std::string p = std::to_string(port);
    RunningGame game("DEBUG_SERVER=" + p + "\n", "[var name=t.secret data=hidden]\n[wait time=1000000]\n");
    ASSERT_EQ(Ask(port, "GET /var/t.secret HTTP/1.1\r\n\r\n"), "hidden"); // it is up
    const std::string lua = "function f(lua) lua:tag({'var', name = 't.ran', data = 'yes'}) end";
    // What a plain HTML form posts: no script, no preflight.
    auto form = [&](const std::string& headers) {
        return "POST /lua/f HTTP/1.1\r\n" + headers +
               "Content-Type: text/plain\r\nContent-Length: " + std::to_string(lua.size()) + "\r\n\r\n" + lua;
    };
    const std::string host = "Host: 127.0.0.1:" + p + "\r\n";
    struct Case {
        const char* name;
        std::string request;
    } cases[] = {
        {"form from another site", form(host + "Origin: http://evil.example\r\n")},
        {"form from a file", form(host + "Origin: null\r\n")},
        {"cross-site fetch", form(host + "Sec-Fetch-Site: cross-site\r\n")},
        {"rebound name posts", form("Host: evil.example:" + p + "\r\n")},
        {"rebound name reads a variable",
         "GET /var/t.secret HTTP/1.1\r\nHost: evil.example:" + p + "\r\n\r\n"},
        {"rebound name reads every variable", "GET / HTTP/1.1\r\nHost: evil.example:" + p + "\r\n\r\n"},
        {"rebound name traces", "GET /trace HTTP/1.1\r\nHost: evil.example:" + p + "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        bool closed = false;
        std::string answer = AskRaw(port, c.request, &closed);
        EXPECT_EQ(answer.compare(0, 23, "HTTP/1.1 403 Forbidden\r"), 0) << c.name << "\n" << answer;
        EXPECT_EQ(answer.find("hidden"), std::string::npos) << c.name;
        EXPECT_EQ(answer.find("main.iet"), std::string::npos) << c.name;
        EXPECT_TRUE(closed) << c.name;
    }
    EXPECT_EQ(Ask(port, "GET /var/t.ran HTTP/1.1\r\n\r\n"), "undefined") << "a refused request ran";
    // A page of the server's own origin (the author typed its address) is answered.
    EXPECT_EQ(Ask(port, "GET /var/t.secret HTTP/1.1\r\nHost: localhost:" + p +
                            "\r\nOrigin: http://localhost:" + p + "\r\nSec-Fetch-Site: same-origin\r\n\r\n"),
              "hidden");

    // The author's tool speaks as it always did.
    std::string output;
    EXPECT_EQ(test::RunCommand("'" + test::ToolBinary() + "' debug var " + p + " t.secret", &output), 0)
        << output;
    EXPECT_EQ(output, "hidden\n");
    test::TempDir dir;
    const std::string file = dir.Write("f.lua", lua);
    EXPECT_EQ(test::RunCommand("'" + test::ToolBinary() + "' debug lua " + p + " f '" + file + "'", &output),
              0)
        << output;
    EXPECT_EQ(Ask(port, "GET /var/t.ran HTTP/1.1\r\n\r\n"), "yes");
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
        struct stat st {};
        ASSERT_TRUE(BlockStat(CVelmoraDebug::kChannelName, st));
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the tool's channel is open to other users";
    }
    kill(tool, SIGTERM);
    int status = 0;
    waitpid(tool, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
