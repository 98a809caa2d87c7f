/*
 * Keeps the voices in a map under one mutex and sums the playing ones into a float accumulator,
 * which `Mix` rounds and clamps to 16-bit stereo. Each voice reads its buffer with a 32.32
 * fixed-point cursor, moved by a step of source rate over 44100, and interpolates between frames
 * when the step is not one. Main-thread calls create, fill, start, stop and ramp voices while
 * `Mix` runs on the device thread. For streamed voices, `MixVoice` also counts frames consumed
 * against frames queued to total the underruns.
 */
#include "SOUND/CMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora {

// Shared by the main thread and `Mix`; after a voice enters the map, it is read or changed only
// with `m_lock` held.
struct CMixer::CVoice {
    Format format;
    bool streamed = false;
    std::vector<uint8_t> buffer;
    size_t frames = 0; // whole sample frames in the buffer
    bool playing = false;
    bool loop = false;
    // The frame index is in the high 32 bits and the fraction in the low; 2.5 frames is
    // (2<<32)|(1<<31).
    uint64_t position = 0; // 32.32 fixed point, in frames of the buffer
    // A 22050 Hz source gives (22050<<32)/44100 = 1<<31, half a source frame per output frame; a
    // 44100 Hz source gives exactly kOne.
    uint64_t step = 0;     // source frames per output frame, 32.32
    uint64_t consumed = 0; // 32.32, never wrapped: what the underrun check compares
    uint64_t framesQueued = 0;
    // The shortfall already added to `m_underrunFrames`, so each missing frame is counted once.
    uint64_t underrunReported = 0;
    float gain = 1.0f, target = 1.0f, gainStep = 0.0f;
    uint32_t rampLeft = 0;
};

namespace {

constexpr uint64_t kOne = uint64_t(1) << 32;

template <int Bits> float SampleAt(const uint8_t* p) {
    // 8-bit samples are unsigned around 128, scaled to the 16-bit range: 0x80 gives 0, and 0xFF
    // gives 127*256 = 32512. 16-bit samples are read as little-endian signed.
    if (Bits == 8) return static_cast<float>((static_cast<int>(p[0]) - 128) * 256);
    return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)));
}

template <int Bits, int Channels>
void FrameAt(const uint8_t* buffer, size_t frame, float& left, float& right) {
    const uint8_t* p = buffer + frame * Channels * (Bits / 8);
    left = SampleAt<Bits>(p);
    right = Channels == 2 ? SampleAt<Bits>(p + Bits / 8) : left;
}

// One voice's frames added into `acc`; false once a voice that does not loop ran off its end.
template <int Bits, int Channels>
void MixFrames(CMixer::Format, const uint8_t* buffer, size_t frames, bool loop, bool& playing,
               uint64_t& position, uint64_t step, float& gain, float target, float gainStep,
               uint32_t& rampLeft, float* acc, size_t count) {
    const uint64_t end = static_cast<uint64_t>(frames) << 32;
    for (size_t i = 0; i < count; ++i) {
        if (position >= end) {
            if (!loop || frames == 0) {
                playing = false;
                return;
            }
            // Modulo rather than subtracting `end` keeps even a step longer than the whole buffer
            // inside it; `frames == 0` returned above, so `end` is nonzero here.
            position %= end;
        }
        const size_t frame = static_cast<size_t>(position >> 32);
        float left, right;
        FrameAt<Bits, Channels>(buffer, frame, left, right);
        const uint32_t fraction = static_cast<uint32_t>(position);
        if (step != kOne && fraction != 0) {
            // Linear interpolation towards the next frame (the first again in a loop).
            size_t next = frame + 1 < frames ? frame + 1 : (loop ? 0 : frame);
            float nextLeft, nextRight;
            FrameAt<Bits, Channels>(buffer, next, nextLeft, nextRight);
            const float t = static_cast<float>(fraction) * (1.0f / 4294967296.0f);
            left += (nextLeft - left) * t;
            right += (nextRight - right) * t;
        }
        if (rampLeft) {
            gain += gainStep;
            // Setting `gain` to `target` on the last step drops the float error summed over the
            // ramp.
            if (--rampLeft == 0) gain = target;
        }
        acc[2 * i] += left * gain;
        acc[2 * i + 1] += right * gain;
        position += step;
    }
}

} // namespace

CMixer::CMixer() = default;

CMixer::CVoice* CMixer::Find(int32_t voice) const {
    auto it = m_voices.find(voice);
    return it == m_voices.end() ? nullptr : it->second.get();
}
CMixer::~CMixer() = default;

int32_t CMixer::CreateVoice(const Format& format, size_t bytes, bool streamed) {
    if ((format.channels != 1 && format.channels != 2) || (format.bits != 8 && format.bits != 16) ||
        format.rate == 0)
        return 0;
    auto voice = std::make_unique<CVoice>();
    voice->format = format;
    voice->streamed = streamed;
    // Silence is 0x80 for unsigned 8-bit and 0 for signed 16-bit, so a buffer not yet written
    // plays quiet.
    voice->buffer.assign(bytes, format.bits == 8 ? 0x80 : 0);
    // A trailing partial frame is ignored: 10 bytes of 16-bit stereo (4-byte frames) give 2
    // frames.
    voice->frames = bytes / format.BlockAlign();
    voice->step = (static_cast<uint64_t>(format.rate) << 32) / kRate;
    std::lock_guard<std::mutex> guard(m_lock);
    // Ids count up from 1, leaving 0 to mean failure.
    int32_t id = m_nextVoice++;
    m_voices.emplace(id, std::move(voice));
    return id;
}

