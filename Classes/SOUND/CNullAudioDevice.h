// The device without hardware: it pulls the mixer itself, once a frame, either exactly 1/60 s of
// samples per frame (the fixed clock of headless runs) or as much as the wall clock moved. What it
// mixed can be written to a WAVE file (16-bit stereo at the mixer's rate), so a test hears exactly
// what a player would have.
#pragma once

#include <cstdio>
#include <vector>

#include "SOUND/IAudioDevice.h"

namespace velmora {

class CNullAudioDevice : public IAudioDevice {
public:
    // `fixedStep`: one frame of samples per Pump; otherwise by the `now` milliseconds of Pump.
    CNullAudioDevice(bool fixedStep, std::string dumpPath);
    ~CNullAudioDevice() override { Close(); }

    [[nodiscard]] bool Open(CMixer& mixer, std::string& error) override;
    void Close() override;
    void Pump(uint32_t now) override;
    std::string GetName() const override { return m_dumpPath.empty() ? "silent" : "dump"; }

    // Mixes `frames` sample frames now (tests and benchmarks drive the mixer through this).
    void Advance(size_t frames);

private:
    bool m_fixedStep;
    std::string m_dumpPath;
    CMixer* m_mixer = nullptr;
    std::FILE* m_dump = nullptr;
    uint64_t m_dumpFrames = 0;
    uint64_t m_pumps = 0;
    bool m_clockStarted = false;
    uint32_t m_lastNow = 0;
    uint64_t m_elapsedMs = 0, m_mixedFrames = 0;
    std::vector<int16_t> m_buffer;
};

} // namespace velmora
