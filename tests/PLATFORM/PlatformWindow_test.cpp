// The window layer on a real X server (Xvfb, started here): SDL's default driver, desktop size,
// fitting, full screen and back, and the translation of SDL's own events into the engine's keys.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "APP/CGameWindow.h"
#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformWindow.h"

using namespace velmora;
using Platform::EventType;

// SDL's X11 driver talks to the input-method service over D-Bus, and libdbus keeps its connection
// memory until dbus_shutdown, which SDL 2.26 never calls.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this hook at start-up and ignores leaks whose stack passes through
    // libdbus.
    return "leak:libdbus-1.so\n";
}

namespace {

// One Xvfb for the whole program, on a display number nobody uses.
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // With no Xvfb binary m_pid stays -1, Running() is false and every X11Window test skips.
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        // The first display tried depends on the process id, e.g. pid 12345 gives 70 + 145 = 215,
        // so parallel test processes tend to start apart; an existing lock file or socket marks a
        // number as taken.
        for (int display = 70 + getpid() % 200; display < 400; ++display) {
            std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
            struct stat st;
            if (stat(lock.c_str(), &st) == 0 || stat(socket.c_str(), &st) == 0) continue;
            pid_t pid = fork();
            if (pid == 0) {
                std::string name = ":" + std::to_string(display);
                // The child replaces itself with Xvfb; _exit(127) after a failed exec keeps it
                // from running the parent's tests or atexit handlers.
                execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1366x768x24", "-nolisten",
                      "tcp", static_cast<char*>(nullptr));
                _exit(127);
            }
            // Waits up to 100 × 50 ms = 5 s for the server's socket to appear.
            for (int i = 0; i < 100 && stat(socket.c_str(), &st) != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            int status = 0;
            // No socket, or a child that has already exited, means this number could not be used;
            // the child is killed and reaped before the next number is tried.
            if (stat(socket.c_str(), &st) != 0 || waitpid(pid, &status, WNOHANG) == pid) {
                kill(pid, SIGTERM);
                waitpid(pid, &status, 0);
                continue; // lost a race for this number; try the next
            }
            m_pid = pid;
            // Points SDL at this server and forces its X11 driver, so a Wayland session of the
            // caller is not picked up.
            setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            setenv("SDL_VIDEODRIVER", "x11", 1);
            return;
        }
    }
    void TearDown() override {
        // Video is shut down before the server is killed so SDL drops its X connection while the
        // server still exists.
        Platform::QuitVideo();
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    // m_pid is static so fixtures can ask without holding the environment object.
    static bool Running() { return m_pid > 0; }

private:
    static pid_t m_pid;
};
pid_t XvfbEnvironment::m_pid = -1;

// Registering from a static initializer makes gtest run SetUp before the first test; gtest owns
// and deletes the object.
const auto* const kXvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

class X11Window : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XvfbEnvironment::Running()) GTEST_SKIP() << "Xvfb is not available";
        std::string error;
        ASSERT_FALSE(Platform::InitVideo(false, &error)) << error;
        // Confirms SDL really chose the x11 driver set up by the environment.
        ASSERT_EQ(Platform::GetVideoDriverName(), "x11");
    }
    void TearDown() override { Platform::ResetInputState(); }
    // Lets the X server answer (configure and map notifications) and routes what arrives.
    void Settle() {
        // Ten rounds of draining with 20 ms pauses, about 200 ms, give the X server time to send
        // configure and map notifications, which DispatchEvent hands to the CWindow objects.
        for (int i = 0; i < 10; ++i) {
            Platform::Event e;
            while (Platform::PollEvent(e))
                CWindow::DispatchEvent(e);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
};

} // namespace

