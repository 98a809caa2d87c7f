// The debug server of a real game, asked from this process as a debugger would.
//
//   VarRequests       10 000 sequential GET /var/NAME, one connection each; counters: failures, the
//                     engine's descriptors and resident memory after against before
//   IdleConnections   the engine's CPU with 64 idle connections open, against none (% of a core)
//
// The engine runs headless (its frames sleep a few ms on the server's sockets). It is the one next
// to the bench folder, or $VELMORA.
// Run: build/release/bench/bench_debug_server --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int kPort = 39417;

// The $VELMORA variable wins when set. Otherwise the engine path is built from this executable's
// /proc/self/exe link: /x/build/release/bench/bench_debug_server gives
// /x/build/release/bench/../velmora.
std::string EngineBinary() {
    if (const char* e = std::getenv("VELMORA")) return e;
    char self[4096] = {};
    // readlink does not add a NUL and returns -1 on failure. With n <= 0 the path is empty, rfind
    // gives npos, substr keeps the empty string, and the result is just "/../velmora".
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/')) + "/../velmora";
}

// Owns a temporary game folder and the engine child process for one benchmark. Its accessors read
// that child's /proc entries, so they are only meaningful while the child is running.
class Game {
public:
    Game() {
        // mkdtemp rewrites the XXXXXX of tmpl in place, and m_dir keeps a copy of the resulting
        // folder name.
        char tmpl[] = "/tmp/velmora-bench-XXXXXX";
        m_dir = mkdtemp(tmpl);
        // DEBUG_SERVER must equal kPort, because that is the port Connect dials on loopback.
        std::ofstream(m_dir + "/system.ini") << "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_SERVER=" << kPort << "\n";
        // The script sets t.name to "value", which is the marker AskOnce looks for. It then waits
        // and jumps back forever, so the engine only ends on SIGTERM.
        std::ofstream(m_dir + "/main.iet") << "[var name=t.name data=value]\n*top\n[wait time=100000]\n[jump label=top]\n";
        m_pid = fork();
        if (m_pid == 0) {
            std::string engine = EngineBinary();
            execl(engine.c_str(), engine.c_str(), m_dir.c_str(), "-headless", static_cast<char*>(nullptr));
            // If exec fails, the child leaves with 127 at once, so it never runs the benchmark
            // code or the parent's destructors.
            _exit(127);
        }
        // There is a fixed half second for the engine to boot and no readiness check. Each
        // benchmark's first AskOnce also serves as a warm-up.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // The child is reaped before the folder is removed, so it no longer uses the folder and leaves
    // no zombie behind.
    ~Game() {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    // The count includes "." and "..". Only differences between two counts are reported, so that
    // offset cancels out.
    int Descriptors() const {
        int count = 0;
        if (DIR* d = opendir(("/proc/" + std::to_string(m_pid) + "/fd").c_str())) {
            while (readdir(d))
                ++count;
            closedir(d);
        }
        return count;
    }
    long ResidentKb() const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
        return 0;
    }
    double CpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The command name in parentheses may contain spaces, so parsing starts two characters
        // past the last ')'. The first token read is then field 3.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string f;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::atol(f.c_str());
            if (i == 15) stime = std::atol(f.c_str());
        }
        // utime (field 14) plus stime (field 15) are in clock ticks. For example, 250 ticks at 100
        // ticks per second gives 2.5 s.
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    std::string m_dir;
    pid_t m_pid = -1;
};

// Returns a blocking loopback socket, or -1 after closing the socket when connect fails.
int Connect() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool AskOnce() {
    int s = Connect();
    if (s < 0) return false;
    const char request[] = "GET /var/t.name HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // sizeof request - 1 leaves out the terminating NUL. MSG_NOSIGNAL turns a closed peer into an
    // error return instead of SIGPIPE.
    send(s, request, sizeof request - 1, MSG_NOSIGNAL);
    std::string got;
    char buffer[1024];
    // Reading stops as soon as the body starts with "value", without waiting for the server to
    // close. A return of 0 or an error ends the loop early, and the request then counts as failed.
    while (got.find("\r\n\r\nvalue") == std::string::npos) {
        ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    close(s);
    return got.find("\r\n\r\nvalue") != std::string::npos;
}

void BM_VarRequests(benchmark::State& state) {
    Game game;
    AskOnce(); // the server is up and the first answer's buffers exist
    // The baselines are taken after the warm-up request, so only growth across the timed requests
    // is counted.
    const int fds = game.Descriptors();
    const long rss = game.ResidentKb();
    int failures = 0;
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i)
            failures += AskOnce() ? 0 : 1;
    // The pause gives the engine's frames time to close the last connections before descriptors
    // and memory are read again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state.counters["failures"] = failures;
    state.counters["fds_grown"] = game.Descriptors() - fds;
    state.counters["rss_grown_kb"] = static_cast<double>(game.ResidentKb() - rss);
    // kIsRate divides by the measured real time. For example, 10 000 requests in 2 s reads as 5
    // 000 per second.
    state.counters["requests/s"] = benchmark::Counter(10000.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
// Time is spent waiting on another process, so wall time is measured. A single iteration means
// exactly 10 000 requests.
BENCHMARK(BM_VarRequests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_IdleConnections(benchmark::State& state) {
    Game game;
    AskOnce();
    // Returns the engine's CPU use over a sleep as a percentage of one core: 0.05 s of CPU over 5
    // s gives 1%.
    auto cpuOver = [&](double seconds) {
        double before = game.CpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return (game.CpuSeconds() - before) / seconds * 100.0;
    };
    double none = 0, idle = 0;
    for (auto _ : state) {
        none = cpuOver(5);
        std::vector<int> clients;
        // These 64 connections are never written to. They stay open through the second measurement
        // and are closed before Game is destroyed.
        for (int i = 0; i < 64; ++i)
            clients.push_back(Connect());
        idle = cpuOver(5);
        for (int s : clients)
            close(s);
    }
    state.counters["cpu_pct_no_connections"] = none;
    state.counters["cpu_pct_64_idle"] = idle;
}
BENCHMARK(BM_IdleConnections)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
