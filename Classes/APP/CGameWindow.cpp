/*
 * Adds to the base window a fit to the desktop at creation, a borderless full-screen toggle and an
 * aspect lock while resizing. Create builds the window once and, when it proves too large, builds
 * it again scaled into the desktop minus the frame. OnMessage stores each restored client size,
 * correcting it through LockAspect and sending the correction back to the platform. m_x, m_y,
 * m_width and m_height hold the windowed geometry that ToggleFullscreen returns to.
 */
#include "APP/CGameWindow.h"

#include <cmath>

namespace velmora {

CGameWindow::SizingStep CGameWindow::LockAspect(int32_t oldWidth, int32_t oldHeight, int32_t newWidth,
                                                int32_t newHeight, float aspect, bool lastWidthDriven) {
    bool widthChanged = newWidth != oldWidth;
    bool heightChanged = newHeight != oldHeight;
    SizingStep step;
    // Width-driven last time: width keeps driving while it changes; otherwise width takes over
    // only when height stood still. Example: last width-driven, 800x600 to 800x650 becomes
    // height-driven.
    step.widthDriven = lastWidthDriven ? widthChanged : !heightChanged;
    // A zero or negative aspect would divide by zero or flip signs; 1 falls back to a square.
    if (aspect <= 0.0f) aspect = 1.0f;
    if (step.widthDriven) {
        step.width = newWidth;
        // Truncated toward zero: with aspect 2, width 1000 gives height 500.
        step.height = static_cast<int32_t>(static_cast<float>(newWidth) / aspect);
    } else {
        step.height = newHeight;
        step.width = static_cast<int32_t>(static_cast<float>(newHeight) * aspect);
    }
    if (step.width < 1) step.width = 1;
    if (step.height < 1) step.height = 1;
    return step;
}

bool CGameWindow::Create(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& className,
                         const std::string& title, uint32_t style) {
    m_fitted = false;
    m_fullscreen = false;
    // The fit below reads m_tooLarge and the desktop and frame sizes after this call.
    if (!CWindow::Create(x, y, width, height, className, title, style)) return false;
    if (!m_tooLarge) return true;
    int32_t availableWidth = m_desktopWidth - m_frameWidth;
    int32_t availableHeight = m_desktopHeight - m_frameHeight;
    if (availableWidth <= 0 || availableHeight <= 0) return true;
    float aspect = static_cast<float>(width) / static_cast<float>(height);
    int32_t ox = 0, oy = 0;
    Platform::GetDesktopOrigin(ox, oy);
    // Proportionally narrower than the free area: fill its height and centre horizontally;
    // otherwise fill its width and centre vertically. Example: 1600x1200 into 1900x1000 free gives
    // floor(1.333 * 1000 + 0.5) = 1333 by 1000.
    if (aspect < static_cast<float>(availableWidth) / static_cast<float>(availableHeight)) {
        width = static_cast<int32_t>(std::floor(aspect * static_cast<float>(availableHeight) + 0.5f));
        height = availableHeight;
        x = ox + (m_desktopWidth - width) / 2;
        y = oy;
    } else {
        height = static_cast<int32_t>(std::floor(static_cast<float>(availableWidth) / aspect + 0.5f));
        width = availableWidth;
        x = ox;
        y = oy + (m_desktopHeight - height) / 2;
    }
    m_fitted = true;
    return CWindow::Create(x, y, width, height, className, title, style);
}

void CGameWindow::ToggleFullscreen() {
    if (!m_handle) return;
    if (!m_fullscreen) {
        // Remember where the player has put the window since it was created; a maximised window's
        // place is not one to come back to.
        if (!Platform::IsWindowMaximized(m_handle)) Platform::GetWindowPosition(m_handle, m_x, m_y);
        m_fullscreen = true;
        int32_t ox = 0, oy = 0;
        Platform::GetDesktopSize(m_desktopWidth, m_desktopHeight);
        Platform::GetDesktopOrigin(ox, oy);
        Platform::SetWindowGeometry(m_handle, ox, oy, m_desktopWidth, m_desktopHeight,
                                    m_extraFlags | Platform::kWindowBorderless | Platform::kWindowTopmost);
    } else {
        m_fullscreen = false;
        Platform::HideWindow(m_handle);
        Platform::SetWindowGeometry(m_handle, m_x, m_y, m_width, m_height,
                                    PlatformFlags(m_style, m_extraFlags));
    }
}

bool CGameWindow::OnMessage(const Platform::Event& event) {
    // Other size kinds, full screen, maximised windows and empty sizes leave the stored size
    // alone, so it stays the windowed size to return to.
    if (event.type != Platform::EventType::Size || event.size != Platform::SizeKind::Restored) return true;
    if (m_fullscreen || event.x <= 0 || event.y <= 0 || Platform::IsWindowMaximized(m_handle)) return true;
    int32_t width = event.x, height = event.y;
    if (m_fixedAspect && (width != m_width || height != m_height)) {
        SizingStep step = LockAspect(m_width, m_height, width, height, m_aspect, m_widthDriven);
        m_widthDriven = step.widthDriven;
        width = step.width;
        height = step.height;
        // The corrected size comes back as another resize, which then matches and changes nothing.
        if (width != event.x || height != event.y) Platform::SetWindowClientSize(m_handle, width, height);
    }
    m_width = width;
    m_height = height;
    return true;
}

} // namespace velmora
