#include "SOUND/CMixerStream.h"

#include <algorithm>

namespace velmora {

namespace {
constexpr uint32_t kFrameBytes = CMixer::kChannels * 2;
// Silence laid after the written sound: more than a frame of a slow game, so that a late refill
// is heard as a short gap instead of the ring's sound from half a second ago.
constexpr size_t kSilenceFrames = CMixer::kRate / 10;
} // namespace

bool CMixerStream::Start(size_t frames) {
    Stop();
    CMixer::Format format;
    format.rate = CMixer::kRate;
    format.channels = CMixer::kChannels;
    format.bits = 16;
    m_voice = m_mixer.CreateVoice(format, frames * kFrameBytes, true);
    if (m_voice == 0) return true;
    m_ring = frames;
    m_cursor = 0;
    m_played = m_written = 0;
    m_playing = false;
    return false;
}

void CMixerStream::Stop() {
    if (m_voice) m_mixer.DestroyVoice(m_voice);
    m_voice = 0;
}

void CMixerStream::Advance() {
    if (!m_voice) return;
    const size_t cursor = m_mixer.GetVoicePosition(m_voice) / kFrameBytes;
    m_played += (cursor + m_ring - m_cursor) % m_ring;
    m_cursor = cursor;
    // The cursor overtook what was written: new sound goes where it is heard next.
    if (m_played > m_written) m_written = m_played;
}

size_t CMixerStream::GetFreeFrames() {
    Advance();
    if (!m_voice) return 0;
    const uint64_t queued = m_written - m_played;
    return queued + kSilenceFrames >= m_ring ? 0 : static_cast<size_t>(m_ring - kSilenceFrames - queued);
}

void CMixerStream::Put(uint64_t at, const int16_t* samples, size_t frames, bool counted) {
    while (frames > 0) {
        const size_t offset = static_cast<size_t>(at % m_ring);
        const size_t n = std::min(frames, m_ring - offset);
        m_mixer.WriteVoice(m_voice, offset * kFrameBytes, samples, n * kFrameBytes, counted ? n : 0);
        at += n;
        frames -= n;
        samples += n * CMixer::kChannels;
    }
}

void CMixerStream::Write(const int16_t* samples, size_t frames) {
    frames = std::min(frames, GetFreeFrames());
    if (!m_voice || frames == 0) return;
    Put(m_written, samples, frames, true);
    m_written += frames;
    if (m_silence.empty()) m_silence.assign(kSilenceFrames * CMixer::kChannels, 0);
    Put(m_written, m_silence.data(), kSilenceFrames, false);
    // The voice starts with its first sound, so the wait before it is not counted as an underrun.
    if (!m_playing) m_mixer.StartVoice(m_voice, true);
    m_playing = true;
}

uint64_t CMixerStream::GetPlayedFrames() {
    Advance();
    return m_played;
}

} // namespace velmora
