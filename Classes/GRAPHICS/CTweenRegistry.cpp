#include "GRAPHICS/CTweenRegistry.h"

#include <vector>

namespace velmora {

CTweenRegistry& CTweenRegistry::GetInstance() {
    static CTweenRegistry registry;
    return registry;
}

void UpdateAllTweens(uint32_t now) {
    CTweenRegistry::GetInstance().UpdateAll(now);
}

CTweenRegistry::Handle CTweenRegistry::Register(std::shared_ptr<ITween> tween) {
    if (!tween) return 0;
    Handle handle = m_next++;
    if (m_next == 0) m_next = 1;
    (m_updating ? m_added : m_tweens)[handle] = std::move(tween);
    return handle;
}

std::shared_ptr<ITween> CTweenRegistry::Find(Handle handle) const {
    auto it = m_tweens.find(handle);
    if (it != m_tweens.end()) return it->second;
    it = m_added.find(handle);
    return it != m_added.end() ? it->second : nullptr;
}

bool CTweenRegistry::IsAlive(Handle handle) const {
    return handle != 0 && Find(handle) != nullptr;
}

void CTweenRegistry::Stop(Handle handle) {
    if (std::shared_ptr<ITween> tween = Find(handle)) tween->Stop();
}

void CTweenRegistry::Finish(Handle handle) {
    if (std::shared_ptr<ITween> tween = Find(handle)) tween->Finish();
}

void CTweenRegistry::UpdateAll(uint32_t now) {
    if (m_updating) return; // a completion must not start a nested pass
    m_updating = true;
    // Completions may register, stop, finish or clear tweens while the pass runs: registrations wait
    // in m_added, stopping and finishing leave the map as it is, and a Clear empties it, which ends the
    // pass (the tweens it dropped are not updated). The tween being updated is kept alive through it.
    std::vector<Handle> finished;
    const uint64_t clears = m_clears;
    for (auto it = m_tweens.begin(); it != m_tweens.end(); ++it) {
        // Read before the update: a Clear inside it frees the node.
        const Handle handle = it->first;
        const std::shared_ptr<ITween> tween = it->second;
        if (tween->Update(now)) finished.push_back(handle);
        if (m_clears != clears) break;
    }
    for (Handle handle : finished)
        m_tweens.erase(handle);
    m_tweens.merge(m_added);
    m_added.clear();
    m_updating = false;
}

void CTweenRegistry::Clear() {
    // Moved out first: destroying a tween may run code that asks this registry about handles.
    ++m_clears;
    auto tweens = std::move(m_tweens);
    auto added = std::move(m_added);
    m_tweens.clear();
    m_added.clear();
}

} // namespace velmora
