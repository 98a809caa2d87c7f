// Video start-up, windows and the clock on SDL2.
//
// Implements: driver choice (default, dummy, offscreen), desktop size, top-level windows with the
// border / resize / top-most styles, geometry changes for full screen, the millisecond clock.
// Leaves out: display-mode changes (full screen is a borderless desktop-sized window), window icons,
// child windows.
#include "PLATFORM/PlatformWindow.h"

#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformInternal.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <unistd.h>

#include <cstdlib>
#include <map>

namespace velmora {
namespace Platform {

namespace {

struct WindowRecord {
    SDL_Window* sdl = nullptr;
    bool openGL = false;
};

bool g_videoStarted = false;
int32_t g_virtualWidth = 3840; // headless desktop: large enough that no game is fitted down
int32_t g_virtualHeight = 2160;
std::map<WindowId, WindowRecord> g_windows;

SDL_Window* Find(WindowId id) {
    auto it = g_windows.find(id);
    return it == g_windows.end() ? nullptr : it->second.sdl;
}

// SDL joins the session bus as its video starts (for screen-saver inhibition and input methods).
// With no bus address known, libdbus forks dbus-launch to start a bus, found in /usr/bin or on the
// PATH. Where there is none, that fork can only fail, after holding up the start by tens of
// milliseconds: true then.
bool SessionBusCannotStart() {
    if (!GetEnv("DBUS_SESSION_BUS_ADDRESS").empty()) return false;
    // A per-user bus is found without any address.
    const std::string runtime = GetEnv("XDG_RUNTIME_DIR");
    if (!runtime.empty() && access((runtime + "/bus").c_str(), F_OK) == 0) return false;
    std::string path = "/usr/bin:" + GetEnv("PATH");
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        if (!dir.empty() && access((dir + "/dbus-launch").c_str(), X_OK) == 0) return false;
        start = end + 1;
    }
    return true;
}

int InitVideoSubsystem() {
    if (!SessionBusCannotStart()) return SDL_InitSubSystem(SDL_INIT_VIDEO);
    // An address no transport takes fails at once and the same way (SDL then goes without the
    // bus); it is taken away again so that nothing started later sees it.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    const int result = SDL_InitSubSystem(SDL_INIT_VIDEO);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    return result;
}

bool StartDriver(const char* forced, std::string* error) {
    // A forced driver wins over SDL_VIDEODRIVER in the environment: a headless run must never open a
    // window on the user's desktop.
    if (forced) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, forced, SDL_HINT_OVERRIDE);
    if (InitVideoSubsystem() == 0) return false;
    if (error)
        *error = std::string("video driver ") + (forced ? forced : "(default)") + ": " + SDL_GetError();
    return true;
}

int SdlPos(int32_t v) {
    return v == kWindowCentered ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : v;
}

Uint32 SdlFlags(uint32_t flags) {
    Uint32 f = 0;
    if (flags & kWindowBorderless) f |= SDL_WINDOW_BORDERLESS;
    if (flags & kWindowResizable) f |= SDL_WINDOW_RESIZABLE;
    if (flags & kWindowOpenGL) f |= SDL_WINDOW_OPENGL;
    f |= (flags & kWindowHidden) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (flags & kWindowTopmost) f |= SDL_WINDOW_ALWAYS_ON_TOP;
    return f;
}

} // namespace

bool InitVideo(bool wantOpenGL, std::string* error) {
    if (g_videoStarted) return false;
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // SIGINT and SIGTERM are ours (CatchQuitSignals): they must work before a window exists too.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (IsHeadless()) {
        std::string reason;
        if (!wantOpenGL || StartDriver("offscreen", &reason)) {
            if (StartDriver("dummy", error)) return true;
            if (wantOpenGL && error) *error = reason; // keep why OpenGL is not there
        }
    } else if (StartDriver(nullptr, error)) {
        return true;
    } else if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::string(driver) == "x11") {
        // The software renderer presents through the window surface, which SDL would back on X11 with
        // an OpenGL texture: without a GPU that is Mesa's llvmpipe, tens of megabytes, threads and a
        // fifth of a core for an idle window. X11 shared memory does the same copy for almost nothing.
        // SDL_FRAMEBUFFER_ACCELERATION in the environment still wins.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    g_videoStarted = true;
    // SDL starts with text input on; it stays off until a text field asks (see StartTextInput).
    SDL_StopTextInput();
    return false;
}

