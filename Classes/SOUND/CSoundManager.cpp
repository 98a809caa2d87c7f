/*
 * Keeps each sound as an entry in the handle map, holding its player, the decoded sound beside it,
 * and the volume asked for it; the player is given that volume scaled by the master volume. Play
 * first drops entries whose players have stopped, so the handle of a finished sound becomes
 * unknown at the next Play. Update drives every player, and through them the finish callbacks.
 */
#include "SOUND/CSoundManager.h"

#include <algorithm>
#include <vector>

#include "SOUND/CSoundLoaders.h"

namespace velmora {

int32_t CSoundManager::Play(const std::string& name, bool loop, int32_t volume) {
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->second.player->GetState() == SOUND_STOPPED ? m_entries.erase(it) : std::next(it);

    CEntry entry;
    // LoadByName returns true on failure; no handle is used up then.
    if (m_loaders.LoadByName(entry.sound, name)) return 0;
    entry.player = m_players.CreatePlayer();
    entry.volume = volume;
    if (!entry.player || entry.player->Create(entry.sound, m_whole)) return 0;
    // Master 500 and volume 800 give 500 * 800 / 1000 = 400; the product is taken in 64 bits so
    // large values do not overflow.
    entry.player->SetVolume(Scaled(volume));
    if (entry.player->Play(loop)) return 0;
    // Past two billion sounds the handles start again at 1, never at 0 (no sound).
    if (m_nextHandle <= 0) m_nextHandle = 1;
    const int32_t handle = m_nextHandle++;
    m_entries[handle] = std::move(entry);
    return handle;
}

void CSoundManager::Stop(int32_t handle) {
    // Releases the manager's hold on the player and the sound; an unknown handle does nothing.
    m_entries.erase(handle);
}

int32_t CSoundManager::IsPlaying(int32_t handle) const {
    auto it = m_entries.find(handle);
    return it == m_entries.end() ? 0 : it->second.player->GetState();
}

int32_t CSoundManager::GetVolume(int32_t handle) const {
    auto it = m_entries.find(handle);
    return it == m_entries.end() ? -1 : it->second.volume;
}

void CSoundManager::SetVolume(int32_t handle, int32_t volume) {
    auto it = m_entries.find(handle);
    if (it == m_entries.end()) return;
    it->second.volume = volume;
    it->second.player->SetVolume(Scaled(volume));
}

void CSoundManager::SetMasterVolume(int32_t volume) {
    m_master = volume;
    for (auto& [handle, entry] : m_entries)
        entry.player->SetVolume(Scaled(entry.volume));
}

void CSoundManager::SetFinishCallback(int32_t handle, ISoundPlayer::FinishCallback callback) {
    auto it = m_entries.find(handle);
    if (it != m_entries.end()) it->second.player->SetFinishCallback(std::move(callback));
}

ISoundPlayer::FinishCallback CSoundManager::GetFinishCallback(int32_t handle) const {
    auto it = m_entries.find(handle);
    return it == m_entries.end() ? nullptr : it->second.player->GetFinishCallback();
}

uint32_t CSoundManager::GetTimeToUpdate() const {
    // With no entries the result stays kNoUpdateDue.
    uint32_t soonest = ISoundPlayer::kNoUpdateDue;
    for (const auto& [handle, entry] : m_entries)
        soonest = std::min(soonest, entry.player->GetTimeToUpdate());
    return soonest;
}

void CSoundManager::Update() {
    // A finish callback may start or stop sounds here: hold every player until the round is done.
    std::vector<std::shared_ptr<ISoundPlayer>> players;
    players.reserve(m_entries.size());
    for (auto& [handle, entry] : m_entries)
        players.push_back(entry.player);
    // A player whose entry an earlier callback erased still gets this Update, because the copy
    // keeps it alive.
    for (auto& player : players)
        player->Update();
}

} // namespace velmora
