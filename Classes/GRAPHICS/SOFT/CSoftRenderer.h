// The software renderer: a 32-bit frame buffer of the window's client size that every draw goes into
// on the CPU, copied to the window through an SDL window surface. The frame buffer is a member rather
// than a base: a surface's Clear and a renderer's Clear mean different things.
//
// Implements: drawing with the layer modes, masks and affine matrices (SoftDraw), any CPU surface
// as render target, screen capture, presentation. Leaves out: vertical sync (presentation does not
// wait).
//
// Partial frames: CPU layers hand their screen blits over (QueueLayerBlit) instead of drawing at
// once. At RenderEnd the frame's list is compared with the last frame's; only the rectangle where
// they differ is blended again and copied to the window, so a moving sprite over a still background
// costs the sprite's area, not the screen's. Where the blits that differ tell which rows of their
// images hold any alpha (CBlitRuns: a page of text fading), only those rows of it are blended again. Anything else drawn on the screen (Clear, DrawSurface)
// adds its own area to that rectangle. That rectangle is cleared before it is blended again, so every
// frame equals the tree composed from nothing, whatever the frames before it showed.
//
// It is the reference the OpenGL renderer is compared with, and the fallback that always starts.
#pragma once

#include <vector>

#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/IGraphicRenderer.h"
#include "GRAPHICS/ILayer.h"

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
    void RenderEnd() override;
    void Clear() override;
    void Invalidate() override { AddDamage(CRect{0, 0, GetWidth(), GetHeight()}); }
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

    // Copies the frame buffer (all of it, or `area`) to the window. True when it could not (no
    // window, no window surface).
    bool Present(const CRect* area = nullptr);
    // A CPU layer's blit into the frame buffer, drawn at RenderEnd (or before anything else draws there).
    void QueueLayerBlit(const CLayerBlit& blit) { m_queue.push_back(blit); }
    // The part of the screen the last RenderEnd drew and presented (tests, benchmarks).
    const CRect& GetLastDamage() const { return m_lastDamage; }
    CSurface& GetFrameBuffer() { return m_frame; }
    // Where drawing goes now: the render target, or the frame buffer (for layers that blit themselves).
    ISurface* GetDrawSurface() { return m_target ? m_target : &m_frame; }

private:
    // Draws the queued blits. The first time in a frame: clears and recomposes the whole screen when
    // `everything`, else only the area where this frame's list differs from the last frame's (plus
    // what was drawn directly over the last frame). Later in the frame (blits queued after a direct
    // draw) the rest is drawn in full over the screen recomposed by the first time. Adds what it drew
    // to m_damage.
    void DrawQueuedBlits(bool everything);
    void AddDamage(const CRect& area);
    // The queued blit that is the first to reach `area` when it copies opaque pixels over all of it
    // (the area then need not be cleared first), else the size of the queue.
    size_t FirstOpaqueCopy(const CRect& area) const;

    CSurface m_frame;
    std::vector<CLayerBlit> m_queue;  // this frame's blits, in drawing order
    std::vector<CLayerBlit> m_drawn;  // the last frame's (their images are not kept alive)
    size_t m_flushed = 0;             // queue entries already drawn
    bool m_composed = false;          // this frame's screen was cleared and recomposed where needed
    CRect m_direct, m_lastDirect;     // what DrawSurface drew on the screen this frame and the last
    CRect m_damage;                   // what this frame changed on the screen so far
    CRect m_lastDamage;
    ISurface* m_target = nullptr; // null: the frame buffer itself
    Platform::WindowId m_window = 0;
    std::string m_error;
};

} // namespace velmora