void QuitVideo() {
    if (!g_videoStarted) return;
    for (auto& w : g_windows)
        SDL_DestroyWindow(w.second.sdl);
    g_windows.clear();
    SetEventConnection(-1);
    ResetInputState();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_videoStarted = false;
    // Only SDL_Quit lets go of what the video drivers set up process-wide (D-Bus among them); it is
    // safe once no other part of the engine (sound) still uses SDL.
    if ((SDL_WasInit(SDL_INIT_EVERYTHING) & ~(SDL_INIT_TIMER | SDL_INIT_EVENTS)) == 0) {
        SDL_Quit();
    }
}

bool IsVideoStarted() {
    return g_videoStarted;
}

std::string GetVideoDriverName() {
    const char* name = g_videoStarted ? SDL_GetCurrentVideoDriver() : nullptr;
    return name ? name : "";
}

void SetVirtualDesktopSize(int32_t width, int32_t height) {
    g_virtualWidth = width;
    g_virtualHeight = height;
}

void GetDesktopSize(int32_t& width, int32_t& height) {
    if (IsHeadless() || InitVideo(false)) {
        width = g_virtualWidth;
        height = g_virtualHeight;
        return;
    }
    SDL_DisplayMode mode;
    int display = g_windows.empty() ? 0 : SDL_GetWindowDisplayIndex(g_windows.begin()->second.sdl);
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) != 0) {
        width = g_virtualWidth;
        height = g_virtualHeight;
        return;
    }
    width = mode.w;
    height = mode.h;
}

void GetDesktopOrigin(int32_t& x, int32_t& y) {
    x = y = 0;
    if (IsHeadless() || !g_videoStarted || g_windows.empty()) return;
    int display = SDL_GetWindowDisplayIndex(g_windows.begin()->second.sdl);
    SDL_Rect r;
    if (display >= 0 && SDL_GetDisplayBounds(display, &r) == 0) {
        x = r.x;
        y = r.y;
    }
}

uint32_t GetTicks() {
    // SDL's tick counter needs no subsystem: the timer subsystem would only start a thread for
    // callbacks nobody registers, and joining it costs tens of milliseconds at exit.
    return SDL_GetTicks();
}

void Sleep(uint32_t milliseconds) {
    SDL_Delay(milliseconds);
}

WindowId OpenWindow(const std::string& title, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t flags, std::string* error) {
    if (InitVideo((flags & kWindowOpenGL) != 0, error)) return 0;
    SDL_Window* w = SDL_CreateWindow(title.c_str(), SdlPos(x), SdlPos(y), width, height, SdlFlags(flags));
    bool gl = (flags & kWindowOpenGL) != 0;
    if (!w && gl) {
        // No OpenGL here (dummy driver, no GLX/EGL): the software renderer can still draw.
        if (error) *error = std::string("OpenGL window: ") + SDL_GetError();
        gl = false;
        w = SDL_CreateWindow(title.c_str(), SdlPos(x), SdlPos(y), width, height,
                             SdlFlags(flags & ~kWindowOpenGL));
    }
    if (!w) {
        if (error) *error = std::string("window: ") + SDL_GetError();
        return 0;
    }
    WindowId id = SDL_GetWindowID(w);
    g_windows[id] = WindowRecord{w, gl};
    int connection = -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11)
        connection = ConnectionNumber(info.info.x11.display);
#endif
    SetEventConnection(connection);
    NoteWindowOpened(id, (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0);
    return id;
}

