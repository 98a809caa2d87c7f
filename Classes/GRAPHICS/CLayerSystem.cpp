#include "GRAPHICS/CLayerSystem.h"

#include "GRAPHICS/CSurfaceManager.h"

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

void CLayerSystem::ResetRoot() {
    m_tweenSet.reset();
    m_tweenSetIds.clear();
    StopOwnTweens();
    m_records.clear();
    m_syncTween = 0;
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
    if (!m_drawn || m_drawnRevision != CDisplayObject::GetSceneRevision() || m_drawnMatrix != screen) return true;
    return HasNewAnimationFrame(*m_root);
}

std::shared_ptr<CVelmoraLayer> CLayerSystem::FindLayer(const std::string& id) {
    if (id == "!") return m_root;
    if (!IsValidLayerId(id)) return nullptr;
    return std::dynamic_pointer_cast<CVelmoraLayer>(m_root->FindChild(id));
}

void CLayerSystem::DeleteLayer(const std::string& id) {
    if (!IsValidLayerId(id)) return;
    if (!m_replaying) {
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

void CLayerSystem::Record(const std::string& id, const CScriptBlock& block, RecordRule rule) {
    if (m_replaying) return;
    std::vector<CScriptBlock>& list = m_records[id];
    if (rule == RECORD_REPLACE) {
        list.assign(1, block);
        return;
    }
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
    std::shared_ptr<CTweenQueue> queue = std::move(m_tweenSet);
    std::set<std::string> ids;
    ids.swap(m_tweenSetIds);
    if (!queue || queue->IsEmpty()) return;
    CTweenRegistry::Handle handle = CTweenRegistry::GetInstance().Register(queue);
    for (const std::string& id : ids)
        AttachTween(id, handle);
}

void CLayerSystem::AttachTween(const std::string& id, CTweenRegistry::Handle handle) {
    if (!id.empty() && id[0] == '~') {
        AttachMessageLayerTween(id.substr(1), handle);
        return;
    }
    if (std::shared_ptr<CVelmoraLayer> node = FindLayer(id)) node->AddTween(handle);
}

} // namespace velmora
