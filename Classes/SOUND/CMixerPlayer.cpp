#include "SOUND/CMixerPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

// The sample rates a sound buffer can be made for.
constexpr uint32_t kMinRate = 100, kMaxRate = 200000;
// A sound loaded whole that decodes to more than this is refused rather than exhausting memory: a
// few hundred kilobytes of Vorbis can claim hours of sound.
constexpr uint64_t kMaxWholeBytes = uint64_t(512) << 20;

} // namespace

int32_t VolumeToHundredthsOfDecibel(int32_t volume) {
    if (volume >= 1000) return 0;
    if (volume <= 0) return -10000;
    // log10(v) - 3 rather than log10(v / 1000): exact for whole powers of ten (1 gives -6000).
    return static_cast<int32_t>((std::log10(static_cast<double>(volume)) - 3.0) * 20.0 * 100.0);
}

float HundredthsOfDecibelToGain(int32_t level) {
    if (level <= -10000) return 0.0f;
    return static_cast<float>(std::pow(10.0, level / 2000.0));
}

bool CMixerPlayer::Create(ISoundPtr sound, bool whole, uint32_t halfMilliseconds) {
    Release();
    if (!sound) return true;
    CMixer::Format format;
    format.rate = sound->GetSampleRate();
    format.channels = sound->GetChannels();
    format.bits = sound->GetBitsPerSample();
    if (format.rate < kMinRate || format.rate > kMaxRate || (format.channels != 1 && format.channels != 2) ||
        (format.bits != 8 && format.bits != 16))
        return true;
    const uint32_t blockAlign = format.BlockAlign();
    uint64_t half = static_cast<uint64_t>(halfMilliseconds) * format.rate * blockAlign / 1000;
    half -= half % blockAlign;
    if (half == 0) return true;

    m_sound = std::move(sound);
    m_format = format;
    m_whole = whole;
    m_halfSize = static_cast<size_t>(half);
    if (whole) {
        // Decoded here, once: the buffer holds what the stream really gives, however long its header
        // says it is.
        const uint64_t claimed = m_sound->GetDataSize();
        std::vector<uint8_t> pcm;
        const size_t chunk = 1 << 18;
        while (pcm.size() < claimed && pcm.size() < kMaxWholeBytes) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(chunk, claimed - pcm.size()));
            size_t at = pcm.size();
            pcm.resize(at + want);
            int64_t got = m_sound->Read(pcm.data() + at, want);
            pcm.resize(at + static_cast<size_t>(std::max<int64_t>(got, 0)));
            if (got < static_cast<int64_t>(want)) break;
        }
        pcm.resize(pcm.size() - pcm.size() % blockAlign);
        if (pcm.empty() || pcm.size() >= kMaxWholeBytes) {
            Release();
            return true;
        }
        m_bufferSize = pcm.size();
        m_voice = m_mixer.CreateVoice(format, m_bufferSize, false);
        if (m_voice) m_mixer.WriteVoice(m_voice, 0, pcm.data(), pcm.size(), 0);
    } else {
        m_bufferSize = 2 * m_halfSize;
        m_voice = m_mixer.CreateVoice(format, m_bufferSize, true);
    }
    if (!m_voice) {
        Release();
        return true;
    }
    m_mixer.SetVoiceGain(m_voice, HundredthsOfDecibelToGain(VolumeToHundredthsOfDecibel(m_volume)));
    return false;
}

void CMixerPlayer::Release() {
    if (m_voice) m_mixer.DestroyVoice(m_voice);
    m_voice = 0;
    m_sound.reset();
    m_state = SOUND_STOPPED;
    m_scratch.clear();
    m_scratch.shrink_to_fit();
}