TEST_F(X11Window, FramedWindowOnTheXvfbDesktop) {
    int32_t dw = 0, dh = 0;
    Platform::GetDesktopSize(dw, dh);
    // 1366×768 is the screen size given to Xvfb on its command line.
    EXPECT_EQ(dw, 1366);
    EXPECT_EQ(dh, 768);

    CGameWindow w;
    ASSERT_FALSE(w.Create(CWindow::kCentered, CWindow::kCentered, 800, 600, "Velmora", "",
                          kStyleCaption | kStyleSysMenu | kStyleMinimizeBox));
    // The caption is set after creation with non-ASCII text to check it reaches SDL as UTF-8.
    w.SetCaption("テスト");
    Settle();
    // 800×600 fits on the 1366×768 desktop, so nothing is fitted and the client size is as asked;
    // the style has no resize box, so SDL's window is not resizable.
    EXPECT_FALSE(w.IsFitted());
    int32_t cw = 0, ch = 0;
    Platform::GetWindowClientSize(w.GetHandle(), cw, ch);
    EXPECT_EQ(cw, 800);
    EXPECT_EQ(ch, 600);
    SDL_Window* sdl = static_cast<SDL_Window*>(Platform::GetNativeWindow(w.GetHandle()));
    ASSERT_NE(sdl, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "テスト");
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS, 0u);
}

TEST_F(X11Window, TooLargeWindowIsFittedAndCentred) {
    CGameWindow w;
    ASSERT_FALSE(w.Create(CWindow::kCentered, CWindow::kCentered, 1920, 1080, "Velmora", "", kStylePopup));
    Settle();
    // 1920×1080 does not fit; scaled to the 768-pixel height at 1920:1080 it is 1365.33 wide, and
    // the test expects 1365×768.
    EXPECT_TRUE(w.IsFitted());
    int32_t cw = 0, ch = 0;
    Platform::GetWindowClientSize(w.GetHandle(), cw, ch);
    EXPECT_EQ(cw, 1365);
    EXPECT_EQ(ch, 768);
    SDL_Window* sdl = static_cast<SDL_Window*>(Platform::GetNativeWindow(w.GetHandle()));
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS, 0u);
}

TEST_F(X11Window, FullScreenAndBackRestoresPlaceAndSize) {
    CGameWindow w;
    ASSERT_FALSE(w.Create(120, 80, 640, 480, "Velmora", "", kStyleOverlappedWindow));
    Settle();
    w.ToggleFullscreen();
    Settle();
    SDL_Window* sdl = static_cast<SDL_Window*>(Platform::GetNativeWindow(w.GetHandle()));
    int32_t x = -1, y = -1, cw = 0, ch = 0;
    Platform::GetWindowClientSize(w.GetHandle(), cw, ch);
    Platform::GetWindowPosition(w.GetHandle(), x, y);
    // Full screen covers the whole desktop from 0,0, without a border and above other windows.
    EXPECT_EQ(cw, 1366);
    EXPECT_EQ(ch, 768);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_ALWAYS_ON_TOP, 0u);

    w.ToggleFullscreen();
    Settle();
    Platform::GetWindowClientSize(w.GetHandle(), cw, ch);
    Platform::GetWindowPosition(w.GetHandle(), x, y);
    // Toggling back restores the 640×480 client size and the 120,80 position; with the overlapped
    // style the border and resizability return and always-on-top is cleared.
    EXPECT_EQ(cw, 640);
    EXPECT_EQ(ch, 480);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 80);
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_ALWAYS_ON_TOP, 0u);
}

