// A window with nothing to do sleeps on the window system between frames instead of waking at the
// frame rate. Seen from outside on the real engine binary in a private Xvfb, with real X input
// (xdotool): the settled window sleeps, and a click, a timed wait and the end of a playing sound
// still move the game on. Times are checked only with wide margins.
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

#include "SOUND/SoundFixtures.h"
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

// The engine on a game in a window of the private server, and what a test asks of it.
class IdleWindow : public testing::Test {
protected:
    void SetUp() override {
        std::string out;
        if (test::RunCommand("command -v xdotool", &out) != 0) GTEST_SKIP() << "xdotool is not installed";
        if (m_xvfb.Display().empty()) GTEST_SKIP() << "Xvfb did not start";
        m_game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n");
    }
    void TearDown() override {
        if (m_pid > 0 && !Exited()) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &m_status, 0);
        }
    }

    // Starts the engine on the game and waits for its window; false (after saying why) without one.
    bool Start() {
        m_env = "DISPLAY=" + m_xvfb.Display();
        m_pid = fork();
        if (m_pid == 0) {
            putenv(const_cast<char*>(m_env.c_str()));
            std::freopen((m_game / "log.txt").c_str(), "w", stdout);
            std::freopen((m_game / "log.txt").c_str(), "a", stderr);
            const std::string engine = test::EngineBinary();
            execl(engine.c_str(), engine.c_str(), m_game.Path().c_str(), "-renderer", "soft", "-dumpvars",
                  (m_game / "vars.txt").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_pid <= 0) return false;
        if (Xdo("search --sync --pid " + std::to_string(m_pid) + " | head -1", &m_window) != 0 ||
            m_window.empty()) {
            ADD_FAILURE() << "no window appeared\n" << Log();
            return false;
        }
        m_window = m_window.substr(0, m_window.find('\n'));
        return true;
    }
    int Xdo(const std::string& arguments, std::string* out) {
        return test::RunCommand(m_env + " timeout 60 xdotool " + arguments, out);
    }
    // How often the main thread slept over `seconds`; a loop that woke every frame would sleep 60
    // times a second.
    long WakeupsOver(int seconds) {
        const long before = Wakeups(m_pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        return Wakeups(m_pid) - before;
    }
    bool Exited() {
        if (!m_ended) m_ended = waitpid(m_pid, &m_status, WNOHANG) == m_pid;
        return m_ended;
    }
    // Seconds from `since` until the engine ended by itself (at most 30).
    double SecondsToExit(Clock::time_point since) {
        while (!Exited() && Clock::now() - since < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::chrono::duration<double>(Clock::now() - since).count();
    }
    void ExpectEndedWell() {
        ASSERT_TRUE(m_ended && WIFEXITED(m_status)) << Log();
        EXPECT_EQ(WEXITSTATUS(m_status), 0) << Log();
        const auto vars = test::ReadVariableDump(m_game / "vars.txt");
        EXPECT_EQ(vars.count("t.done") ? vars.at("t.done") : "", "1") << Log();
    }
    std::string Log() const { return test::ReadFileBytes(m_game / "log.txt"); }

    PrivateXvfb m_xvfb;
    test::TempDir m_game;
    std::string m_env, m_window;
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_ended = false;
};

} // namespace

TEST_F(IdleWindow, SettledWindowSleepsYetAnswersAClickAndATimedWait) {
    m_game.Write("main.iet", "[&linetag allow=0][font left=10 top=10 width=300 height=200 size=16]\n"
                             "A settled window waits for a click.@\n"
                             "[wait time=1500]\n"
                             "[var name=t.done data=1]\n"
                             "[exit]\n");
    ASSERT_TRUE(Start());
    // The line is drawn, and the busy moments after the start pass.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(WakeupsOver(2), 40) << "the settled window still wakes at the frame rate";

    const auto clicked = Clock::now();
    std::string out;
    EXPECT_EQ(Xdo("mousemove --window " + m_window + " 100 100 click 1", &out), 0) << out;
    // The click ends the click wait, then the timed wait ends by itself and the game exits.
    const double seconds = SecondsToExit(clicked);
    ExpectEndedWell();
    EXPECT_GE(seconds, 1.4) << "the timed wait ended early";
    EXPECT_LT(seconds, 10.0) << "the click or the timed wait was answered late";
}

TEST_F(IdleWindow, SoundPlayingInASettledWindowStillEndsOnTime) {
    // A sound of three seconds, played once, whose end runs the handler that ends the game.
    m_game.Write("tone.wav", test::Wave16(test::Sine(440, 3000, 3.0)));
    m_game.Write("main.iet", "[&linetag allow=0][seplay id=se1 file=tone.wav]\n"
                             "[setonsoundfinish id=se1 label=done]\n"
                             "[font left=10 top=10 width=300 height=200 size=16]\n"
                             "The sound plays to its end.@\n"
                             "*done\n"
                             "[var name=t.done data=1]\n"
                             "[exit]\n");
    const auto started = Clock::now();
    ASSERT_TRUE(Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_LT(WakeupsOver(1), 20) << "a playing sound keeps the settled window waking at the frame rate";
    const double seconds = SecondsToExit(started);
    ExpectEndedWell();
    EXPECT_GE(seconds, 2.9) << "the sound's end came early";
    EXPECT_LT(seconds, 13.0) << "the sound's end was answered late";
}

TEST_F(IdleWindow, PageWithLinksSleepsOnceTheLinkPassSawItAndAClickStillPicks) {
    m_game.Write("main.iet", "[&linetag allow=0][font left=10 top=10 width=300 height=200 size=20]\n"
                             "[link label=done]Pick me[/link]\n"
                             "[stop]\n"
                             "*done\n"
                             "[var name=t.done data=1]\n"
                             "[exit]\n");
    ASSERT_TRUE(Start());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(WakeupsOver(2), 40) << "a page with links keeps the window waking at the frame rate";
    const auto clicked = Clock::now();
    std::string out;
    EXPECT_EQ(Xdo("mousemove --window " + m_window + " 30 20 click 1", &out), 0) << out;
    const double seconds = SecondsToExit(clicked);
    ExpectEndedWell();
    EXPECT_LT(seconds, 10.0) << "the click on the link was answered late";
}

TEST_F(IdleWindow, ClosingTheWindowDuringALoopOfSavesEndsTheRunWithAWholeSave) {
    // Every save is written and synced to disk: a frame of them used to take minutes, and the window
    // answered nothing meanwhile. Frames now end by the clock, so Alt+F4 is seen within one.
    m_game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nSAVEPATH=save\n");
    m_game.Write("main.iet", "[var name=t.done data=1]\n*top\n[save file=s.dat]\n[jump label=top]\n");
    ASSERT_TRUE(Start());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto closed = Clock::now();
    std::string out;
    EXPECT_EQ(Xdo("windowfocus --sync " + m_window + " key alt+F4", &out), 0) << out;
    const double seconds = SecondsToExit(closed);
    ExpectEndedWell();
    EXPECT_LT(seconds, 10.0) << "the window answered its closing late";
    EXPECT_EQ(test::RunCommand("'" + test::ToolBinary() + "' saveinfo '" + (m_game / "save/s.dat") + "' 2>&1",
                               &out),
              0)
        << out;
}
