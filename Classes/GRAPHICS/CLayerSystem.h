// The engine's layer tree and what the layer tags keep beside it: the root node, the tag blocks
// recorded per layer id for saving, the open tweenset block, the tweens attached to message
// layers and the clock of frame animations.
//
// Use: construct with the active layer factory and the surface cache, RegisterLayerTags (in
// LayerTags.h) on the engine, ResetRoot at every engine initialisation; per frame draw
// GetRoot().Draw(screen matrix, 255) and, for a transition snapshot, GetRoot().DrawPending.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GRAPHICS/CTweenQueue.h"
#include "GRAPHICS/CTweenRegistry.h"
#include "GRAPHICS/CVelmoraLayer.h"
#include "SCRIPT/EngineHosts.h"

namespace velmora {

class CSurfaceManager;
class ISurfaceFactory;

class CLayerSystem : public ILayerHost {
public:
    enum RecordRule { RECORD_REPLACE, RECORD_APPEND, RECORD_MERGE };
    using RecordMap = std::map<std::string, std::vector<CScriptBlock>>;
    // The display object of the message layer of that name, or null (seam to the text system).
    using MessageLayerLookup = std::function<std::shared_ptr<IDisplayObject>(const std::string& name)>;

    // `surfaces` must outlive this object; the tree is dropped first on destruction.
    CLayerSystem(std::shared_ptr<ILayerFactory> layers, CSurfaceManager& surfaces,
                 std::shared_ptr<ISurfaceFactory> surfaceFactory);
    ~CLayerSystem() override;
    CLayerSystem(const CLayerSystem&) = delete;
    CLayerSystem& operator=(const CLayerSystem&) = delete;

    CVelmoraLayer& GetRoot() { return *m_root; }
    const std::shared_ptr<CVelmoraLayer>& GetRootPointer() const { return m_root; }
    // A fresh empty root (engine initialisation): drops the tree, its tweens and images, the
    // records and an unclosed tweenset block.
    void ResetRoot();
    // Runs the transition hook (which ends a running transition) and commits the pending tree.
    void EndTransition();
    void SetEndTransitionHook(std::function<void()> hook) { m_endTransition = std::move(hook); }
    // The running screen transition (`trans`): whether one runs, and completing it at once. The
    // transition wait asks these through IsFadeRunning and FinishFade, like the fade after `reset`.
    void SetTransitionHooks(std::function<bool()> running, std::function<void()> finish) {
        m_transitionRunning = std::move(running);
        m_finishTransition = std::move(finish);
    }

    // ---- drawing -------------------------------------------------------------------------------
    // The committed tree with the screen matrix and full alpha, into the layers' render target.
    void DrawCommitted(const CMatrix2D& screen);
    // False when nothing drawn has changed since the last DrawCommitted with the same matrix (no
    // property, image or tree edit, no commit, no animation with a new frame due): the previous
    // frame can stay.
    bool IsSceneChanged(const CMatrix2D& screen) const;

    // ---- nodes ---------------------------------------------------------------------------------
    // "!" names the root; other ids name nodes of the pending tree. Null when missing or invalid.
    std::shared_ptr<CVelmoraLayer> FindLayer(const std::string& id);
    // Deletes a node and its subtree from the pending tree and, unless replaying, their records.
    void DeleteLayer(const std::string& id);
    bool IsLayerPlaying(const std::string& id) override;
    bool GetLayerInfo(const std::string& id, CLayerInfo& info) override;
    std::vector<CLayerInfo> ListLayers() override;
    void SetLayerVisible(const std::string& id, bool visible) override;
    void StartFadeIn(uint32_t msec) override;
    bool IsFadeRunning() override;
    void FinishFade() override;

    // ---- recording -----------------------------------------------------------------------------
    // Does nothing while replaying. Only the tags IsRecordedTag accepts are recorded.
    void Record(const std::string& id, const CScriptBlock& block, RecordRule rule);
    // The tags that the layer, animation, tween, video and layer-event tags record: the only ones a
    // saved game's layer records may replay.
    static bool IsRecordedTag(const CScriptBlock& block);
    const RecordMap& GetRecords() const { return m_records; }
    void SetRecords(RecordMap records) { m_records = std::move(records); }
    void SetReplaying(bool replaying) { m_replaying = replaying; }
    bool IsReplaying() const { return m_replaying; }

    // ---- message layers ------------------------------------------------------------------------
    void SetMessageLayerLookup(MessageLayerLookup lookup) { m_messageLayers = std::move(lookup); }
    std::shared_ptr<IDisplayObject> FindMessageLayer(const std::string& name) const;
    void AttachMessageLayerTween(const std::string& name, CTweenRegistry::Handle handle);
    void FinishMessageLayerTweens(const std::string& name);

    // ---- tweens --------------------------------------------------------------------------------
    // The queue of the open tweenset block, or null.
    CTweenQueue* GetOpenTweenSet() { return m_tweenSet.get(); }
    void OpenTweenSet();
    void RememberTweenSetId(const std::string& id) { m_tweenSetIds.insert(id); }
    // Registers the open block's queue and attaches it to every id named in the block.
    void CloseTweenSet();
    // Attaches a registered tween to "!", "~name" or a node id.
    void AttachTween(const std::string& id, CTweenRegistry::Handle handle);
    // The tween a script waits on (lytween with sync), 0 when none.
    CTweenRegistry::Handle GetSyncTween() const { return m_syncTween; }
    void SetSyncTween(CTweenRegistry::Handle handle) { m_syncTween = handle; }
    // A tween whose actions reach this object: stopped when the tree is reset or destroyed.
    void AddOwnedTween(CTweenRegistry::Handle handle) {
        if (handle != 0) m_ownedTweens.insert(handle);
    }

    // ---- resources -----------------------------------------------------------------------------
    void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }
    uint32_t Now() const { return m_clock ? m_clock() : 0; }
    std::function<uint32_t()> GetClock() const { return m_clock; }
    ILayerFactory& GetLayerFactory() { return *m_layers; }
    CSurfaceManager& GetSurfaces() { return m_surfaces; }
    ISurfaceFactory& GetSurfaceFactory() { return *m_surfaceFactory; }

private:
    void StopOwnTweens();

    std::shared_ptr<ILayerFactory> m_layers;
    CSurfaceManager& m_surfaces;
    std::shared_ptr<ISurfaceFactory> m_surfaceFactory;
    std::shared_ptr<CVelmoraLayer> m_root;
    std::function<void()> m_endTransition;
    std::function<bool()> m_transitionRunning;
    std::function<void()> m_finishTransition;
    RecordMap m_records;
    bool m_replaying = false;
    MessageLayerLookup m_messageLayers;
    std::map<std::string, std::set<CTweenRegistry::Handle>> m_messageTweens;
    std::shared_ptr<CTweenQueue> m_tweenSet;
    std::set<std::string> m_tweenSetIds;
    CTweenRegistry::Handle m_syncTween = 0;
    CTweenRegistry::Handle m_fade = 0;
    std::set<CTweenRegistry::Handle> m_ownedTweens;
    std::function<uint32_t()> m_clock;
    bool m_drawn = false;
    uint64_t m_drawnRevision = 0;
    CMatrix2D m_drawnMatrix;
};

} // namespace velmora
