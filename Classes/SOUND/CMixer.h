// The engine's own mixer: every sound player is one voice with its own buffer, play cursor and gain,
// mixed into 44.1 kHz 16-bit stereo. Mix runs on whatever thread the output device pulls from (SDL's
// audio thread, or the main thread for the silent and dump devices); everything else is called on
// the main thread. A voice only plays what the main thread has already put into its buffer, so a
// slow frame never makes the device wait for decoding.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora {

class CMixer {
public:
    static constexpr uint32_t kRate = 44100;
    static constexpr uint32_t kChannels = 2;
    // Gain changes glide over one frame of a 60 fps game, so a fade steps without clicks.
    static constexpr uint32_t kGainRampFrames = kRate / 60;

    struct Format {
        uint32_t rate = 0;
        uint16_t channels = 0; // 1 or 2
        uint16_t bits = 0;     // 8 (unsigned) or 16 (signed)
        uint32_t BlockAlign() const { return channels * (bits / 8u); }
    };

    CMixer();
    ~CMixer();
    CMixer(const CMixer&) = delete;
    CMixer& operator=(const CMixer&) = delete;

    // A stopped voice with a zeroed buffer of `bytes` bytes; 0 when the format cannot be played. A
    // streamed voice's buffer is refilled while it plays, and only it can run dry (an underrun).
    int32_t CreateVoice(const Format& format, size_t bytes, bool streamed);
    void DestroyVoice(int32_t voice);
    // Copies into the voice's buffer at `offset`; `framesQueued` more sample frames count as
    // delivered for the underrun check.
    void WriteVoice(int32_t voice, size_t offset, const void* data, size_t bytes, uint64_t framesQueued);
    // From the buffer's start; a looping voice wraps around, another stops at the buffer's end.
    void StartVoice(int32_t voice, bool loop);
    // Stops and sets the cursor back to the start.
    void StopVoice(int32_t voice);
    bool IsVoicePlaying(int32_t voice) const;
    // Whether any voice plays: when none does, Mix only writes silence.
    bool IsAnyVoicePlaying() const;
    // Voices that exist, playing or not (a movie's sound is one too).
    size_t GetVoiceCount() const;
    // The play cursor in bytes of the voice's buffer.
    size_t GetVoicePosition(int32_t voice) const;
    // Both at one moment: whether the voice plays, and where its cursor stands.
    bool GetVoiceCursor(int32_t voice, size_t& position) const;
    // Linear gain, 0 silent and 1 unchanged; a playing voice glides to it.
    void SetVoiceGain(int32_t voice, float gain);

    // Mixes `frames` stereo frames into `out` (interleaved, signed 16 bit).
    void Mix(int16_t* out, size_t frames);

    // Sample frames a streamed voice played that had not been queued yet (what a device would
    // have heard as a stutter); 0 unless the main thread fell behind a whole half-buffer.
    uint64_t GetUnderrunFrames() const;

private:
    struct CVoice;
    void MixVoice(CVoice& voice, float* accumulator, size_t frames);
    // The voice of that number, or null; call with the lock held.
    CVoice* Find(int32_t voice) const;

    mutable std::mutex m_lock;
    std::map<int32_t, std::unique_ptr<CVoice>> m_voices;
    int32_t m_nextVoice = 1;
    std::vector<float> m_accumulator;
    uint64_t m_underrunFrames = 0;
};

} // namespace velmora
