// A movie's sound as one more voice of the engine's mixer: the player (GRAPHICS) and the mixer
// (SOUND) sit side by side, so the application joins them here.
#pragma once

#include "GRAPHICS/CVideoPlayer.h"
#include "SOUND/CMixerStream.h"

namespace velmora {

class CMovieSound : public IMovieAudioOut {
public:
    // `mixer` must outlive the object.
    explicit CMovieSound(CMixer& mixer) : m_stream(mixer) {}
    bool Start() override { return m_stream.Start(); }
    void Stop() override { m_stream.Stop(); }
    size_t GetFreeFrames() override { return m_stream.GetFreeFrames(); }
    void Write(const int16_t* samples, size_t frames) override { m_stream.Write(samples, frames); }
    uint64_t GetPlayedFrames() override { return m_stream.GetPlayedFrames(); }

private:
    CMixerStream m_stream;
};

} // namespace velmora