void CMixer::DestroyVoice(int32_t voice) {
    // Declared before the guard: locals are destroyed in reverse order, so the voice dies after
    // the guard unlocks.
    std::unique_ptr<CVoice> gone;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_voices.find(voice);
    if (it == m_voices.end()) return;
    gone = std::move(it->second); // freed after the lock is let go
    m_voices.erase(it);
}

void CMixer::WriteVoice(int32_t voice, size_t offset, const void* data, size_t bytes, uint64_t framesQueued) {
    std::lock_guard<std::mutex> guard(m_lock);
    CVoice* found = Find(voice);
    if (!found) return;
    CVoice& v = *found;
    // An offset past the end drops the write; a write running past the end is cut to fit.
    if (offset > v.buffer.size()) return;
    std::memcpy(v.buffer.data() + offset, data, std::min(bytes, v.buffer.size() - offset));
    v.framesQueued += framesQueued;
}

void CMixer::StartVoice(int32_t voice, bool loop) {
    std::lock_guard<std::mutex> guard(m_lock);
    CVoice* found = Find(voice);
    if (!found) return;
    CVoice& v = *found;
    v.playing = true;
    v.loop = loop;
    v.position = 0;
}

void CMixer::StopVoice(int32_t voice) {
    std::lock_guard<std::mutex> guard(m_lock);
    CVoice* found = Find(voice);
    if (!found) return;
    CVoice& v = *found;
    v.playing = false;
    v.position = 0;
    v.consumed = 0;
    v.framesQueued = 0;
    v.underrunReported = 0;
}

size_t CMixer::GetVoiceCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_voices.size();
}

bool CMixer::IsVoicePlaying(int32_t voice) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const CVoice* v = Find(voice);
    return v && v->playing;
}

bool CMixer::IsAnyVoicePlaying() const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& entry : m_voices)
        if (entry.second->playing) return true;
    return false;
}

bool CMixer::GetVoiceCursor(int32_t voice, size_t& position) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const CVoice* v = Find(voice);
    position =
        v ? static_cast<size_t>(std::min<uint64_t>(v->position >> 32, v->frames)) * v->format.BlockAlign()
          : 0;
    return v && v->playing;
}

size_t CMixer::GetVoicePosition(int32_t voice) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const CVoice* found = Find(voice);
    if (!found) return 0;
    const CVoice& v = *found;
    return static_cast<size_t>(std::min<uint64_t>(v.position >> 32, v.frames)) * v.format.BlockAlign();
}

void CMixer::SetVoiceGain(int32_t voice, float gain) {
    std::lock_guard<std::mutex> guard(m_lock);
    CVoice* found = Find(voice);
    if (!found) return;
    CVoice& v = *found;
    v.target = gain;
    // A stopped voice takes the gain at once. A playing one ramps over kGainRampFrames = 735
    // frames, so going from 1 to 0 steps by -1/735 per frame.
    if (!v.playing) {
        v.gain = gain;
        v.rampLeft = 0;
        return;
    }
    v.rampLeft = kGainRampFrames;
    v.gainStep = (gain - v.gain) / static_cast<float>(kGainRampFrames);
}

uint64_t CMixer::GetUnderrunFrames() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_underrunFrames;
}

void CMixer::MixVoice(CVoice& v, float* acc, size_t frames) {
    const uint64_t before = v.position;
    auto run = [&](auto mix) {
        mix(v.format, v.buffer.data(), v.frames, v.loop, v.playing, v.position, v.step, v.gain, v.target,
            v.gainStep, v.rampLeft, acc, frames);
    };
    if (v.format.bits == 8)
        v.format.channels == 1 ? run(MixFrames<8, 1>) : run(MixFrames<8, 2>);
    else
        v.format.channels == 1 ? run(MixFrames<16, 1>) : run(MixFrames<16, 2>);
    if (!v.streamed) return;
    // The cursor may have wrapped: count what it moved through, not where it stands.
    const uint64_t end = static_cast<uint64_t>(v.frames) << 32;
    // In a 100-frame buffer, a cursor that went from 98 to 3 moved 100 - 98 + 3 = 5 frames (in
    // 32.32 units).
    v.consumed += v.position >= before ? v.position - before : end - before + v.position;
    const uint64_t played = v.consumed >> 32;
    // Only the growth of the shortfall is added: with 1000 queued, 1200 played and 150 already
    // reported, it adds 50 and records 200.
    if (played > v.framesQueued && played - v.framesQueued > v.underrunReported) {
        m_underrunFrames += played - v.framesQueued - v.underrunReported;
        v.underrunReported = played - v.framesQueued;
    }
}

void CMixer::Mix(int16_t* out, size_t frames) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Most of a game's time nothing sounds: the device still asks for every buffer, and silence
    // need not be summed and rounded sample by sample.
    bool silent = true;
    for (auto& entry : m_voices)
        silent = silent && !entry.second->playing;
    if (silent) {
        std::fill(out, out + frames * kChannels, int16_t{0});
        return;
    }
    // `assign` keeps the accumulator's storage from call to call. The sums stay in float, so
    // voices may add past the 16-bit range before the clamp.
    m_accumulator.assign(frames * kChannels, 0.0f);
    for (auto& entry : m_voices)
        if (entry.second->playing) MixVoice(*entry.second, m_accumulator.data(), frames);
    for (size_t i = 0; i < frames * kChannels; ++i) {
        // `nearbyint` rounds in the current rounding mode (to nearest by default); the clamp then
        // saturates a loud sum rather than letting the cast wrap it.
        float s = std::nearbyint(m_accumulator[i]);
        out[i] = static_cast<int16_t>(std::clamp(s, -32768.0f, 32767.0f));
    }
}

} // namespace velmora