TEST_F(X11Window, SdlEventsBecomeEngineMessagesAndKeyState) {
    Platform::WindowId id = Platform::OpenWindow("events", 0, 0, 320, 240, 0);
    ASSERT_NE(id, 0u);
    // ASSERT_EQ inside the lambda only leaves the lambda, so a failed push is recorded but the
    // test carries on.
    auto push = [&](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); };
    auto next = [&](EventType type) {
        // SDL 2.26 ends each poll round at a sentinel, so a pushed event may need a second round.
        Platform::Event e;
        // Up to 1000 polls; events of other types met on the way are consumed and lost.
        for (int i = 0; i < 1000; ++i)
            if (Platform::PollEvent(e) && e.type == type) return e;
        ADD_FAILURE() << "event did not arrive";
        return Platform::Event();
    };
    Platform::Event ignored;
    // Drains events left from window creation so next() sees only what is pushed below.
    while (Platform::PollEvent(ignored)) {
    }

    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.windowID = id;
    k.key.keysym.scancode = SDL_SCANCODE_LSHIFT;
    k.key.keysym.sym = SDLK_LSHIFT;
    push(k);
    Platform::Event e = next(EventType::KeyDown);
    // A left shift reports a generic code in vk and a side-specific code in sideVk, and both count
    // as held.
    EXPECT_EQ(e.vk, 16);
    EXPECT_EQ(e.sideVk, 160);
    EXPECT_TRUE(Platform::IsKeyDown(16));
    EXPECT_TRUE(Platform::IsKeyDown(160));

    struct KeyCase {
        SDL_Scancode scancode;
        SDL_Keycode sym;
        int32_t vk;
    };
    const KeyCase keys[] = {
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 13}, {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 13},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 27}, {SDL_SCANCODE_F5, SDLK_F5, 116},
        {SDL_SCANCODE_A, SDLK_a, 65},           {SDL_SCANCODE_Q, SDLK_a, 65}, // layout decides letters
        {SDL_SCANCODE_KP_0, SDLK_KP_0, 96},     {SDL_SCANCODE_KP_9, SDLK_KP_9, 105},
        {SDL_SCANCODE_UP, SDLK_UP, 38},         {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 8}};
    for (const KeyCase& c : keys) {
        k.key.keysym.scancode = c.scancode;
        k.key.keysym.sym = c.sym;
        push(k);
        EXPECT_EQ(next(EventType::KeyDown).vk, c.vk) << SDL_GetScancodeName(c.scancode);
    }

    SDL_Event m{};
    m.type = SDL_MOUSEBUTTONDOWN;
    m.button.windowID = id;
    m.button.button = SDL_BUTTON_RIGHT;
    m.button.x = 30;
    m.button.y = 40;
    push(m);
    e = next(EventType::ButtonDown);
    // The right button arrives as button code 2; the event's x,y become the window's mouse
    // position and the button shows in SampleKey.
    EXPECT_EQ(e.vk, 2);
    int32_t mx = 0, my = 0;
    Platform::GetMousePosition(id, mx, my);
    EXPECT_EQ(mx, 30);
    EXPECT_EQ(my, 40);
    EXPECT_TRUE(Platform::SampleKey(2));

    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.windowID = id;
    w.wheel.y = 2;
    w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    push(w);
    // y = 2 with the flipped direction comes out as -1: the sign is inverted and the size of the
    // step is not carried over.
    EXPECT_EQ(next(EventType::MouseWheel).wheel, -1)
        << "a flipped wheel turns the other way; one notch per event";

    SDL_Event c{};
    c.type = SDL_WINDOWEVENT;
    c.window.windowID = id;
    c.window.event = SDL_WINDOWEVENT_CLOSE;
    push(c);
    // A close request arrives as a Close event for that window; the window is only destroyed by
    // the explicit CloseWindow after it.
    EXPECT_EQ(next(EventType::Close).window, id);
    Platform::CloseWindow(id);
}

// Headless runs never touch a display: the dummy driver, or offscreen (EGL) when OpenGL is wanted.
TEST(HeadlessVideo, DriverFollowsTheOpenGLWish) {
    // Video is shut down first because X11Window tests may have left it running on the x11 driver.
    Platform::QuitVideo();
    Platform::SetHeadless(true);
    struct Case {
        bool wantOpenGL;
        const char* driver;
    };
    // Wanting OpenGL picks the offscreen driver; otherwise the dummy driver is used.
    for (const Case& c : {Case{true, "offscreen"}, Case{false, "dummy"}}) {
        std::string error;
        ASSERT_FALSE(Platform::InitVideo(c.wantOpenGL, &error)) << error;
        EXPECT_EQ(Platform::GetVideoDriverName(), c.driver);
        error.clear();
        // Asking for an OpenGL window on the dummy driver still opens a window; WindowHasOpenGL is
        // then false and `error` names OpenGL.
        Platform::WindowId id = Platform::OpenWindow("gl", 0, 0, 64, 64, Platform::kWindowOpenGL, &error);
        ASSERT_NE(id, 0u) << "a window without OpenGL is still a window: " << error;
        EXPECT_EQ(Platform::WindowHasOpenGL(id), c.wantOpenGL);
        if (!c.wantOpenGL) {
            EXPECT_NE(error.find("OpenGL"), std::string::npos) << error;
        }
        int32_t w = 0, h = 0;
        Platform::GetDesktopSize(w, h);
        // The headless desktop is at least 1920 wide, so such runs never take the fitting path.
        EXPECT_GE(w, 1920) << "a headless desktop never forces a game to be fitted";
        Platform::QuitVideo();
    }
    // Headless mode is switched back off so later tests in the same process start from the normal
    // setting.
    Platform::SetHeadless(false);
}
