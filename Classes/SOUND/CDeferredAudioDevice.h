// The sound card opened beside the start instead of before it. Finding and opening a device can
// take from a few to a hundred milliseconds (sound servers tried in turn, ALSA's configuration,
// threads SDL joins when a back end fails) and nothing on screen needs it: the game starts drawing
// meanwhile. Until the device is open nothing pulls the mixer, so a sound started early begins when
// the speaker can play it, as it did when the start waited. When no device opens, the silent device
// on the wall clock takes over from then on and the reason is handed out once by TakeFailures.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SOUND/IAudioDevice.h"

namespace velmora {

class CDeferredAudioDevice : public IAudioDevice {
public:
    // `device` is opened on a thread of its own; `fallback` takes over when it fails.
    CDeferredAudioDevice(std::unique_ptr<IAudioDevice> device, std::unique_ptr<IAudioDevice> fallback);
    ~CDeferredAudioDevice() override { Close(); }

    // Starts opening; never fails itself (a failure of the device shows in TakeFailures).
    [[nodiscard]] bool Open(CMixer& mixer, std::string& error) override;
    // Waits for an open still under way, then closes whichever device plays.
    void Close() override;
    // Settles the open once it finished, then pumps the device that plays.
    void Pump(uint32_t now) override;
    std::string GetName() const override;
    uint32_t GetPeriodFrames() const override;
    void TakeFailures(std::vector<std::string>& failures) override;
    bool IsSettled() const override { return !m_mixer || m_settled; }

    // Waits until the open finished (tests, benchmarks); then the next Pump settles it.
    void WaitOpened();

private:
    // On the main thread, once the opening thread is done: which device plays from now on.
    void Settle();

    std::unique_ptr<IAudioDevice> m_device;
    std::unique_ptr<IAudioDevice> m_fallback;
    IAudioDevice* m_playing = nullptr; // null until settled
    CMixer* m_mixer = nullptr;
    std::thread m_opener;
    std::atomic<bool> m_opened{false};
    bool m_failed = false;
    bool m_settled = false; // Settle ran for the open under way
    std::string m_error;
    std::vector<std::string> m_failures;
};

} // namespace velmora
