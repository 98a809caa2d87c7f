// The platform layer's window, event, input-state and clock functions (SDL2 underneath).
//
// Windows are named by a small integer id, never by a pointer, so that a stale id held by an object
// that outlives its window is harmless: every function answers "nothing" for an unknown id.
//
// Input state is kept here, updated from the events as PollEvent hands them out. Events posted with
// PostEvent (the window's own messages, scripted input) take exactly the same path as the ones that
// come from the window system, so scripted and real input cannot drift apart.
//
// Convention: functions returning bool for an operation return true on failure.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {
namespace Platform {

using WindowId = uint32_t; // 0 = no window

// ---- video ----------------------------------------------------------------------------------------
// Starts the video subsystem once (later calls do nothing). Normal runs use SDL's default driver;
// headless runs (SetHeadless) the "dummy" driver, or "offscreen" when OpenGL is wanted. Audio is not
// touched. True on failure, with the reason in `error`.
[[nodiscard]] bool InitVideo(bool wantOpenGL, std::string* error = nullptr);
void QuitVideo();
std::string GetVideoDriverName();
// Size of the desktop the window lives on (the first display before any window exists). Headless
// runs report a large virtual desktop, so that no game is ever fitted down; tests may set another.
void GetDesktopSize(int32_t& width, int32_t& height);
void GetDesktopOrigin(int32_t& x, int32_t& y);
void SetVirtualDesktopSize(int32_t width, int32_t height);

// ---- clock ----------------------------------------------------------------------------------------
// Milliseconds since the platform layer started; wraps like a 32-bit millisecond counter.
uint32_t GetTicks();
void Sleep(uint32_t milliseconds);

// ---- windows --------------------------------------------------------------------------------------
enum WindowFlag : uint32_t {
    kWindowBorderless = 1u << 0,
    kWindowResizable = 1u << 1,
    kWindowOpenGL = 1u << 2, // dropped (see WindowHasOpenGL) when the driver cannot give OpenGL
    kWindowHidden = 1u << 3,
    kWindowTopmost = 1u << 4,
};
constexpr int32_t kWindowCentered = INT32_MAX;

// x and y place the client area's top-left corner on the desktop (kWindowCentered centres it).
WindowId OpenWindow(const std::string& title, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t flags, std::string* error = nullptr);
void CloseWindow(WindowId window);
bool WindowExists(WindowId window);
bool WindowHasOpenGL(WindowId window);
// The SDL_Window* for back ends that draw into the window (GRAPHICS/GL, GRAPHICS/SOFT); null if none.
void* GetNativeWindow(WindowId window);
// Title text is UTF-8.
void SetWindowTitle(WindowId window, const std::string& title);
void GetWindowPosition(WindowId window, int32_t& x, int32_t& y);
void GetWindowClientSize(WindowId window, int32_t& width, int32_t& height);
// Decoration sizes around the client area; all 0 when the window system does not say (no manager).
void GetWindowFrameSize(WindowId window, int32_t& width, int32_t& height);
// Applies style, place and client size in one go (a maximised window is restored first).
void SetWindowGeometry(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);
void SetWindowClientSize(WindowId window, int32_t width, int32_t height);
void ShowWindow(WindowId window);
void HideWindow(WindowId window);
bool IsWindowMaximized(WindowId window);

// ---- events ---------------------------------------------------------------------------------------
enum class EventType : uint8_t {
    None,
    Quit,        // ends the message loop
    Close,       // the user asked to close the window (close button, window manager, SIGINT)
    Destroy,     // posted by the application: the window is going away
    Size,        // client size changed; see SizeKind
    KeyDown,     // vk, alt (true also makes it a "system" key), repeat
    KeyUp,       // vk
    ButtonDown,  // vk 1 left, 2 right, 4 middle, 5 and 6 side buttons; x, y
    ButtonUp,    // same
    MouseMove,   // x, y in client pixels
    MouseWheel,  // wheel: +1 per notch away from the user (up), -1 towards
    FocusGained, // keyboard focus
    FocusLost,
    MouseEnter,
    MouseLeave,
    TextInput,   // text (UTF-8)
    TextEditing, // text, editStart, editLength: the input method's composition
    Exposed,
};
enum class SizeKind : uint8_t { Restored, Maximized, Minimized };

struct Event {
    EventType type = EventType::None;
    WindowId window = 0; // 0: no particular window
    int32_t vk = 0;
    int32_t sideVk = 0; // left or right key of a modifier (160..165) when known; vk is 16, 17 or 18
    bool alt = false;
    bool repeat = false;
    int32_t x = 0, y = 0; // mouse position, or the new client size for Size
    int32_t wheel = 0;
    SizeKind size = SizeKind::Restored;
    int32_t editStart = 0, editLength = 0;
    std::string text;
};

// Takes the next event without waiting: posted events first, then the window system's. The input
// state below is updated from the event before it is returned. False when nothing is waiting.
bool PollEvent(Event& out);
// Something went to the window system besides the platform layer's own calls (a frame was
// presented): for a while every PollEvent asks it for events, as after any event.
void NoteVideoActivity();
// Sleeps until the window system has something to read, an event is posted or a quit signal comes,
// for at most `milliseconds` (and never much longer than PollEvent's quiet cadence, for what SDL
// does by the clock). True, at once, when it cannot tell input is coming: no X connection to watch,
// activity too recent for SDL's timed work to be done, or text input on (an input method may talk
// outside the connection). The caller then paces frames as usual.
[[nodiscard]] bool WaitForEvents(uint32_t milliseconds);
// Queues an event behind the already posted ones (never blocks, never fails).
void PostEvent(const Event& event);
void PostQuit();
// From now on SIGINT and SIGTERM arrive as a Close event for every window (the same shutdown as the
// close button, saves included); a second signal while that runs ends the process at once.
void CatchQuitSignals();
// True from such a signal until PollEvent takes it as that Close event: long work checks it at safe
// points and stops, so that the shutdown begins at once.
bool IsQuitPending();

// ---- game controllers -----------------------------------------------------------------------------
// A controller's buttons and the left stick's directions arrive as KeyDown and KeyUp events with
// these virtual-key codes (the gamepad block of the Windows numbering), so that key roles,
// `keyconfig` and scripts treat them like any other key. The stick and the triggers become keys
// with a dead zone: a direction goes down past half its travel and up again below a quarter, so a
// stick resting near the edge of the dead zone does not chatter.
enum PadKey : int32_t {
    kPadA = 195,
    kPadB = 196,
    kPadX = 197,
    kPadY = 198,
    kPadRightShoulder = 199,
    kPadLeftShoulder = 200,
    kPadLeftTrigger = 201,
    kPadRightTrigger = 202,
    kPadDpadUp = 203,
    kPadDpadDown = 204,
    kPadDpadLeft = 205,
    kPadDpadRight = 206,
    kPadStart = 207,
    kPadBack = 208,
    kPadLeftStick = 209,
    kPadRightStick = 210,
    kPadStickUp = 211,
    kPadStickDown = 212,
    kPadStickRight = 213,
    kPadStickLeft = 214,
};
bool IsPadKey(int32_t vk);
// On by default. Off, no controller is ever opened and pad keys are dropped, posted ones included.
void SetGamepadEnabled(bool enabled);
bool IsGamepadEnabled();
// Opens the controller subsystem and every controller already plugged in; later ones are opened
// as they arrive, and a controller pulled out releases the keys it held. Costs tens of
// milliseconds (a device scan), so the caller runs it after the first frame is on screen. Does
// nothing when disabled or already started; true when the subsystem cannot start.
[[nodiscard]] bool StartGamepads(std::string* error = nullptr);
void StopGamepads();
// Controllers open now.
int32_t GetGamepadCount();

// ---- input state ----------------------------------------------------------------------------------
// Virtual-key codes (Windows numbering: 1 left button, 13 Enter, 16 Shift, 65 'A', ...).
// True when the key is down now or went down since the previous SampleKey of that code, so that a
// press and release inside one frame is still seen as a press. Clears the "went down" note.
bool SampleKey(int32_t vk);
// Forgets every "went down" note: while nobody samples (a dialog is open), presses must not pile
// up and all arrive at once afterwards.
void DiscardKeyPresses();
bool IsKeyDown(int32_t vk);
// Last known cursor position in the client pixels of the window under it.
void GetMousePosition(WindowId window, int32_t& x, int32_t& y);
bool IsMouseInClient(WindowId window);
// Moves the cursor to a client point; the position is known at once, also without a display.
void WarpMouse(WindowId window, int32_t x, int32_t y);
// X11 applies a left-handed button map itself, so this is false here.
bool AreMouseButtonsSwapped();
bool IsWindowForeground(WindowId window);
// Treat every window as the foreground window (headless and scripted runs: no one gives focus).
void SetAssumeForeground(bool assume);
// Forgets keys, buttons, cursor and posted events (tests).
void ResetInputState();
// Text input (TextInput and TextEditing events) is off until a text field or the input method asks
// for it: an input method left on would otherwise swallow the keys the game is played with.
void StartTextInput();
void StopTextInput();
// Where the text being typed stands, in client pixels, so an input method puts its own windows
// (candidates) beside it.
void SetTextInputRect(int32_t x, int32_t y, int32_t width, int32_t height);
// The clipboard as UTF-8 text; empty when it holds none (or there is no video).
std::string GetClipboardText();
void SetClipboardText(const std::string& utf8);

} // namespace Platform
} // namespace velmora
