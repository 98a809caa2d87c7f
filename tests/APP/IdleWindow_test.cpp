// A window with nothing to do sleeps on the window system between frames instead of waking at the
// frame rate. Seen from outside on the real engine binary in a private Xvfb, with real X input
// (xdotool): the settled window sleeps, a click still moves the game on, and a timed wait still ends
// by itself while nothing else happens. Times are checked only with wide margins.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "support/TestSupport.h"

using namespace velmora;

namespace {

using Clock = std::chrono::steady_clock;

// A private X server on a display it picks itself; stopped with the object.
class PrivateXvfb {
public:
    PrivateXvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            std::freopen("/dev/null", "w", stderr);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (m_pid > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            m_display += c;
        close(fds[0]);
        if (!m_display.empty()) m_display = ":" + m_display;
    }
    ~PrivateXvfb() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    // Empty when the server did not start.
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// Voluntary context switches of the process's main thread: one per sleep a frame loop takes.
long Wakeups(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

bool Exited(pid_t pid, int& status) {
    return waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

TEST(IdleWindow, SettledWindowSleepsYetAnswersClicksAndDeadlines) {
    std::string out;
    if (test::RunCommand("command -v xdotool", &out) != 0) GTEST_SKIP() << "xdotool is not installed";
    PrivateXvfb xvfb;
    if (xvfb.Display().empty()) GTEST_SKIP() << "Xvfb did not start";

    test::TempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n");
    game.Write("main.iet", "[&linetag allow=0][font left=10 top=10 width=300 height=200 size=16]\n"
                           "A settled window waits for a click.@\n"
                           "[var name=t.clicked data=1]\n"
                           "[wait time=1500]\n"
                           "[var name=t.waited data=1]\n"
                           "[exit]\n");
    const std::string env = "DISPLAY=" + xvfb.Display();
    const pid_t pid = fork();
    if (pid == 0) {
        putenv(const_cast<char*>(env.c_str()));
        std::freopen((game / "log.txt").c_str(), "w", stdout);
        std::freopen((game / "log.txt").c_str(), "a", stderr);
        const std::string engine = test::EngineBinary();
        execl(engine.c_str(), engine.c_str(), game.Path().c_str(), "-renderer", "soft", "-dumpvars",
              (game / "vars.txt").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    auto stop = [&] {
        if (Exited(pid, status)) return;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    };

    // The window appears, the line is drawn, and the busy moments after the start pass.
    std::string window;
    const std::string xdo = env + " timeout 60 xdotool ";
    if (test::RunCommand(xdo + "search --sync --pid " + std::to_string(pid) + " | head -1", &window) != 0 ||
        window.empty()) {
        stop();
        FAIL() << "no window appeared\n" << test::ReadFileBytes(game / "log.txt");
    }
    window = window.substr(0, window.find('\n'));
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // A loop that woke every frame would sleep about 120 times in two seconds.
    const long before = Wakeups(pid);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long after = Wakeups(pid);
    EXPECT_LT(after - before, 40) << "the settled window still wakes at the frame rate";

    const auto clicked = Clock::now();
    EXPECT_EQ(test::RunCommand(xdo + "mousemove --window " + window + " 100 100 click 1", &out), 0) << out;
    // The click ends the click wait, then the timed wait ends by itself and the game exits.
    while (!Exited(pid, status) && Clock::now() - clicked < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - clicked).count();
    stop();
    const std::string log = test::ReadFileBytes(game / "log.txt");
    ASSERT_TRUE(WIFEXITED(status)) << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    const auto vars = test::ReadVariableDump(game / "vars.txt");
    EXPECT_EQ(vars.count("t.waited") ? vars.at("t.waited") : "", "1") << log;
    EXPECT_GE(seconds, 1.4) << "the timed wait ended early";
    EXPECT_LT(seconds, 10.0) << "the click or the timed wait was answered late";
}
