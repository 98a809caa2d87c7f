// A display object that shows a surface, optionally through a grey mask, and carries the mouse
// event handlers of the layer tree.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "GRAPHICS/IDisplayObject.h"
#include "GRAPHICS/ILayerFactory.h"
#include "GRAPHICS/ISurface.h"

namespace velmora {

class ILayer : public virtual IDisplayObject {
public:
    enum : int { EVENT_HANDLER_COUNT = 6 }; // click, enter, leave, drag start, drag, drag end
    // Receives the event type (0-5).
    using EventHandler = std::function<void(int eventType)>;

    virtual std::shared_ptr<ISurface> GetSurface() const = 0;
    virtual std::shared_ptr<ISurface> GetMask() const = 0;
    virtual int GetClickableThreshold() const = 0;
    virtual bool GetDraggable() const = 0;
    // Empty when the slot is out of range or unset.
    virtual EventHandler GetEventHandler(int slot) const = 0;
    // Shares the surface; marks the content and the colour key changed and drops the mask.
    virtual void SetSurface(std::shared_ptr<ISurface> surface) = 0;
    // Shares a PIXEL_BITS_8 mask; null removes it.
    virtual void SetMask(std::shared_ptr<ISurface> mask) = 0;
    virtual void SetClickableThreshold(int threshold) = 0;
    virtual void SetDraggable(bool draggable) = 0;
    // An empty handler clears the slot.
    virtual void SetEventHandler(int slot, EventHandler handler) = 0;
    // Begins a drag at a screen point (layer events).
    virtual void StartDrag(int /*x*/, int /*y*/) {}
    // The pixels of the surface were changed in place: cached transforms must be rebuilt.
    virtual void OnSurfaceModified() = 0;
};

// Where an image with alpha has pixels of non-zero alpha: per image row, [first, last) column pairs
// in increasing order; row y's pairs are bounds[rowStarts[y]] up to bounds[rowStarts[y + 1]]. The
// rest of a row blends to what the target already holds, so a blit may leave it out.
struct CBlitRuns {
    std::vector<uint32_t> rowStarts;
    std::vector<int> bounds;
};

// One blit of a CPU layer's finished image onto its target (the arguments of BlitLayerImage), plus
// what a target needs to tell this frame's blit from the last frame's.
struct CLayerBlit {
    ISurface* image = nullptr;
    std::shared_ptr<ISurface> keep; // holds `image` until the blit is drawn, then dropped
    CRect visible;                  // on the target
    int originX = 0, originY = 0;   // where the image's pixel (0, 0) lands
    int mode = 0, alpha = 255;
    bool sourceAlpha = false, coverageMarked = false;
    int keyColour = 0;
    // Changes whenever the image's pixels may have changed (see NextImageStamp).
    uint64_t stamp = 0;
    // The last in-place pixel edit of any image (see MarkImagesEdited): images are shared between
    // layers, so an edit through one layer can change what another one shows.
    uint64_t editEpoch = 0;
    // Optional, for an image with alpha: the parts of its rows worth blending (kept with the image,
    // so it follows the stamp).
    std::shared_ptr<const CBlitRuns> runs;

    // Draws the same pixels in the same place as `other` (compares, never reads, the images).
    bool SameAs(const CLayerBlit& other) const {
        return image == other.image && stamp == other.stamp && editEpoch == other.editEpoch &&
               visible.x == other.visible.x &&
               visible.y == other.visible.y && visible.width == other.visible.width &&
               visible.height == other.visible.height && originX == other.originX && originY == other.originY &&
               mode == other.mode && alpha == other.alpha && sourceAlpha == other.sourceAlpha &&
               coverageMarked == other.coverageMarked && keyColour == other.keyColour;
    }
};

// A process-wide counter: every value is handed out once, so a stamp never returns for other pixels.
uint64_t NextImageStamp();
// Pixels of an image were changed in place (an edit, a colour key). Every blit drawn after this
// differs from the ones before, so the next frame is drawn in full once.
void MarkImagesEdited();
uint64_t GetImageEditEpoch();

// Where software layers draw: the renderer's current render target. Tests and off-screen
// composition use CSurfaceRenderTarget; the software renderer's CSoftLayerTarget collects the blits
// of a screen frame and draws only where they differ from the last frame.
class IRenderTarget {
public:
    virtual ~IRenderTarget() = default;
    // Null when there is nothing to draw into.
    virtual ISurface* GetRenderTarget() = 0;
    // Draws at once into GetRenderTarget().
    virtual void Blit(const CLayerBlit& blit);
};

// A fixed surface as the render target.
class CSurfaceRenderTarget : public IRenderTarget {
public:
    explicit CSurfaceRenderTarget(std::shared_ptr<ISurface> surface = nullptr)
        : m_surface(std::move(surface)) {}
    ISurface* GetRenderTarget() override { return m_surface.get(); }
    void SetSurface(std::shared_ptr<ISurface> surface) { m_surface = std::move(surface); }

private:
    std::shared_ptr<ISurface> m_surface;
};

} // namespace velmora

namespace velmora {

// Content that plays by itself (a frame animation, a movie): what a script's layer wait asks.
class IPlayable {
public:
    IPlayable();
    IPlayable(const IPlayable&);
    IPlayable& operator=(const IPlayable&) = default;
    virtual ~IPlayable();
    // How many exist: without any, no walk of the tree can find a frame that became due by itself.
    static int GetLiveCount();
    // Whether any that exists still moves by the clock: it plays on, or has a frame due that it has
    // not shown. A finished animation left on screen does not keep the frame loop awake.
    static bool IsAnyMoving();
    virtual bool IsPlaying() const = 0;
    // Whether drawing it now would show something else than it showed when last drawn (a new frame
    // became due): the frame composer leaves the screen alone otherwise.
    virtual bool HasNewFrame() const = 0;

};

} // namespace velmora
