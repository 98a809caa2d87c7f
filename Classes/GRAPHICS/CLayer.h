// The software layer: draws its surface (through an optional grey mask) into the render target
// with integer blending for the five layer modes, keeping the transformed image between frames.
//
// Implements: Transform with bilinear sampling and its cache, the mode blits, the colour key, and
// (for every back end) the layer events of the update pass: hit test, click, enter, leave, dragging.
#pragma once

#include <array>
#include <memory>

#include "GRAPHICS/CDisplayObject.h"
#include "GRAPHICS/ILayer.h"

namespace velmora {

class CLayer : public CDisplayObject, public virtual ILayer {
public:
    explicit CLayer(std::shared_ptr<IRenderTarget> target);
    ~CLayer() override;

    int GetWidth() const override;
    int GetHeight() const override;
    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;

    std::shared_ptr<ISurface> GetSurface() const override { return m_surface; }
    std::shared_ptr<ISurface> GetMask() const override { return m_mask; }
    int GetClickableThreshold() const override { return m_clickableThreshold; }
    bool GetDraggable() const override { return m_draggable; }
    EventHandler GetEventHandler(int slot) const override;
    void SetSurface(std::shared_ptr<ISurface> surface) override;
    void SetMask(std::shared_ptr<ISurface> mask) override;
    void SetClickableThreshold(int threshold) override {
        ++s_eventRevision;
        m_clickableThreshold = threshold;
    }
    void SetDraggable(bool draggable) override {
        ++s_eventRevision;
        m_draggable = draggable;
    }
    void SetEventHandler(int slot, EventHandler handler) override;
    void StartDrag(int x, int y) override;
    void OnSurfaceModified() override;

    // Whether the screen point (already mapped through the screen matrix) lies on a pixel of this
    // layer drawn with `m` whose alpha reaches the clickable threshold (threshold 0: any pixel of
    // the rectangle).
    bool HitTest(const CMatrix2D& m, float screenX, float screenY) const;
    bool IsDragging() const { return m_dragging; }
    // Raised by every change of what the update pass reacts with (handlers, dragging, threshold)
    // that does not change the scene: an update pass that sees the same scene revision, this
    // revision and the same pointer finds exactly what the last one found.
    static uint64_t GetEventRevision() { return s_eventRevision; }

    // The transformed image and where its pixel (0, 0) lands on the target; null when nothing
    // was drawn last frame or the surface is drawn directly.
    std::shared_ptr<ISurface> GetCache() const { return m_cache; }
    int GetKeyColour() const { return m_keyColour; }
    void SetKeyColour(int colour);
    const std::shared_ptr<IRenderTarget>& GetTarget() const { return m_target; }

protected:
    // A fresh layer of this kind with default properties (what Clone starts from).
    virtual std::shared_ptr<CLayer> NewLayer() const { return std::make_shared<CLayer>(m_target); }
    void DrawSelf(const CMatrix2D& m, float alpha, int flags) override;
    // The layer events (CLayerPointer::Current() tells where the pointer is).
    void UpdateSelf(const CMatrix2D& m, float alpha, int flags) override;
    // Mode 3: the key colour's pixels become transparent and all others opaque, once per change of
    // the image, the key or the mode.
    void UpdateColourKey(int flags);
    // The clip when it has a size, else the whole surface (which must be set).
    CRect SourceRect() const;
    // Brings the cached transformed image up to date for `m` on a target of the given size. Fills
    // the rectangle on the target to draw (`visible`) and the image plus the target position of
    // its pixel (0, 0). False when nothing is visible.
    bool Transform(const CMatrix2D& m, int flags, int targetWidth, int targetHeight, CRect& visible,
                   ISurface*& image, int& originX, int& originY, bool& coverageMarked);

private:
    void ApplyColourKey();
    bool Resample(const CMatrix2D& m, const CRect& box, const CRect& area);

    static inline uint64_t s_eventRevision = 0;

    std::shared_ptr<IRenderTarget> m_target;
    std::shared_ptr<ISurface> m_surface;
    std::shared_ptr<ISurface> m_mask;
    int m_keyColour = 0;
    int m_clickableThreshold = 0;
    bool m_draggable = false;
    std::array<EventHandler, EVENT_HANDLER_COUNT> m_handlers;
    bool m_wasHit = false;
    bool m_dragging = false;
    int m_dragX = 0, m_dragY = 0; // where the drag began (logical pixels)
    int m_dragLeft = 0, m_dragTop = 0;

    // The software cache: a resampled image of `m_cacheArea` (relative to the bounding box of the
    // transformed source) built for the linear part of `m_cacheMatrix`. Only the part that was on
    // the target is kept, so huge scales cost no more than the screen.
    std::shared_ptr<ISurface> m_cache;
    CMatrix2D m_cacheMatrix;
    CRect m_cacheArea;
    int m_cacheBoxWidth = 0, m_cacheBoxHeight = 0;
    bool m_cacheDirty = true;
    // Changes with the pixels the layer blits (image, mask, key, edits, a new resample).
    uint64_t m_stamp = NextImageStamp();
};

// Creates software layers drawing into one render target.
class CLayerFactory : public ILayerFactory {
public:
    explicit CLayerFactory(std::shared_ptr<IRenderTarget> target) : m_target(std::move(target)) {}
    std::shared_ptr<ILayer> Create() override { return std::make_shared<CLayer>(m_target); }
    const std::shared_ptr<IRenderTarget>& GetTarget() const { return m_target; }

private:
    std::shared_ptr<IRenderTarget> m_target;
};

// The integer blend of an image onto a target (every ">> 8" a shift). `visible` is in target
// coordinates, the image's pixel (0, 0) lands at (originX, originY). `sourceAlpha`: the image
// carries alpha (32-bit or masked). `coverageMarked`: an opaque image whose alpha byte 0 marks
// pixels outside the transformed source. The target's alpha byte is never written.
// `runs` (with `sourceAlpha` only) limits the blend to those parts of the image's rows.
void BlitLayerImage(ISurface& target, ISurface& image, const CRect& visible, int originX, int originY,
                    int mode, int alpha, bool sourceAlpha, bool coverageMarked, int keyColour,
                    const CBlitRuns* runs = nullptr);
// The same for a collected blit, limited to `area` (target coordinates) inside its visible part.
void BlitLayerImage(ISurface& target, const CLayerBlit& blit, const CRect& area);
// What clearing `area` to transparent black and then drawing `blit` there gives, for a blit that
// copies opaque pixels (normal mode, full alpha, no source alpha or coverage) over all of `area`:
// its colour bytes with alpha bytes 0, in one pass that never reads the target.
void CopyLayerImageOverCleared(ISurface& target, const CLayerBlit& blit, const CRect& area);
// CopyLayerImageOverCleared(under) and then BlitLayerImage(over) on `area` (which `under` covers, as
// there), writing each target pixel once where `over` (of the normal mode) draws: the copy's pixel
// blended straight into the target.
void CopyAndBlitLayerImages(ISurface& target, const CLayerBlit& under, const CLayerBlit& over, const CRect& area);

} // namespace velmora
