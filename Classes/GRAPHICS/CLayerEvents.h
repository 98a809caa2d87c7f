// The layer events and the engine-wide event handlers as the scripts set them: the seton and delon
// tags, `lydrag`, and how a fired handler's tag block runs (now, or held until the current wait
// ends). Layers detect their events in the update pass (CLayer::UpdateSelf) and call the handlers
// bound here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SCRIPT/CScriptBlock.h"

namespace velmora {

class CLayerSystem;
class CVelmora;

class CLayerEvents : public std::enable_shared_from_this<CLayerEvents> {
public:
    // Layer event types, which are also the layers' handler slots.
    enum EventType : int {
        EVENT_CLICK = 0,
        EVENT_ENTER,
        EVENT_LEAVE,
        EVENT_DRAG_START,
        EVENT_DRAG,
        EVENT_DRAG_END
    };

    CLayerEvents(CVelmora& engine, CLayerSystem& layers) : m_engine(engine), m_layers(layers) {}
    // Installs the seton/delon tags and lydrag; the handlers they bind hold this object weakly.
    void Register();
    // Clears the per-frame flags; called before every update pass.
    void BeginFrame() {
        m_clickFired = m_enterFired = false;
        m_inPass = true;
    }
    // After the pass: runs the handler tags it held back. A tag such as `flip` commits the tree and
    // may drop the very layers the pass is walking, so none runs inside it.
    void EndFrame();
    // A layer's handler fired: a non-penetrating click or enter is dropped when one already ran in
    // this frame; the block runs now or when the wait ends (see RunHandler).
    void OnLayerEvent(int type, bool penetration, const CScriptBlock& block);
    // Runs a handler block: in the transition wait and the states above the condition wait it is
    // held until the wait ends; otherwise it jumps, calls or queues its `handler` tag (in the wait
    // states that tag runs at once). A label that cannot be found is reported and the event dropped.
    void RunHandler(const CScriptBlock& block);

private:
    bool SetOn(CScriptBlock& b, int type);
    bool DelOn(CScriptBlock& b, int type);
    bool SetOnEngine(CScriptBlock& b, const std::string& event);
    bool DelOnEngine(CScriptBlock& b, const std::string& event);
    bool LyDrag(CScriptBlock& b);

    CVelmora& m_engine;
    CLayerSystem& m_layers;
    bool m_clickFired = false, m_enterFired = false;
    bool m_inPass = false;
    std::vector<CScriptBlock> m_heldTags;
};

} // namespace velmora
