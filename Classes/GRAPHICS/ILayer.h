// A display object that shows a surface, optionally through a grey mask, and carries the mouse
// event handlers of the layer tree.
#pragma once

#include <functional>
#include <memory>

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

// Where software layers draw: the renderer's current render target. The software renderer
// implements it beside its renderer interface (the same GetRenderTarget serves both); tests and
// off-screen composition use CSurfaceRenderTarget.
class IRenderTarget {
public:
    virtual ~IRenderTarget() = default;
    // Null when there is nothing to draw into.
    virtual ISurface* GetRenderTarget() = 0;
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
    virtual ~IPlayable() = default;
    virtual bool IsPlaying() const = 0;
    // Whether drawing it now would show something else than it showed when last drawn (a new frame
    // became due): the frame composer leaves the screen alone otherwise.
    virtual bool HasNewFrame() const = 0;
};

} // namespace velmora
