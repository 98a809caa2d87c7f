// A voice that is fed while it plays, for sound made elsewhere as time goes (a movie's): a looping
// ring of 44.1 kHz stereo 16-bit frames that Write fills ahead of the play cursor. Main thread only;
// the mixer's thread just plays the ring.
#pragma once

#include <cstdint>
#include <vector>

#include "SOUND/CMixer.h"

namespace velmora {

class CMixerStream {
public:
    explicit CMixerStream(CMixer& mixer) : m_mixer(mixer) {}
    ~CMixerStream() { Stop(); }
    CMixerStream(const CMixerStream&) = delete;
    CMixerStream& operator=(const CMixerStream&) = delete;

    // Makes a silent ring of `frames` sample frames, which plays from the first Write on. True when
    // the mixer refuses it.
    [[nodiscard]] bool Start(size_t frames = CMixer::kRate / 2);
    void Stop();
    bool IsStarted() const { return m_voice != 0; }
    // Room ahead of the cursor, in sample frames.
    size_t GetFreeFrames();
    // Appends interleaved stereo frames (at most GetFreeFrames are kept). What was written runs
    // out into silence, never into the ring's older sound.
    void Write(const int16_t* samples, size_t frames);
    // Sample frames played since Start (counted from the cursor's movement).
    uint64_t GetPlayedFrames();
    uint64_t GetWrittenFrames() const { return m_written; }

private:
    void Advance();
    void Put(uint64_t at, const int16_t* samples, size_t frames, bool counted);

    CMixer& m_mixer;
    int32_t m_voice = 0;
    bool m_playing = false;
    size_t m_ring = 0;     // frames
    size_t m_cursor = 0;   // the cursor's frame when last read
    uint64_t m_played = 0; // frames, never wrapped
    uint64_t m_written = 0;
    std::vector<int16_t> m_silence;
};

} // namespace velmora
