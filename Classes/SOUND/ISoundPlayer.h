// Sound output: a player plays one decoded sound, streamed through two halves of a buffer or loaded
// whole. Convention: functions returning bool return true on failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "SOUND/ISound.h"

namespace velmora {

// Player states.
enum SoundState : int32_t { SOUND_STOPPED = 0, SOUND_PLAYING_ONCE = 1, SOUND_PLAYING_LOOPED = 2 };

// The volume law. Volumes are thousandths of full scale; the output level is set in hundredths of a
// decibel, 20·log10(v/1000)·100 truncated toward zero (500 → -602), from 0 at full scale down to
// -10000, which is silence.
int32_t VolumeToHundredthsOfDecibel(int32_t volume);
// The linear gain of a level in hundredths of a decibel; -10000 and below is exactly 0.
float HundredthsOfDecibelToGain(int32_t level);

class ISoundPlayer {
public:
    using FinishCallback = std::function<void()>;
    static constexpr uint32_t kDefaultHalfMilliseconds = 5000;

    virtual ~ISoundPlayer() = default;
    // Prepares a buffer for `sound`: the whole stream when `whole`, else two halves of 5 s.
    [[nodiscard]] bool Create(ISoundPtr sound, bool whole) {
        return Create(std::move(sound), whole, kDefaultHalfMilliseconds);
    }
    virtual void Release() = 0;
    // The streaming step: refills a half the cursor has left, notices the end. Main thread, once a
    // frame; the finish callback runs from here.
    virtual void Update() = 0;
    // Milliseconds of the sound's own time until Update has something to do (a half to refill, an
    // end to notice), reckoned from the mixer's play cursor; kNoUpdateDue when nothing ever will
    // (stopped, or looping from one buffer); 0 when unsure, the default.
    virtual uint32_t GetTimeToUpdate() const { return 0; }
    static constexpr uint32_t kNoUpdateDue = 0xFFFFFFFFu;
    [[nodiscard]] virtual bool Play(bool loop) = 0;
    virtual void Stop() = 0;
    virtual int32_t GetState() const = 0;
    virtual int32_t GetVolume() const = 0;
    virtual FinishCallback GetFinishCallback() const = 0;
    virtual void SetVolume(int32_t volume) = 0;
    virtual void SetFinishCallback(FinishCallback callback) = 0;
    virtual void ClearFinishCallback() = 0;
    [[nodiscard]] virtual bool Create(ISoundPtr sound, bool whole, uint32_t halfMilliseconds) = 0;
};

class ISoundPlayerFactory {
public:
    virtual ~ISoundPlayerFactory() = default;
    virtual std::unique_ptr<ISoundPlayer> CreatePlayer() = 0;
};

} // namespace velmora
