// One kind of channel (the music, or the effects): sounds by integer handle (0 = none), each with its
// own volume under the manager's master volume.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "SOUND/ISoundPlayer.h"

namespace velmora {

class CSoundLoaders;

class CSoundManager {
public:
    // `whole`: every sound is decoded whole (effects) instead of streamed (music). Both references
    // must outlive the manager.
    CSoundManager(ISoundPlayerFactory& players, CSoundLoaders& loaders, bool whole)
        : m_players(players), m_loaders(loaders), m_whole(whole) {}

    // Starts `name` at `volume`; the new handle, or 0 when it cannot be loaded or played.
    int32_t Play(const std::string& name, bool loop, int32_t volume);
    // Ends the sound and frees its player.
    void Stop(int32_t handle);
    // The player's state (SoundState), 0 for an unknown handle.
    int32_t IsPlaying(int32_t handle) const;
    // The entry's own volume, -1 for an unknown handle.
    int32_t GetVolume(int32_t handle) const;
    void SetVolume(int32_t handle, int32_t volume);
    int32_t GetMasterVolume() const { return m_master; }
    void SetMasterVolume(int32_t volume);
    void SetFinishCallback(int32_t handle, ISoundPlayer::FinishCallback callback);
    ISoundPlayer::FinishCallback GetFinishCallback(int32_t handle) const;
    // Streams and notices ends; finish callbacks run from here.
    void Update();
    size_t GetCount() const { return m_entries.size(); }
    // The soonest of the players' GetTimeToUpdate (ISoundPlayer::kNoUpdateDue without any).
    uint32_t GetTimeToUpdate() const;

private:
    struct CEntry {
        std::shared_ptr<ISoundPlayer> player;
        ISoundPtr sound;
        int32_t volume = 1000;
    };
    int32_t Scaled(int32_t volume) const {
        return static_cast<int32_t>(static_cast<int64_t>(m_master) * volume / 1000);
    }

    ISoundPlayerFactory& m_players;
    CSoundLoaders& m_loaders;
    bool m_whole;
    int32_t m_nextHandle = 1;
    int32_t m_master = 1000;
    std::map<int32_t, CEntry> m_entries;
};

} // namespace velmora
