/*
 * Holds the layer tree's root and the state the layer tags keep beside it. DrawCommitted remembers
 * the scene revision and screen matrix it drew with, so IsSceneChanged can report a frame that
 * needs no redraw. Record keeps tag blocks per layer id except during a replay. Tweens live in the
 * process-wide CTweenRegistry, and ResetRoot and the destructor stop the handles kept in the owned
 * and message-layer sets. A tweenset block calls OpenTweenSet, then RememberTweenSetId for each
 * id, then CloseTweenSet, which registers the gathered queue once.
 */
#include "GRAPHICS/CLayerSystem.h"

#include <cassert>
#include <set>

#include "GRAPHICS/CSurfaceManager.h"
#include "GRAPHICS/TTween.h"

namespace velmora {

CLayerSystem::CLayerSystem(std::shared_ptr<ILayerFactory> layers, CSurfaceManager& surfaces,
                           std::shared_ptr<ISurfaceFactory> surfaceFactory)
    : m_layers(std::move(layers)), m_surfaces(surfaces), m_surfaceFactory(std::move(surfaceFactory)),
      m_root(std::make_shared<CVelmoraLayer>(&surfaces)) {}

CLayerSystem::~CLayerSystem() {
    // Tweens outlive this object in the process-wide registry: none may call back into it.
    StopOwnTweens();
    // Nodes give their images back to the cache as they die: do it while the cache is alive.
    m_tweenSet.reset();
    m_root.reset();
}

// Stops every handle attached to message layers and every owned handle, then forgets both sets so
// a later call stops nothing twice.
void CLayerSystem::StopOwnTweens() {
    CTweenRegistry& registry = CTweenRegistry::GetInstance();
    for (auto& [name, handles] : m_messageTweens)
        for (CTweenRegistry::Handle handle : handles)
            registry.Stop(handle);
    m_messageTweens.clear();
    for (CTweenRegistry::Handle handle : m_ownedTweens)
        registry.Stop(handle);
    m_ownedTweens.clear();
}

// The sync and fade handles are zeroed because they may name tweens that were just stopped.
// Clearing m_drawn makes the next IsSceneChanged return true for the new, empty root.
void CLayerSystem::ResetRoot() {
    m_tweenSet.reset();
    m_tweenSetIds.clear();
    StopOwnTweens();
    m_records.clear();
    m_syncTween = 0;
    m_fade = 0;
    m_root = std::make_shared<CVelmoraLayer>(&m_surfaces);
    m_drawn = false;
}

void CLayerSystem::EndTransition() {
    if (m_endTransition) m_endTransition();
    m_root->Commit();
}

void CLayerSystem::DrawCommitted(const CMatrix2D& screen) {
    m_root->Draw(screen, 255.0f);
    m_drawn = true;
    m_drawnRevision = CDisplayObject::GetSceneRevision();
    m_drawnMatrix = screen;
}

namespace {

// Whether an animation in the committed tree has a frame due that it has not drawn yet.
bool HasNewAnimationFrame(const CProgressiveDisplayObjectSet& set) {
    // A hidden content returns false without visiting its children; otherwise its own content is
    // asked first, then each committed child that is itself a set, depth first.
    const IDisplayObject* content = set.GetCommittedContent().get();
    if (content && !content->GetVisible()) return false;
    auto* playable = dynamic_cast<const IPlayable*>(content);
    if (playable && playable->HasNewFrame()) return true;
    for (const auto& child : set.GetCommittedChildren())
        if (auto* node = dynamic_cast<const CProgressiveDisplayObjectSet*>(child.second.get());
            node && HasNewAnimationFrame(*node))
            return true;
    return false;
}

} // namespace

bool CLayerSystem::IsSceneChanged(const CMatrix2D& screen) const {
    // The matrix test uses CMatrix2D's operator==, which compares within EPSILON, so rounding
    // noise in the screen matrix does not force a redraw.
    if (!m_drawn || m_drawnRevision != CDisplayObject::GetSceneRevision() || m_drawnMatrix != screen) return true;
    // A settled screen asks this every frame: the walk is only worth it when an animation exists.
    return IPlayable::GetLiveCount() > 0 && HasNewAnimationFrame(*m_root);
}

std::shared_ptr<CVelmoraLayer> CLayerSystem::FindLayer(const std::string& id) {
    if (id == "!") return m_root;
    if (!IsValidLayerId(id)) return nullptr;
    return std::dynamic_pointer_cast<CVelmoraLayer>(m_root->FindChild(id));
}

void CLayerSystem::DeleteLayer(const std::string& id) {
    if (!IsValidLayerId(id)) return;
    if (!m_replaying) {
        // The subtree's ids are collected before the node is detached, so the records of every
        // descendant are dropped too; during a replay the records are left as they are.
        CProgressiveDisplayObjectSet::ChildMap doomed;
        m_root->CollectLayers(id, doomed);
        for (const auto& entry : doomed)
            m_records.erase(entry.first);
    }
    (void)m_root->SetChild(id, nullptr);
}

bool CLayerSystem::IsLayerPlaying(const std::string& id) {
    std::shared_ptr<CVelmoraLayer> node = FindLayer(id);
    if (!node) return false;
    auto* playable = dynamic_cast<IPlayable*>(node->GetPendingContent().get());
    return playable && playable->IsPlaying();
}

namespace {

CLayerInfo InfoOf(const std::string& id, const IDisplayObject& layer) {
    // Percent as scripts wrote it: 150 % is 98304 in 16.16 and reads back as 150, rounding toward zero.
    auto percent = [](int fixed) { return static_cast<int32_t>(static_cast<int64_t>(fixed) * 100 / 65536); };
    CLayerInfo info;
    info.id = id;
    info.left = layer.GetLeft();
    info.top = layer.GetTop();
    info.width = layer.GetWidth();
    info.height = layer.GetHeight();
    info.alpha = layer.GetAlpha();
    info.xscale = percent(layer.GetXScale());
    info.yscale = percent(layer.GetYScale());
    info.rotate = layer.GetRotate();
    info.layermode = layer.GetLayerMode();
    info.visible = layer.GetVisible() ? 1 : 0;
    return info;
}

} // namespace

bool CLayerSystem::GetLayerInfo(const std::string& id, CLayerInfo& info) {
    std::shared_ptr<CVelmoraLayer> node = FindLayer(id);
    // A missing layer returns true and leaves `info` untouched; false means `info` was filled.
    if (!node) return true;
    info = InfoOf(id, *node);
    return false;
}

std::vector<CLayerInfo> CLayerSystem::ListLayers() {
    CProgressiveDisplayObjectSet::ChildMap all;
    m_root->CollectLayers(std::string(), all);
    std::vector<CLayerInfo> out;
    out.reserve(all.size());
    for (const auto& [id, layer] : all)
        out.push_back(InfoOf(id, *layer));
    return out;
}

void CLayerSystem::SetLayerVisible(const std::string& id, bool visible) {
    // Like a tween, on the content the screen shows: no flip is needed to see it.
    if (std::shared_ptr<CVelmoraLayer> node = FindLayer(id)) node->GetPendingContent()->SetVisible(visible);
}

void CLayerSystem::StartFadeIn(uint32_t msec) {
    // Any fade or transition still running is completed first, so two fades never drive the root's
    // alpha at once.
    FinishFade();
    // The tween holds the root content weakly; if that content is gone, its steps do nothing.
    std::weak_ptr<IDisplayObject> root = m_root->GetPendingContent();
    auto tween = std::make_shared<TTween<int>>(
        [root](int alpha) {
            if (std::shared_ptr<IDisplayObject> r = root.lock()) r->SetAlpha(alpha);
        },
        0, 255, msec, 0);
    // The alpha is zeroed right away, so the root is hidden even before the tween first runs.
    m_root->GetPendingContent()->SetAlpha(0);
    m_fade = CTweenRegistry::GetInstance().Register(tween);
    // Owned, so ResetRoot and the destructor stop it.
    AddOwnedTween(m_fade);
}

bool CLayerSystem::IsFadeRunning() {
    if (m_transitionRunning && m_transitionRunning()) return true;
    return m_fade != 0 && CTweenRegistry::GetInstance().IsAlive(m_fade);
}

void CLayerSystem::FinishFade() {
    if (m_finishTransition) m_finishTransition();
    if (m_fade != 0) CTweenRegistry::GetInstance().Finish(m_fade);
    m_fade = 0;
}

bool CLayerSystem::IsRecordedTag(const CScriptBlock& block) {
    // Kept beside Record: a tag that starts recording here must be added, or its saves lose it.
    static const std::set<std::string> kRecorded = {
        "lyc",        "lyprop",        "lyedit",       "anime",       "lytween",   "video",
        "setonclick", "setonrollover", "setonrollout", "setondragin", "setondrag", "setondragout",
        "delonclick", "delonrollover", "delonrollout", "delondragin", "delondrag", "delondragout"};
    // Only tag blocks qualify; a block of another type with the same command text is refused.
    return block.type == ScriptBlockType::Tag && kRecorded.count(block.command) != 0;
}

void CLayerSystem::Record(const std::string& id, const CScriptBlock& block, RecordRule rule) {
    assert(IsRecordedTag(block));
    if (m_replaying) return;
    std::vector<CScriptBlock>& list = m_records[id];
    if (rule == RECORD_REPLACE) {
        list.assign(1, block);
        return;
    }
    // MERGE folds the parameters into the newest block with the same command, overwriting shared
    // keys: lyprop{x=1} merged with lyprop{x=3, y=2} gives lyprop{x=3, y=2}. With no such block it
    // falls through and appends.
    if (rule == RECORD_MERGE) {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (it->command != block.command) continue;
            for (const auto& [key, value] : block.parameters)
                it->parameters[key] = value;
            return;
        }
    }
    list.push_back(block);
}

