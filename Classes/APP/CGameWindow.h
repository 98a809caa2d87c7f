// The game's window: fitted to the desktop when too large, full screen as a borderless top-most
// window covering the desktop (the display mode never changes), and an optional fixed aspect ratio
// while the player resizes it.
#pragma once

#include "APP/CWindow.h"

namespace velmora {

class CGameWindow : public CWindow {
public:
    // One step of resizing with the aspect ratio kept: which axis drives and the corrected client
    // size. The axis that drove the last step keeps driving while both change.
    struct SizingStep {
        int32_t width = 0;
        int32_t height = 0;
        bool widthDriven = true;
    };
    static SizingStep LockAspect(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight,
                                 float aspect, bool lastWidthDriven);

    // Like CWindow::Create, but a window larger than the desktop is shrunk to fit it with the same
    // aspect ratio (IsFitted() then answers true).
    [[nodiscard]] bool Create(int32_t x, int32_t y, int32_t width, int32_t height,
                              const std::string& className, const std::string& title,
                              uint32_t style) override;

    int32_t GetX() const override { return m_fullscreen ? 0 : m_x; }
    int32_t GetY() const override { return m_fullscreen ? 0 : m_y; }

    // Enters or leaves full screen; leaving returns to the place and size from before entering.
    void ToggleFullscreen();
    bool IsFullscreen() const { return m_fullscreen; }
    bool IsFixedAspect() const { return m_fixedAspect; }
    void SetFixedAspect(bool fixed) { m_fixedAspect = fixed; }
    bool IsFitted() const { return m_fitted; }

    // Keeps the stored size up to date and applies the aspect lock; never handles the event, so
    // derived windows see every resize.
    bool OnMessage(const Platform::Event& event) override;

private:
    bool m_fullscreen = false;
    bool m_fixedAspect = false;
    bool m_widthDriven = true;
    bool m_fitted = false;
};

} // namespace velmora
