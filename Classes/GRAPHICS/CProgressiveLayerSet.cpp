/*
 * Presents a layer-tree node as an ILayer by forwarding to the ILayer, if any, inside its content
 * versions. Reads go to the pending version, writes to the object GetEditTarget returns, and
 * dragging to the committed version. When the content is not an ILayer, each forward is skipped,
 * so reads give an empty pointer or handler.
 */
#include "GRAPHICS/CProgressiveLayerSet.h"

namespace velmora {

std::shared_ptr<ISurface> CProgressiveLayerSet::GetSurface() const {
    ILayer* layer = GetPendingLayer();
    return layer ? layer->GetSurface() : nullptr;
}

std::shared_ptr<ISurface> CProgressiveLayerSet::GetMask() const {
    ILayer* layer = GetPendingLayer();
    return layer ? layer->GetMask() : nullptr;
}

ILayer::EventHandler CProgressiveLayerSet::GetEventHandler(int slot) const {
    ILayer* layer = GetPendingLayer();
    return layer ? layer->GetEventHandler(slot) : EventHandler();
}

void CProgressiveLayerSet::SetSurface(std::shared_ptr<ISurface> surface) {
    if (auto* layer = dynamic_cast<ILayer*>(GetEditTarget().get())) layer->SetSurface(std::move(surface));
}

void CProgressiveLayerSet::SetMask(std::shared_ptr<ISurface> mask) {
    if (auto* layer = dynamic_cast<ILayer*>(GetEditTarget().get())) layer->SetMask(std::move(mask));
}

void CProgressiveLayerSet::SetEventHandler(int slot, EventHandler handler) {
    if (auto* layer = dynamic_cast<ILayer*>(GetEditTarget().get()))
        layer->SetEventHandler(slot, std::move(handler));
}

// The node keeps its own copy first, so GetClickableThreshold answers even when the content holds
// no layer.
void CProgressiveLayerSet::SetClickableThreshold(int threshold) {
    m_clickableThreshold = threshold;
    if (auto* layer = dynamic_cast<ILayer*>(GetEditTarget().get())) layer->SetClickableThreshold(threshold);
}

void CProgressiveLayerSet::SetDraggable(bool draggable) {
    m_draggable = draggable;
    if (auto* layer = dynamic_cast<ILayer*>(GetEditTarget().get())) layer->SetDraggable(draggable);
}

void CProgressiveLayerSet::StartDrag(int x, int y) {
    if (ILayer* layer = GetCommittedLayer()) layer->StartDrag(x, y);
}

void CProgressiveLayerSet::OnSurfaceModified() {
    ILayer* committed = GetCommittedLayer();
    ILayer* pending = GetPendingLayer();
    if (committed) committed->OnSurfaceModified();
    // When pending and committed are the same object it is notified once, not twice.
    if (pending && pending != committed) pending->OnSurfaceModified();
}

} // namespace velmora