int64_t CMixerPlayer::ReadArea(uint8_t* out, size_t bytes, bool loop) {
    size_t filled = 0;
    bool justRewound = false;
    while (filled < bytes) {
        int64_t got = m_sound->Read(out + filled, bytes - filled);
        if (got < 0) {
            if (filled == 0) return -1;
            break;
        }
        filled += static_cast<size_t>(got);
        if (filled >= bytes || !loop) break;
        // A sound that gives nothing even from its start has nothing to loop.
        if (got == 0 && justRewound) break;
        m_sound->Rewind();
        justRewound = true;
    }
    std::memset(out + filled, m_format.bits == 8 ? 0x80 : 0, bytes - filled);
    return static_cast<int64_t>(filled);
}

bool CMixerPlayer::Play(bool loop) {
    if (!m_voice) return true;
    if (m_state != SOUND_STOPPED) Stop();
    if (m_whole) {
        m_mixer.StartVoice(m_voice, loop);
    } else {
        m_sound->Rewind();
        m_scratch.resize(m_bufferSize);
        if (ReadArea(m_scratch.data(), m_bufferSize, loop) < 1) return true;
        m_mixer.WriteVoice(m_voice, 0, m_scratch.data(), m_bufferSize, m_bufferSize / m_format.BlockAlign());
        m_mixer.StartVoice(m_voice, true);
    }
    m_state = loop ? SOUND_PLAYING_LOOPED : SOUND_PLAYING_ONCE;
    m_nextHalf = 0;
    m_endCountdown = -1;
    return false;
}

void CMixerPlayer::Update() {
    if (m_state == SOUND_STOPPED || !m_voice) return;
    if (m_whole) {
        if (m_state == SOUND_PLAYING_ONCE && !m_mixer.IsVoicePlaying(m_voice)) Finish();
        return;
    }
    const bool inSecondHalf = m_mixer.GetVoicePosition(m_voice) >= m_halfSize;
    if (m_nextHalf == 0 ? !inSecondHalf : inSecondHalf) return;
    m_scratch.resize(m_halfSize);
    const int64_t got = ReadArea(m_scratch.data(), m_halfSize, m_state == SOUND_PLAYING_LOOPED);
    if (got < 0) {
        // The decoder lost its file (a broken "_b" part): nothing more will come.
        Finish();
        return;
    }
    m_mixer.WriteVoice(m_voice, m_nextHalf * m_halfSize, m_scratch.data(), m_halfSize,
                       m_halfSize / m_format.BlockAlign());
    m_nextHalf ^= 1;
    if (static_cast<size_t>(got) < m_halfSize && m_state == SOUND_PLAYING_ONCE) {
        m_endCountdown = m_endCountdown < 0 ? 2 : m_endCountdown - 1;
        if (m_endCountdown == 0) Finish();
    }
}

uint32_t CMixerPlayer::GetTimeToUpdate() const {
    if (m_state == SOUND_STOPPED || !m_voice) return kNoUpdateDue;
    if (m_whole && m_state == SOUND_PLAYING_LOOPED) return kNoUpdateDue;
    size_t position = 0;
    if (!m_mixer.GetVoiceCursor(m_voice, position)) return 0; // ended in the mixer: Update says so next
    // Update acts once the cursor leaves the half it refills next; a whole sound played once ends
    // at its buffer's end.
    size_t until = m_whole ? m_bufferSize : (m_nextHalf == 0 ? m_halfSize : m_bufferSize);
    if (!m_whole && m_nextHalf == 1 && position < m_halfSize) return 0; // behind already: now
    if (position >= until) return 0;
    const uint64_t frames = (until - position) / m_format.BlockAlign();
    return static_cast<uint32_t>(frames * 1000 / m_format.rate);
}

void CMixerPlayer::Finish() {
    Stop();
    // The callback may end this player (a script that plays the next sound on the same channel).
    FinishCallback callback = m_finish;
    if (callback) callback();
}

void CMixerPlayer::Stop() {
    m_state = SOUND_STOPPED;
    if (m_voice) m_mixer.StopVoice(m_voice);
}

void CMixerPlayer::SetVolume(int32_t volume) {
    m_volume = std::clamp(volume, 0, 1000);
    if (m_voice)
        m_mixer.SetVoiceGain(m_voice, HundredthsOfDecibelToGain(VolumeToHundredthsOfDecibel(volume)));
}

} // namespace velmora
