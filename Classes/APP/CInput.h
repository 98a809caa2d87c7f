// Keyboard and mouse, sampled once per frame: a five-state machine for each of the 256 virtual-key
// codes (mouse buttons 1 and 2 included), two pseudo keys for the wheel, and the cursor in window
// client pixels and in logical screen coordinates.
//
// Every query answers false while the window is not in the foreground, and for the mouse buttons
// while the cursor is outside the client area. Querying a wheel pseudo key as down, pressed or push
// consumes it, so one notch triggers one role once.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "APP/CPoint.h"
#include "PLATFORM/PlatformWindow.h"

namespace velmora {

class CInput {
public:
    enum State : int32_t { kUp = 0, kPressed = 1, kHeld = 2, kRepeating = 3, kReleased = 4 };
    static constexpr int32_t kWheelUp = 136;
    static constexpr int32_t kWheelDown = 137;
    static constexpr uint32_t kRepeatDelay = 500;

    // The process's input object, created on the first request for `window` (later requests may
    // pass 0); DestroyInstance at exit.
    static CInput* GetInstance(Platform::WindowId window = 0);
    static void DestroyInstance();

    explicit CInput(Platform::WindowId window);

    // Once per frame with the frame time in milliseconds.
    void Update(uint32_t now);

    bool IsDown(int32_t vk);     // pressed, held or repeating
    bool IsPressed(int32_t vk);  // went down this frame
    bool IsPush(int32_t vk);     // went down this frame or repeating
    bool IsReleased(int32_t vk); // went up this frame; never consumes a wheel key
    // One wheel notch: up (136) or down (137) becomes pressed.
    void Wheel(bool up);
    // The window saw `vk` go down, with or without Alt held. Kept per key because the frame may
    // sample the key only after Alt is already up again: switching to full screen takes the focus
    // for a moment, and the desktop releases every held key then.
    void NoteKeyDown(int32_t vk, bool withAlt);
    // The key's latest press came with Alt held (a window shortcut such as Alt+Enter).
    bool IsAltChord(int32_t vk) const;
    // A press somebody else answered (the focus took an arrow key): the key counts as held from now
    // on, so no role sees it go down.
    void Swallow(int32_t vk);
    // A press of `vk` in this frame as if it had come from the device (the focus clicking the item
    // under the pointer); released again by the next Update.
    void Press(int32_t vk);
    // The raw state without the foreground and client-area rules (diagnostics, tests).
    int32_t GetState(int32_t vk) const;
    // False when every key, button and wheel notch is up and none went up this frame: then no
    // question above can be answered with true (the key roles ask many of them every frame).
    bool IsAnyActive() const { return m_anyActive; }

    CPoint GetClientMousePoint();
    CPoint GetMousePoint();
    // Moves the cursor to a logical point.
    void SetMousePoint(int32_t x, int32_t y);
    // The `mouse` tag: only when both `left` and `top` are given.
    void ApplyMouseTag(const std::map<std::string, std::string>& params);

    // Client pixels to logical: x' = floor((x - offsetX) * scale + 0.5). Set by the graphics system
    // whenever the screen scaling changes.
    void SetScreenMapping(float scale, float offsetX, float offsetY);
    float GetScale() const { return m_scale; }
    CPoint LogicalToClient(int32_t x, int32_t y) const;
    CPoint ClientToLogical(int32_t x, int32_t y) const;

    Platform::WindowId GetWindow() const { return m_window; }

private:
    bool Allowed(int32_t& vk);
    void Consume(int32_t vk);
    void SampleMouse();

    uint32_t m_repeatDelay = kRepeatDelay;
    int32_t m_states[256] = {};
    bool m_anyActive = false;
    uint32_t m_pressTimes[256] = {};
    bool m_altChords[256] = {};
    bool m_mouseSampled = false;
    CPoint m_mousePoint;
    CPoint m_clientMousePoint;
    float m_scale = 1.0f;
    float m_offsetX = 0.0f;
    float m_offsetY = 0.0f;
    Platform::WindowId m_window = 0;
};

} // namespace velmora
