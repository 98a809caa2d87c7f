// A layer-tree node with an ILayer face: the image, mask and event handlers are those of the
// layer it wraps (edited through copy on write); the clickable threshold and draggable flag are
// the node's own.
#pragma once

#include "GRAPHICS/CProgressiveDisplayObjectSet.h"
#include "GRAPHICS/ILayer.h"

namespace velmora {

class CProgressiveLayerSet : public CProgressiveDisplayObjectSet, public virtual ILayer {
public:
    CProgressiveLayerSet() = default;
    explicit CProgressiveLayerSet(std::shared_ptr<IDisplayObject> content)
        : CProgressiveDisplayObjectSet(std::move(content)) {}

    std::shared_ptr<ISurface> GetSurface() const override;
    std::shared_ptr<ISurface> GetMask() const override;
    int GetClickableThreshold() const override { return m_clickableThreshold; }
    bool GetDraggable() const override { return m_draggable; }
    EventHandler GetEventHandler(int slot) const override;
    void SetSurface(std::shared_ptr<ISurface> surface) override;
    void SetMask(std::shared_ptr<ISurface> mask) override;
    // Kept here and handed to the wrapped layer (the pending version), whose update pass uses them.
    void SetClickableThreshold(int threshold) override;
    void SetDraggable(bool draggable) override;
    void SetEventHandler(int slot, EventHandler handler) override;
    // Starts dragging the layer the screen shows (the committed version).
    void StartDrag(int x, int y) override;
    // Both versions share the pixels, so both must rebuild their transforms.
    void OnSurfaceModified() override;

    // The wrapped layer of the pending or committed version; null for a plain node.
    ILayer* GetPendingLayer() const { return dynamic_cast<ILayer*>(GetPendingContent().get()); }
    ILayer* GetCommittedLayer() const { return dynamic_cast<ILayer*>(GetCommittedContent().get()); }

private:
    int m_clickableThreshold = 0;
    bool m_draggable = false;
};

} // namespace velmora
