// The software renderer: a 32-bit frame buffer of the window's client size that every draw goes into
// on the CPU, copied to the window through an SDL window surface. The frame buffer is a member rather
// than a base: a surface's Clear and a renderer's Clear mean different things.
//
// Implements: drawing with the layer modes, masks and affine matrices (SoftDraw), any CPU surface
// as render target, screen capture, presentation. Leaves out: vertical sync (presentation does not
// wait), partial presentation.
//
// It is the reference the OpenGL renderer is compared with, and the fallback that always starts.
#pragma once

#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/IGraphicRenderer.h"

namespace velmora {

class CSoftRenderer : public IGraphicRenderer {
public:
    CSoftRenderer() = default;
    ~CSoftRenderer() override;

    // Takes the client size of the window. Fails only for an unknown window.
    [[nodiscard]] bool Init(Platform::WindowId window) override;
    // A frame buffer without window (tests, off-screen composition): nothing is presented.
    [[nodiscard]] bool InitSize(int width, int height);

    void RenderStart() override {}
    void RenderEnd() override { Present(); }
    void Clear() override;
    int GetWidth() const override { return m_frame.GetWidth(); }
    int GetHeight() const override { return m_frame.GetHeight(); }
    ISurface* GetRenderTarget() const override { return m_target; }
    void SetRenderTarget(ISurface* target) override;
    [[nodiscard]] bool CaptureScreen(ISurface& destination) override;
    [[nodiscard]] bool CaptureSurface(ISurface* source, ISurface& destination) override;
    void DrawSurface(const CDrawCommand& command) override;
    [[nodiscard]] bool ChangeMode(Platform::WindowId window) override;
    bool IsSoftware() const override { return true; }
    std::string GetName() const override { return "software"; }
    const std::string& GetLastError() const override { return m_error; }

    // Copies the frame buffer to the window. True when it could not (no window, no window surface).
    bool Present();
    CSurface& GetFrameBuffer() { return m_frame; }
    // Where drawing goes now: the render target, or the frame buffer (for layers that blit themselves).
    ISurface* GetDrawSurface() { return m_target ? m_target : &m_frame; }

private:
    CSurface m_frame;
    ISurface* m_target = nullptr; // null: the frame buffer itself
    Platform::WindowId m_window = 0;
    std::string m_error;
};

} // namespace velmora