void CloseWindow(WindowId window) {
    NoteVideoActivity();
    auto it = g_windows.find(window);
    if (it == g_windows.end()) return;
    SDL_DestroyWindow(it->second.sdl);
    g_windows.erase(it);
    NoteWindowClosed(window);
}

bool WindowExists(WindowId window) {
    return Find(window) != nullptr;
}

bool WindowHasOpenGL(WindowId window) {
    auto it = g_windows.find(window);
    return it != g_windows.end() && it->second.openGL;
}

void* GetNativeWindow(WindowId window) {
    return Find(window);
}

void SetWindowTitle(WindowId window, const std::string& title) {
    NoteVideoActivity();
    if (SDL_Window* w = Find(window)) SDL_SetWindowTitle(w, title.c_str());
}

void GetWindowPosition(WindowId window, int32_t& x, int32_t& y) {
    x = y = 0;
    if (SDL_Window* w = Find(window)) SDL_GetWindowPosition(w, &x, &y);
}

void GetWindowClientSize(WindowId window, int32_t& width, int32_t& height) {
    width = height = 0;
    if (SDL_Window* w = Find(window)) SDL_GetWindowSize(w, &width, &height);
}

bool GetClientSizeForInput(WindowId window, int32_t& width, int32_t& height) {
    SDL_Window* w = Find(window);
    if (!w) return true;
    SDL_GetWindowSize(w, &width, &height);
    return false;
}

void GetWindowFrameSize(WindowId window, int32_t& width, int32_t& height) {
    width = height = 0;
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_Window* w = Find(window);
    if (w && SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) == 0) {
        width = left + right;
        height = top + bottom;
    }
}

void SetWindowGeometry(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) {
    NoteVideoActivity();
    SDL_Window* w = Find(window);
    if (!w) return;
    // A maximised window keeps its maximised size whatever we ask, until it is restored.
    if (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(w);
    SDL_SetWindowBordered(w, (flags & kWindowBorderless) ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(w, (flags & kWindowResizable) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(w, (flags & kWindowTopmost) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowSize(w, width, height);
    SDL_SetWindowPosition(w, SdlPos(x), SdlPos(y));
    if (!(flags & kWindowHidden)) SDL_ShowWindow(w);
}

void SetWindowClientSize(WindowId window, int32_t width, int32_t height) {
    NoteVideoActivity();
    if (SDL_Window* w = Find(window)) SDL_SetWindowSize(w, width, height);
}

void ShowWindow(WindowId window) {
    NoteVideoActivity();
    if (SDL_Window* w = Find(window)) SDL_ShowWindow(w);
}

void HideWindow(WindowId window) {
    NoteVideoActivity();
    if (SDL_Window* w = Find(window)) SDL_HideWindow(w);
}

bool IsWindowMaximized(WindowId window) {
    SDL_Window* w = Find(window);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) != 0;
}

void WarpNativeMouse(WindowId window, int32_t x, int32_t y) {
    // The dummy and offscreen drivers have no cursor to move; the position is tracked by us anyway.
    if (IsHeadless()) return;
    NoteVideoActivity();
    if (SDL_Window* w = Find(window)) SDL_WarpMouseInWindow(w, x, y);
}

void StartTextInput() {
    NoteVideoActivity();
    if (g_videoStarted) SDL_StartTextInput();
}

void StopTextInput() {
    NoteVideoActivity();
    if (g_videoStarted) SDL_StopTextInput();
}

void SetTextInputRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    NoteVideoActivity();
    if (!g_videoStarted) return;
    SDL_Rect r{x, y, width, height};
    SDL_SetTextInputRect(&r);
}

std::string GetClipboardText() {
    NoteVideoActivity();
    if (!g_videoStarted) return std::string();
    char* text = SDL_GetClipboardText(); // never null; empty when there is nothing or on failure
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
}

void SetClipboardText(const std::string& utf8) {
    NoteVideoActivity();
    if (g_videoStarted) (void)SDL_SetClipboardText(utf8.c_str());
}

} // namespace Platform
} // namespace velmora
