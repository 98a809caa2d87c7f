// Events and the input state: SDL events translated to the engine's messages and virtual-key codes,
// the queue of posted events, and the key, button, cursor and focus state that CInput reads.
//
// SDL's own SDL_GetKeyboardState/SDL_GetMouseState are never read: synthetic events do not change
// them, and scripted input must behave exactly like a person at the keyboard.
#include "PLATFORM/PlatformWindow.h"

#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformInternal.h"

#include <SDL.h>

#include <poll.h>

#include <algorithm>
#include <csignal>
#include <deque>

namespace velmora {
namespace Platform {

namespace {

constexpr int32_t kShift = 16, kControl = 17, kAlt = 18;
constexpr int32_t kLeftShift = 160, kLeftControl = 162, kLeftAlt = 164;

struct InputState {
    bool down[256] = {};
    bool wentDown[256] = {};
    WindowId mouseWindow = 0;
    int32_t mouseX = 0, mouseY = 0;
    bool mouseInside = false;
    WindowId focusWindow = 0;
    bool assumeForeground = false;
};

InputState g_state;
std::deque<Event> g_posted;

// Asking SDL for events is an X11 pump: several reads of the connection and SDL's own bookkeeping,
// which costs a frame of a settled game more than everything the engine does in it. So once nothing
// has happened for a while a frame asks SDL only when the connection has something to read or SDL's
// queue holds events (other threads post there). While anything happens (an event, a presented
// frame, a window call, text input) every frame asks, as SDL expects; and a pump still runs a few
// times a second for what SDL does by the clock (it holds focus changes back for 200 ms) and for
// events an X round trip may have read off the connection behind SDL's back.
constexpr uint32_t kBusyMs = 500;
constexpr uint32_t kQuietPumpMs = 250;
int g_connection = -1; // the X connection, or -1: then every frame asks
uint32_t g_busyUntil = 0;
uint32_t g_lastPump = 0;

bool IsBefore(uint32_t now, uint32_t until) {
    return static_cast<int32_t>(until - now) > 0;
}

bool ShouldPump() {
    if (g_connection < 0) return true;
    const uint32_t now = SDL_GetTicks();
    if (IsBefore(now, g_busyUntil) || !IsBefore(now, g_lastPump + kQuietPumpMs)) return true;
    if (SDL_IsTextInputActive() || HasOpenGamepads() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
        return true;
    pollfd connection{g_connection, POLLIN, 0};
    return poll(&connection, 1, 0) != 0;
}
volatile std::sig_atomic_t g_quitSignals = 0;
volatile std::sig_atomic_t g_quitSignalsSeen = 0;

extern "C" void OnQuitSignal(int signal) {
    if (g_quitSignals > 0) {
        // The orderly shutdown did not finish: the person asks again, so leave at once.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_quitSignals = g_quitSignals + 1;
}

bool ValidKey(int32_t vk) {
    return vk >= 0 && vk < 256;
}

int32_t SidedOf(int32_t generic, int index) {
    switch (generic) {
    case kShift:
        return kLeftShift + index;
    case kControl:
        return kLeftControl + index;
    case kAlt:
        return kLeftAlt + index;
    default:
        return -1;
    }
}

bool GenericDown(int32_t vk) {
    int32_t left = SidedOf(vk, 0);
    if (left < 0) return g_state.down[vk];
    return g_state.down[vk] || g_state.down[left] || g_state.down[left + 1];
}

void SetKey(int32_t vk, int32_t side, bool down) {
    if (!ValidKey(vk)) return;
    int32_t slot = side > 0 && ValidKey(side) ? side : vk;
    g_state.down[slot] = down;
    if (down) {
        g_state.wentDown[slot] = true;
        g_state.wentDown[vk] = true;
    }
}

void SetMouse(WindowId window, int32_t x, int32_t y) {
    if (window) g_state.mouseWindow = window;
    g_state.mouseX = x;
    g_state.mouseY = y;
    g_state.mouseInside = true;
}

void ReleaseButtons() {
    for (int32_t vk : {1, 2, 4, 5, 6})
        g_state.down[vk] = false;
}

void ApplyToState(Event& e) {
    switch (e.type) {
    case EventType::KeyDown:
        SetKey(e.vk, e.sideVk, true);
        e.alt = e.alt || GenericDown(kAlt);
        break;
    case EventType::KeyUp:
        SetKey(e.vk, e.sideVk, false);
        break;
    case EventType::ButtonDown:
    case EventType::ButtonUp:
        SetMouse(e.window, e.x, e.y);
        SetKey(e.vk, 0, e.type == EventType::ButtonDown);
        break;
    case EventType::MouseMove:
        SetMouse(e.window, e.x, e.y);
        break;
    case EventType::MouseEnter:
        g_state.mouseWindow = e.window;
        g_state.mouseInside = true;
        break;
    case EventType::MouseLeave:
        if (g_state.mouseWindow == e.window) g_state.mouseInside = false;
        break;
    case EventType::FocusGained:
        g_state.focusWindow = e.window;
        break;
    case EventType::FocusLost:
        if (g_state.focusWindow == e.window) g_state.focusWindow = 0;
        ReleaseButtons(); // SDL releases held keys itself; buttons could stay stuck
        break;
    default:
        break;
    }
}

bool Translate(const SDL_Event& s, Event& e) {
    switch (s.type) {
    case SDL_QUIT:
        e.type = EventType::Close;
        return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int32_t side = 0;
        e.vk = VirtualKeyFromSdl(s.key.keysym, side);
        if (!e.vk) return false;
        e.type = s.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
        e.window = s.key.windowID;
        e.repeat = s.key.repeat != 0;
        e.alt = (s.key.keysym.mod & KMOD_ALT) != 0;
        e.sideVk = side;
        return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        e.vk = VirtualKeyFromButton(s.button.button);
        if (!e.vk) return false;
        e.type = s.type == SDL_MOUSEBUTTONDOWN ? EventType::ButtonDown : EventType::ButtonUp;
        e.window = s.button.windowID;
        e.x = s.button.x;
        e.y = s.button.y;
        return true;
    case SDL_MOUSEMOTION:
        e.type = EventType::MouseMove;
        e.window = s.motion.windowID;
        e.x = s.motion.x;
        e.y = s.motion.y;
        return true;
    case SDL_MOUSEWHEEL: {
        int32_t y = s.wheel.y;
        if (s.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        if (y == 0) return false; // horizontal or sub-notch scrolling
        e.type = EventType::MouseWheel;
        e.window = s.wheel.windowID;
        e.wheel = y > 0 ? 1 : -1;
        return true;
    }
    case SDL_TEXTINPUT:
        e.type = EventType::TextInput;
        e.window = s.text.windowID;
        e.text = s.text.text;
        return true;
    case SDL_TEXTEDITING:
        e.type = EventType::TextEditing;
        e.window = s.edit.windowID;
        e.text = s.edit.text;
        e.editStart = s.edit.start;
        e.editLength = s.edit.length;
        return true;
    case SDL_WINDOWEVENT:
        e.window = s.window.windowID;
        switch (s.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            e.type = EventType::Close;
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // A maximised window reports its size through the MAXIMIZED event that follows.
            if (IsWindowMaximized(e.window)) return false;
            e.type = EventType::Size;
            e.x = s.window.data1;
            e.y = s.window.data2;
            return true;
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MINIMIZED:
            e.type = EventType::Size;
            e.size = s.window.event == SDL_WINDOWEVENT_MAXIMIZED   ? SizeKind::Maximized
                     : s.window.event == SDL_WINDOWEVENT_MINIMIZED ? SizeKind::Minimized
                                                                   : SizeKind::Restored;
            GetWindowClientSize(e.window, e.x, e.y);
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            e.type = EventType::FocusGained;
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            e.type = EventType::FocusLost;
            return true;
        case SDL_WINDOWEVENT_ENTER:
            e.type = EventType::MouseEnter;
            return true;
        case SDL_WINDOWEVENT_LEAVE:
            e.type = EventType::MouseLeave;
            return true;
        case SDL_WINDOWEVENT_EXPOSED:
            e.type = EventType::Exposed;
            return true;
        default:
            return false;
        }
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
        return TranslatePadEvent(s, e);
    default:
        return false;
    }
}

// With the controllers switched off a pad key is nobody's, also when a script posts it.
bool IsDroppedPadKey(const Event& e) {
    return (e.type == EventType::KeyDown || e.type == EventType::KeyUp) && IsPadKey(e.vk) &&
           !IsGamepadEnabled();
}

} // namespace

WindowId GetInputWindow() {
    return g_state.focusWindow ? g_state.focusWindow : g_state.mouseWindow;
}

bool IsQuitPending() {
    return g_quitSignals != g_quitSignalsSeen;
}

void CatchQuitSignals() {
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool PollEvent(Event& out) {
    if (g_quitSignals != g_quitSignalsSeen) {
        g_quitSignalsSeen = g_quitSignals;
        out = Event();
        out.type = EventType::Close; // window 0: every window closes
        return true;
    }
    while (!g_posted.empty()) {
        out = std::move(g_posted.front());
        g_posted.pop_front();
        if (IsDroppedPadKey(out)) continue;
        ApplyToState(out);
        return true;
    }
    if (!IsVideoStarted() || !ShouldPump()) return false;
    g_lastPump = SDL_GetTicks();
    SDL_Event s;
    while (SDL_PollEvent(&s)) {
        NoteVideoActivity();
        Event e;
        if (!Translate(s, e)) {
            // A controller that went away, or a stick that left its direction, posts the releases.
            if (!g_posted.empty()) return PollEvent(out);
            continue;
        }
        ApplyToState(e);
        out = std::move(e);
        return true;
    }
    return false;
}

bool WaitForEvents(uint32_t milliseconds) {
    if (g_quitSignals != g_quitSignalsSeen || !g_posted.empty()) return false;
    if (!IsVideoStarted() || g_connection < 0 || IsHeadless()) return true;
    uint32_t now = SDL_GetTicks();
    if (IsBefore(now, g_busyUntil) || SDL_IsTextInputActive() || HasOpenGamepads()) return true;
    // What Xlib already read off the connection would not make it readable again: hand it to SDL
    // first (this also flushes requests still buffered for the server).
    SDL_PumpEvents();
    g_lastPump = now;
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return false;
    pollfd connection{g_connection, POLLIN, 0};
    // A signal interrupts the poll, and the quit it raised is seen by the next PollEvent.
    (void)poll(&connection, 1, static_cast<int>(std::min(milliseconds, kQuietPumpMs)));
    return false;
}

void NoteVideoActivity() {
    g_busyUntil = SDL_GetTicks() + kBusyMs;
}

void SetEventConnection(int fd) {
    g_connection = fd;
    NoteVideoActivity();
}

void PostEvent(const Event& event) {
    g_posted.push_back(event);
}

void PostQuit() {
    Event e;
    e.type = EventType::Quit;
    g_posted.push_back(e);
}

bool SampleKey(int32_t vk) {
    if (!ValidKey(vk)) return false;
    bool result = GenericDown(vk) || g_state.wentDown[vk];
    g_state.wentDown[vk] = false;
    return result;
}

void DiscardKeyPresses() {
    for (bool& b : g_state.wentDown)
        b = false;
}

bool IsKeyDown(int32_t vk) {
    return ValidKey(vk) && GenericDown(vk);
}

void GetMousePosition(WindowId window, int32_t& x, int32_t& y) {
    x = g_state.mouseX;
    y = g_state.mouseY;
}

bool IsMouseInClient(WindowId window) {
    if (!g_state.mouseInside) return false;
    if (g_state.mouseWindow && g_state.mouseWindow != window) return false;
    int32_t w = 0, h = 0;
    if (GetClientSizeForInput(window, w, h)) return false;
    return g_state.mouseX >= 0 && g_state.mouseY >= 0 && g_state.mouseX < w && g_state.mouseY < h;
}

void WarpMouse(WindowId window, int32_t x, int32_t y) {
    SetMouse(window, x, y);
    WarpNativeMouse(window, x, y);
}

bool AreMouseButtonsSwapped() {
    return false;
}

bool IsWindowForeground(WindowId window) {
    if (!WindowExists(window)) return false;
    return g_state.assumeForeground || g_state.focusWindow == window;
}

void SetAssumeForeground(bool assume) {
    g_state.assumeForeground = assume;
}

void ResetInputState() {
    bool assume = g_state.assumeForeground;
    g_state = InputState();
    g_state.assumeForeground = assume;
    g_posted.clear();
}

void NoteWindowOpened(WindowId window, bool hasFocus) {
    if (hasFocus) g_state.focusWindow = window;
    if (!g_state.mouseWindow) g_state.mouseWindow = window;
    // Nothing tells a headless window that the cursor is over it; scripted moves place it there.
    if (IsHeadless()) g_state.mouseInside = true;
}

void NoteWindowClosed(WindowId window) {
    if (g_state.focusWindow == window) g_state.focusWindow = 0;
    if (g_state.mouseWindow == window) {
        g_state.mouseWindow = 0;
        g_state.mouseInside = false;
    }
}

} // namespace Platform
} // namespace velmora
