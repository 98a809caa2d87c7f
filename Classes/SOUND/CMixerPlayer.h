// A sound player that is one voice of the engine's mixer. It keeps the buffer model of a hardware
// sound buffer: a whole-loaded sound in one buffer, a streamed one in two halves that Update refills
// behind the play cursor, and an end countdown that stops a stream two refills after its data ran out.
#pragma once

#include <vector>

#include "SOUND/CMixer.h"
#include "SOUND/ISoundPlayer.h"

namespace velmora {

class CMixerPlayer : public ISoundPlayer {
public:
    explicit CMixerPlayer(CMixer& mixer) : m_mixer(mixer) {}
    ~CMixerPlayer() override { Release(); }

    using ISoundPlayer::Create;
    [[nodiscard]] bool Create(ISoundPtr sound, bool whole, uint32_t halfMilliseconds) override;
    void Release() override;
    void Update() override;
    uint32_t GetTimeToUpdate() const override;
    [[nodiscard]] bool Play(bool loop) override;
    void Stop() override;
    int32_t GetState() const override { return m_state; }
    int32_t GetVolume() const override { return m_volume; }
    FinishCallback GetFinishCallback() const override { return m_finish; }
    void SetVolume(int32_t volume) override;
    void SetFinishCallback(FinishCallback callback) override { m_finish = std::move(callback); }
    void ClearFinishCallback() override { m_finish = nullptr; }

private:
    // Reads `bytes` of the sound into `out`; with `loop`, a short read rewinds and reads on. The
    // count of sound bytes, the rest of `out` being silence; -1 when the sound reported nothing open.
    int64_t ReadArea(uint8_t* out, size_t bytes, bool loop);
    void Finish();

    CMixer& m_mixer;
    ISoundPtr m_sound;
    CMixer::Format m_format;
    int32_t m_voice = 0;
    size_t m_halfSize = 0;
    size_t m_bufferSize = 0;
    bool m_whole = false;
    int32_t m_state = SOUND_STOPPED;
    int32_t m_volume = 1000;
    FinishCallback m_finish;
    int m_nextHalf = 0;
    int m_endCountdown = -1; // -1 while the stream still has data
    std::vector<uint8_t> m_scratch;
};

class CMixerPlayerFactory : public ISoundPlayerFactory {
public:
    explicit CMixerPlayerFactory(CMixer& mixer) : m_mixer(mixer) {}
    std::unique_ptr<ISoundPlayer> CreatePlayer() override { return std::make_unique<CMixerPlayer>(m_mixer); }

private:
    CMixer& m_mixer;
};

} // namespace velmora