std::shared_ptr<IDisplayObject> CLayerSystem::FindMessageLayer(const std::string& name) const {
    return m_messageLayers ? m_messageLayers(name) : nullptr;
}

void CLayerSystem::AttachMessageLayerTween(const std::string& name, CTweenRegistry::Handle handle) {
    if (handle != 0) m_messageTweens[name].insert(handle);
}

void CLayerSystem::FinishMessageLayerTweens(const std::string& name) {
    auto it = m_messageTweens.find(name);
    if (it == m_messageTweens.end()) return;
    // The handles are moved out and the entry erased before any Finish runs, so a finished tween
    // that touches this name cannot change the set being walked.
    std::set<CTweenRegistry::Handle> handles;
    handles.swap(it->second);
    m_messageTweens.erase(it);
    for (CTweenRegistry::Handle handle : handles)
        CTweenRegistry::GetInstance().Finish(handle);
}

void CLayerSystem::OpenTweenSet() {
    if (!m_tweenSet) m_tweenSet = std::make_shared<CTweenQueue>();
}

void CLayerSystem::CloseTweenSet() {
    // The queue and ids are taken out first, so the open-block state is cleared even when nothing
    // gets registered; a missing or empty queue registers nothing.
    std::shared_ptr<CTweenQueue> queue = std::move(m_tweenSet);
    std::set<std::string> ids;
    ids.swap(m_tweenSetIds);
    if (!queue || queue->IsEmpty()) return;
    CTweenRegistry::Handle handle = CTweenRegistry::GetInstance().Register(queue);
    // Every named id gets the same handle, so those layers share one queue.
    for (const std::string& id : ids)
        AttachTween(id, handle);
}

void CLayerSystem::AttachTween(const std::string& id, CTweenRegistry::Handle handle) {
    // A leading '~' names a message layer by the rest of the id. Any other id, "!" included, goes
    // through FindLayer, and an id that finds no node leaves the tween registered but attached
    // nowhere.
    if (!id.empty() && id[0] == '~') {
        AttachMessageLayerTween(id.substr(1), handle);
        return;
    }
    if (std::shared_ptr<CVelmoraLayer> node = FindLayer(id)) node->AddTween(handle);
}

} // namespace velmora
