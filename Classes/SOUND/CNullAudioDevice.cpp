#include "SOUND/CNullAudioDevice.h"

#include <algorithm>
#include <cstring>

#include "FILE/CFile.h"
#include "SOUND/CMixer.h"

namespace velmora {

namespace {

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A canonical 44-byte header for 16-bit stereo PCM at the mixer's rate.
void WaveHeader(uint8_t header[44], uint64_t frames) {
    const uint32_t blockAlign = CMixer::kChannels * 2;
    const uint32_t dataBytes =
        static_cast<uint32_t>(std::min<uint64_t>(frames * blockAlign, 0xFFFFFFFFu - 36));
    std::memcpy(header, "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0", 24);
    PutU32(header + 4, 36 + dataBytes);
    PutU32(header + 24, CMixer::kRate);
    PutU32(header + 28, CMixer::kRate * blockAlign);
    header[32] = static_cast<uint8_t>(blockAlign);
    header[33] = 0;
    header[34] = 16;
    header[35] = 0;
    std::memcpy(header + 36, "data", 4);
    PutU32(header + 40, dataBytes);
}

} // namespace

CNullAudioDevice::CNullAudioDevice(bool fixedStep, std::string dumpPath)
    : m_fixedStep(fixedStep), m_dumpPath(std::move(dumpPath)) {}

bool CNullAudioDevice::Open(CMixer& mixer, std::string& error) {
    Close();
    if (!m_dumpPath.empty()) {
        if (CreateFileWithDirectories(m_dumpPath, &m_dump)) {
            error = m_dumpPath + ": the sound dump cannot be written";
            return true;
        }
        uint8_t header[44];
        WaveHeader(header, 0);
        std::fwrite(header, 1, sizeof header, m_dump);
    }
    m_mixer = &mixer;
    return false;
}

void CNullAudioDevice::Close() {
    if (m_dump) {
        // The sizes are known only now.
        uint8_t header[44];
        WaveHeader(header, m_dumpFrames);
        std::fseek(m_dump, 0, SEEK_SET);
        std::fwrite(header, 1, sizeof header, m_dump);
        std::fclose(m_dump);
        m_dump = nullptr;
    }
    m_mixer = nullptr;
}

void CNullAudioDevice::Advance(size_t frames) {
    if (!m_mixer || frames == 0) return;
    // Frames of the wall clock vary by a few samples: the buffer only ever grows.
    const size_t samples = frames * CMixer::kChannels;
    if (m_buffer.size() < samples) m_buffer.resize(samples);
    m_mixer->Mix(m_buffer.data(), frames);
    if (!m_dump) return;
    // The file is little-endian; so is every machine this runs on, but say so where it matters.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the dump writes samples as they lie in memory");
    std::fwrite(m_buffer.data(), sizeof(int16_t), samples, m_dump);
    m_dumpFrames += frames;
}

void CNullAudioDevice::Pump(uint32_t now) {
    if (m_fixedStep) {
        // Frame n ends at n/60 s: 735 frames each at 44.1 kHz, and exact for any rate over a second.
        const uint64_t before = m_pumps * CMixer::kRate / 60;
        ++m_pumps;
        Advance(static_cast<size_t>(m_pumps * CMixer::kRate / 60 - before));
        return;
    }
    if (!m_clockStarted) {
        m_clockStarted = true;
        m_lastNow = now;
        return;
    }
    // A long stall (a debugger, a suspended laptop) is not made up for in one go.
    m_elapsedMs += std::min<uint32_t>(now - m_lastNow, 1000);
    m_lastNow = now;
    const uint64_t target = m_elapsedMs * CMixer::kRate / 1000;
    Advance(static_cast<size_t>(target - m_mixedFrames));
    m_mixedFrames = target;
}

} // namespace velmora
