// A top-level window of the engine: its style, place and size, and the dispatch of platform events
// to the window object they belong to and to its hooks.
//
// Style flags use fixed bit values (those games and their configuration already know); what they
// mean: kStylePopup without kStyleCaption is a window without frame, kStyleThickFrame makes it
// resizable. Positions are those of the client area's top-left corner (what SDL places).
//
// Messages are Platform::Event values. The loop hands each one to DispatchEvent, which finds the
// window by id and offers it to OnMessage, then to the hooks in id order, then to the default
// handling (a Close request destroys a window that did not handle it).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "PLATFORM/PlatformWindow.h"

namespace velmora {

constexpr uint32_t kStylePopup = 0x80000000u;
constexpr uint32_t kStyleCaption = 0x00C00000u;
constexpr uint32_t kStyleSysMenu = 0x00080000u;
constexpr uint32_t kStyleThickFrame = 0x00040000u;
constexpr uint32_t kStyleMinimizeBox = 0x00020000u;
constexpr uint32_t kStyleMaximizeBox = 0x00010000u;
constexpr uint32_t kStyleClipChildren = 0x02000000u;
constexpr uint32_t kStyleOverlappedWindow =
    kStyleCaption | kStyleSysMenu | kStyleThickFrame | kStyleMinimizeBox | kStyleMaximizeBox;

class CWindow {
public:
    // x or y equal to this centres the window on the desktop.
    static constexpr int32_t kCentered = Platform::kWindowCentered;
    // A hook answers true when it left the event unhandled.
    using Hook = std::function<bool(const Platform::Event&)>;

    CWindow() = default;
    virtual ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // Client size 0 × 0 means the desktop size. True on failure; a window larger than the desktop
    // is not created and IsTooLarge() then answers true.
    [[nodiscard]] virtual bool Create(int32_t x, int32_t y, int32_t width, int32_t height,
                                      const std::string& className, const std::string& title, uint32_t style);
    virtual void SetStyleAndPosition(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t style);
    virtual void Destroy();

    virtual int32_t GetX() const { return m_x; }
    virtual int32_t GetY() const { return m_y; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    float GetAspect() const { return m_aspect; }
    const std::string& GetClassName() const { return m_className; }
    uint32_t GetStyle() const { return m_style; }
    int32_t GetDesktopWidth() const { return m_desktopWidth; }
    int32_t GetDesktopHeight() const { return m_desktopHeight; }
    int32_t GetFrameWidth() const { return m_frameWidth; }
    int32_t GetFrameHeight() const { return m_frameHeight; }
    Platform::WindowId GetHandle() const { return m_handle; }
    bool IsTooLarge() const { return m_tooLarge; }
    // Window title from UTF-8 text.
    void SetCaption(const std::string& utf8);

    void AddHook(int32_t id, Hook hook);
    void RemoveHook(int32_t id);

    // True when the event was left unhandled (the base handles nothing).
    virtual bool OnMessage(const Platform::Event& event) { return true; }

    // The window procedure: routes an event to its window (id 0: every window). True when no
    // window took it.
    static bool DispatchEvent(const Platform::Event& event);
    static CWindow* FromHandle(Platform::WindowId handle);

protected:
    // Platform flags for a style; extra are added as they are (OpenGL, hidden, top-most).
    static uint32_t PlatformFlags(uint32_t style, uint32_t extra);
    void HandleEvent(const Platform::Event& event);
    // Extra platform flags every (re)placement of this window keeps, e.g. OpenGL.
    uint32_t m_extraFlags = 0;

    int32_t m_x = 0, m_y = 0;
    int32_t m_width = 0, m_height = 0;
    float m_aspect = 1.0f;
    std::string m_className;
    uint32_t m_style = 0;
    int32_t m_desktopWidth = 0, m_desktopHeight = 0;
    int32_t m_frameWidth = 0, m_frameHeight = 0;
    Platform::WindowId m_handle = 0;
    bool m_tooLarge = false;

private:
    void CenterIfAsked(int32_t& x, int32_t& y, int32_t width, int32_t height) const;
    std::map<int32_t, Hook> m_hooks;
};

} // namespace velmora
