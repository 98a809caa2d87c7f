/*
 * Maps platform window ids to CWindow objects so that events, which carry only an id, reach their
 * object. Create registers a window once it is open and Destroy unregisters it before closing it;
 * DispatchEvent routes by id, or to all registered windows for id 0.
 */
#include "APP/CWindow.h"

#include <vector>

namespace velmora {

namespace {
// The windows that exist, by platform id: how an event finds its object.
std::map<Platform::WindowId, CWindow*>& Registry() {
    static std::map<Platform::WindowId, CWindow*> windows;
    return windows;
}
} // namespace

CWindow::~CWindow() {
    // Qualified: derived Destroy overrides do not run here, but this base one still unregisters
    // the window.
    CWindow::Destroy();
}

uint32_t CWindow::PlatformFlags(uint32_t style, uint32_t extra) {
    uint32_t flags = extra;
    // kStyleCaption spans two bits, and only both together count as a caption, so a popup with
    // just one of them is still borderless.
    if ((style & kStylePopup) && (style & kStyleCaption) != kStyleCaption)
        flags |= Platform::kWindowBorderless;
    if (style & kStyleThickFrame) flags |= Platform::kWindowResizable;
    return flags;
}

void CWindow::CenterIfAsked(int32_t& x, int32_t& y, int32_t width, int32_t height) const {
    int32_t ox = 0, oy = 0;
    Platform::GetDesktopOrigin(ox, oy);
    // Centres the outer frame, not just the client area: with desktop width 1920, width 800 and
    // frame 16, x becomes ox + 552.
    if (x == kCentered) x = ox + (m_desktopWidth - width - m_frameWidth) / 2;
    if (y == kCentered) y = oy + (m_desktopHeight - height - m_frameHeight) / 2;
}

bool CWindow::Create(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& className,
                     const std::string& title, uint32_t style) {
    Destroy();
    m_tooLarge = false;
    m_className = className;
    m_style = style | kStyleClipChildren;
    Platform::GetDesktopSize(m_desktopWidth, m_desktopHeight);
    if (width <= 0 || height <= 0) {
        width = m_desktopWidth;
        height = m_desktopHeight;
    }
    // The frame is known only once a window exists; an earlier window of ours tells its size.
    if (width + m_frameWidth > m_desktopWidth || height + m_frameHeight > m_desktopHeight) {
        // When a 0 × 0 size chose the desktop size, any nonzero frame left by an earlier window
        // trips this check.
        m_tooLarge = true;
        return true;
    }
    CenterIfAsked(x, y, width, height);
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    m_aspect = static_cast<float>(width) / static_cast<float>(height);

    m_handle = Platform::OpenWindow(title, x, y, width, height, PlatformFlags(m_style, m_extraFlags));
    if (!m_handle) return true;
    Registry()[m_handle] = this;
    Platform::GetWindowFrameSize(m_handle, m_frameWidth, m_frameHeight);
    return false;
}

void CWindow::SetStyleAndPosition(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t style) {
    // Refreshed first so that centring uses the window's current frame size rather than the one
    // read at creation.
    Platform::GetWindowFrameSize(m_handle, m_frameWidth, m_frameHeight);
    CenterIfAsked(x, y, width, height);
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    m_style = style;
    Platform::SetWindowGeometry(m_handle, x, y, width, height, PlatformFlags(style, m_extraFlags));
}

void CWindow::Destroy() {
    if (!m_handle) return;
    Registry().erase(m_handle);
    Platform::CloseWindow(m_handle);
    m_handle = 0;
}

void CWindow::SetCaption(const std::string& utf8) {
    Platform::SetWindowTitle(m_handle, utf8);
}

void CWindow::AddHook(int32_t id, Hook hook) {
    m_hooks[id] = std::move(hook);
}

void CWindow::RemoveHook(int32_t id) {
    m_hooks.erase(id);
}

void CWindow::HandleEvent(const Platform::Event& event) {
    // OnMessage answering false means handled, so the hooks and the Close default are skipped.
    if (!OnMessage(event)) return;
    // Copy: a hook may remove itself or others while it runs.
    std::vector<Hook> hooks;
    for (auto& h : m_hooks)
        hooks.push_back(h.second);
    // Runs in ascending id order from the snapshot, so a hook removed by an earlier one still runs
    // this time; the first false ends the handling.
    for (auto& hook : hooks)
        if (!hook(event)) return;
    if (event.type == Platform::EventType::Close) Destroy();
}

CWindow* CWindow::FromHandle(Platform::WindowId handle) {
    auto it = Registry().find(handle);
    return it == Registry().end() ? nullptr : it->second;
}

bool CWindow::DispatchEvent(const Platform::Event& event) {
    if (event.window) {
        CWindow* w = FromHandle(event.window);
        // An unknown id counts as unhandled. A found window returns false whether or not it
        // handled the event.
        if (!w) return true;
        w->HandleEvent(event);
        return false;
    }
    std::vector<Platform::WindowId> ids;
    for (auto& w : Registry())
        ids.push_back(w.first);
    for (Platform::WindowId id : ids)
        if (CWindow* w = FromHandle(id)) w->HandleEvent(event);
    return ids.empty();
}

} // namespace velmora
