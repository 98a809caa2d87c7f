// The HTTP client as a scenario request drives it: one budgeted poll per 60 fps frame.
//
//   Get10MB          a 10 MB body from a local server, received as the engine's frame loop does
//                    (a 2 ms poll per frame, then the time until the next frame); counters: MB/s
//                    over wall time, frames taken, the most a frame's poll took (ms) and the most
//                    the idle receiving ran past its frame slot (ms; both must stay well under 16.7)
//   Get10MBFramePollOnly  the same with the frame's poll alone, for comparison
//   SmallRequests    1000 sequential small GETs; counter: file descriptors left open afterwards
//
// Run: build/release/bench/bench_http --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "NETWORK/CHttpSocket.h"
#include "PLATFORM/PlatformNet.h"

using namespace velmora;

namespace {

// A blocking one-thread server: "/big" answers 10 MB, anything else three bytes.
class LocalServer {
public:
    LocalServer() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        listen(m_listen, 64);
        m_thread = std::thread([this] { Serve(); });
    }
    ~LocalServer() {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        close(m_listen);
        m_thread.join();
    }
    uint16_t Port() const { return m_port; }

private:
    void Serve() {
        std::string big(10 * 1000 * 1000, 'x');
        while (!m_stop) {
            int c = accept(m_listen, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            const std::string& body = request.compare(0, 9, "GET /big ") == 0 ? big : std::string("abc");
            std::string head =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
            send(c, head.data(), head.size(), MSG_NOSIGNAL);
            for (size_t at = 0; at < body.size();) {
                ssize_t n = send(c, body.data() + at, body.size() - at, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            close(c);
        }
    }

    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

int OpenDescriptors() {
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++count;
        closedir(d);
    }
    return count;
}

// One request as a window's frame loop runs it: each frame polls with a 2 ms budget, then the time
// the loop would sleep until the next 60 fps slot goes to receiving (`idle`), as the engine gives it.
// Returns the most time a frame's own poll took; `late` gets the most the idle part overran its slot.
double FetchByFrames(uint16_t port, const char* path, bool idle, size_t& bodySize, int& frames, double& late) {
    CHttpSocket socket("127.0.0.1", port);
    socket.SetAsynchronous(true);
    socket.SetTimeout(30000);
    std::string body;
    bool complete = false;
    double worst = 0;
    if (socket.Get(path)) return -1;
    using clock = std::chrono::steady_clock;
    using ms = std::chrono::duration<double, std::milli>;
    auto frame = clock::now();
    frames = 0;
    while (!complete) {
        ++frames;
        auto start = clock::now();
        if (socket.PollFor(body, complete, 2)) return -1;
        worst = std::max(worst, ms(clock::now() - start).count());
        frame += std::chrono::microseconds(16667);
        if (complete) break;
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(frame - clock::now()).count();
        if (idle && left > 0 && socket.IsEstablished() && socket.PendingBytes() == 0 &&
            socket.ReceiveFor(body, complete, static_cast<uint32_t>(left)))
            return -1;
        late = std::max(late, ms(clock::now() - frame).count());
        if (!complete) std::this_thread::sleep_until(frame);
    }
    bodySize = body.size();
    return worst;
}

void Get10MB(benchmark::State& state, bool idle) {
    LocalServer server;
    double worst = 0, late = 0;
    size_t bytes = 0;
    int frames = 0;
    for (auto _ : state) {
        size_t size = 0;
        int n = 0;
        worst = std::max(worst, FetchByFrames(server.Port(), "/big", idle, size, n, late));
        bytes += size;
        frames += n;
    }
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
    state.counters["worst_frame_ms"] = worst;
    state.counters["idle_overrun_ms"] = late;
}
// The engine's path: the frame's poll plus the loop's idle time.
void BM_Get10MB(benchmark::State& state) { Get10MB(state, true); }
BENCHMARK(BM_Get10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// For comparison: the frame's poll alone, as a loop that sleeps through its idle time would receive.
void BM_Get10MBFramePollOnly(benchmark::State& state) { Get10MB(state, false); }
BENCHMARK(BM_Get10MBFramePollOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SmallRequests(benchmark::State& state) {
    LocalServer server;
    int before = OpenDescriptors();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            CHttpSocket socket("127.0.0.1", server.Port());
            socket.SetAsynchronous(true);
            std::string body;
            bool complete = false;
            if (socket.Get("/small")) state.SkipWithError("request failed");
            while (!complete) {
                if (socket.Poll(body, complete)) {
                    state.SkipWithError("request failed");
                    return;
                }
                if (!complete) socket.WaitForActivity(5);
            }
        }
    }
    state.counters["fds_left"] = OpenDescriptors() - before;
}
BENCHMARK(BM_SmallRequests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
