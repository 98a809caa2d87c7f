// The sound card through SDL2's audio: one device opened once for the whole run, 44.1 kHz 16-bit
// stereo (SDL converts when the hardware wants otherwise), whose callback runs the engine's mixer on
// SDL's audio thread. While nothing plays that thread would still wake every period only to write
// silence (0.2-0.3 % of a core in an idle game); it is held asleep on the device's lock instead.
// Leaves out: device choice (the system default is used), capture, hot-plug.
#pragma once

#include "SOUND/IAudioDevice.h"

namespace velmora {

class CSdlAudioDevice : public IAudioDevice {
public:
    // 512 frames is 11.6 ms: with SDL's own period queued behind it, a new sound reaches the speaker
    // within about 25 ms, while a 60 fps frame never has to hand anything to the device itself.
    static constexpr uint16_t kPeriodFrames = 512;

    ~CSdlAudioDevice() override { Close(); }
    [[nodiscard]] bool Open(CMixer& mixer, std::string& error) override;
    void Close() override;
    std::string GetName() const override;
    void EndOpeningThread() override;
    // Holds SDL's audio thread while no voice plays and lets it go once one does.
    void Pump(uint32_t now) override;
    // Whether the audio thread is held (tests).
    bool IsHeld() const { return m_held; }
    uint32_t GetPeriodFrames() const override { return m_periodFrames; }

private:
    CMixer* m_mixer = nullptr;
    uint32_t m_device = 0;
    bool m_held = false; // the main thread holds the device's lock: the audio thread sleeps on it
    uint32_t m_periodFrames = 0;
    bool m_subsystemStarted = false;
    std::string m_driver;
};

} // namespace velmora
