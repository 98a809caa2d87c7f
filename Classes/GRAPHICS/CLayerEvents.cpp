/*
 * Connects script tags to layer and engine events. Register installs a handler for every
 * seton/delon tag and for lydrag, each holding only a weak pointer, so tags do nothing once this
 * object is gone. SetOn stores a copy of the tag block as a closure on the layer; when the layer
 * fires it, OnLayerEvent drops repeated non-penetrating click or enter events while their flag is
 * set and passes the rest to RunHandler. RunHandler defers, runs directly, or hands the block to
 * the engine depending on the caret state, holding tag-only handlers raised during the update pass
 * until EndFrame.
 */
#include "GRAPHICS/CLayerEvents.h"

#include <cstdlib>

#include "GRAPHICS/CLayerSystem.h"
#include "GRAPHICS/LayerTags.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/ScriptNumbers.h"

namespace velmora {

namespace {

using layertags::Has;
using layertags::Param;

// The index of each name is the event type passed to SetOn and DelOn and used as the layer's
// handler slot.
const char* const kLayerEvents[] = {"click", "rollover", "rollout", "dragin", "drag", "dragout"};
const char* const kEngineEvents[] = {"automodein",    "automodeout",    "commandskipin", "commandskipout",
                                     "controlskipin", "controlskipout", "hidein",        "hideout",
                                     "backlogin",     "backlogout",     "dirchg"};

// A label is found in the file that set the handler. Only a label: a block naming just a `handler`
// tag would otherwise jump to the top of that file instead of running its tag.
void StoreFile(CScriptBlock& b, const std::string& current) {
    if (!Has(b, "file") && Has(b, "label")) b.parameters["file"] = current;
}

} // namespace

void CLayerEvents::Register() {
    std::weak_ptr<CLayerEvents> self = weak_from_this();
    // Makes a tag handler that calls `method` with a fixed argument, returning false when the
    // events object no longer exists.
    auto bind = [self](auto method, auto argument) {
        return [self, method, argument](CScriptBlock& b, bool) {
            std::shared_ptr<CLayerEvents> events = self.lock();
            return events ? ((*events).*method)(b, argument) : false;
        };
    };
    for (int type = 0; type < 6; ++type) {
        m_engine.SetHandler(std::string("seton") + kLayerEvents[type], bind(&CLayerEvents::SetOn, type));
        m_engine.SetHandler(std::string("delon") + kLayerEvents[type], bind(&CLayerEvents::DelOn, type));
    }
    for (const char* event : kEngineEvents) {
        m_engine.SetHandler(std::string("seton") + event,
                            bind(&CLayerEvents::SetOnEngine, std::string(event)));
        m_engine.SetHandler(std::string("delon") + event,
                            bind(&CLayerEvents::DelOnEngine, std::string(event)));
    }
    // Push and soundfinish are not in the engine list because SetOnEngine and DelOnEngine route
    // them to key events and sound-channel callbacks.
    m_engine.SetHandler("setonpush", bind(&CLayerEvents::SetOnEngine, std::string("push")));
    m_engine.SetHandler("delonpush", bind(&CLayerEvents::DelOnEngine, std::string("push")));
    m_engine.SetHandler("setonsoundfinish", bind(&CLayerEvents::SetOnEngine, std::string("soundfinish")));
    m_engine.SetHandler("delonsoundfinish", bind(&CLayerEvents::DelOnEngine, std::string("soundfinish")));
    m_engine.SetHandler("lydrag", [self](CScriptBlock& b, bool) {
        std::shared_ptr<CLayerEvents> events = self.lock();
        return events ? events->LyDrag(b) : false;
    });
}

void CLayerEvents::OnLayerEvent(int type, bool penetration, const CScriptBlock& block) {
    // Only click and enter without penetration are limited: the first one sets its flag and later
    // ones are ignored while the flag stays set.
    if (!penetration && (type == EVENT_CLICK || type == EVENT_ENTER)) {
        bool& fired = type == EVENT_CLICK ? m_clickFired : m_enterFired;
        if (fired) return;
        fired = true;
    }
    RunHandler(block);
}

void CLayerEvents::EndFrame() {
    m_inPass = false;
    // Swapped out first, so the member is empty while the held tags run; with m_inPass already
    // false, tags raised by them run at once instead of being held.
    std::vector<CScriptBlock> tags;
    tags.swap(m_heldTags);
    for (CScriptBlock& tag : tags)
        (void)m_engine.ExecuteBlock(std::move(tag), false);
}

void CLayerEvents::RunHandler(const CScriptBlock& block) {
    const int32_t state = m_engine.Caret().state;
    // During a transition wait and in the states strictly between the condition wait and loading,
    // the block is handed to the engine's deferred queue instead of running now.
    if (state == STATE_TRANSITION_WAIT || (state > STATE_CONDITION_WAIT && state < STATE_LOADING)) {
        m_engine.DeferEventBlock(block);
        return;
    }
    // The caret's queue is read only while the script runs: in a wait (a menu sitting in `stop`) a
    // handler that names only a tag runs that tag now, so hover effects work on waiting screens.
    if (state != STATE_RUNNING && !Has(block, "file") && !Has(block, "label") && Has(block, "handler")) {
        CScriptBlock tag = block;
        tag.command = Param(block, "handler");
        // While the update pass is running, the tag is held and executed by EndFrame.
        if (m_inPass)
            m_heldTags.push_back(std::move(tag));
        else
            (void)m_engine.ExecuteBlock(std::move(tag), false);
        return;
    }
    // When RunEventBlock returns true for a block that names a file or label, an error giving the
    // file and label is logged.
    if (m_engine.RunEventBlock(block) && (Has(block, "file") || Has(block, "label")))
        m_engine.Log(1, "%s(%d): [%s file=\"%s\" label=\"%s\"] 指定された場所は見つかりません。",
                     Param(block, "file").c_str(), block.line, block.command.c_str(),
                     Param(block, "file").c_str(), Param(block, "label").c_str());
}

bool CLayerEvents::SetOn(CScriptBlock& b, int type) {
    StoreFile(b, m_engine.Caret().file);
    const std::string id = Param(b, "id");
    std::shared_ptr<CVelmoraLayer> node = m_layers.FindLayer(id);
    if (!node) return false;
    // Events other than click and enter always penetrate; click and enter do so only when a
    // penetration parameter is given and is not "0".
    const bool penetration = (type != EVENT_CLICK && type != EVENT_ENTER) ||
                             (Has(b, "penetration") && Param(b, "penetration") != "0");
    std::weak_ptr<CLayerEvents> self = weak_from_this();
    CScriptBlock block = b;
    node->SetEventHandler(type, [self, penetration, block](int eventType) {
        if (std::shared_ptr<CLayerEvents> events = self.lock())
            events->OnLayerEvent(eventType, penetration, block);
    });
    // The tag is appended to the layer's record alongside its other tags.
    m_layers.Record(id, b, CLayerSystem::RECORD_APPEND);
    return false;
}

bool CLayerEvents::DelOn(CScriptBlock& b, int type) {
    const std::string id = Param(b, "id");
    std::shared_ptr<CVelmoraLayer> node = m_layers.FindLayer(id);
    if (!node) return false;
    // A null handler clears the slot for this event type.
    node->SetEventHandler(type, nullptr);
    m_layers.Record(id, b, CLayerSystem::RECORD_APPEND);
    return false;
}

bool CLayerEvents::SetOnEngine(CScriptBlock& b, const std::string& event) {
    StoreFile(b, m_engine.Caret().file);
    if (event == "push") {
        // The key parameter is read as a script integer and the whole block stored for that key.
        m_engine.SetKeyEvent(ReadScriptInt(Param(b, "key")), b);
    } else if (event == "soundfinish") {
        std::weak_ptr<CLayerEvents> self = weak_from_this();
        CScriptBlock block = b;
        (void)m_engine.Sound().SetChannelFinishCallback(Param(b, "id"), [self, block] {
            if (std::shared_ptr<CLayerEvents> events = self.lock()) events->RunHandler(block);
        });
    } else {
        m_engine.SetEngineEvent(event, b);
    }
    return false;
}

bool CLayerEvents::DelOnEngine(CScriptBlock& b, const std::string& event) {
    if (event == "push")
        m_engine.SetKeyEvent(ReadScriptInt(Param(b, "key")), CScriptBlock());
    else if (event == "soundfinish")
        (void)m_engine.Sound().SetChannelFinishCallback(Param(b, "id"), nullptr);
    else
        m_engine.SetEngineEvent(event, CScriptBlock());
    return false;
}

bool CLayerEvents::LyDrag(CScriptBlock& b) {
    const std::string id = Param(b, "id");
    std::shared_ptr<CVelmoraLayer> node = m_layers.FindLayer(id);
    // The id "!" is rejected even when a layer is found for it.
    if (!node || id == "!") {
        layertags::LogLayerNotFound(m_engine, b, id);
        return false;
    }
    int32_t x = 0, y = 0;
    // The current mouse point is where the drag begins.
    m_engine.Input().GetMousePoint(x, y);
    node->StartDrag(x, y);
    return false;
}

} // namespace velmora
