/*
 * Picks the output device for a run. Headless runs get the silent device, dumping to
 * `options.dumpPath`; other runs get the SDL device opened in the background with a silent device
 * behind it. `Open` returns false on success, so a true return means it failed.
 */
#include "SOUND/CDeferredAudioDevice.h"
#include "SOUND/CNullAudioDevice.h"
#include "SOUND/SDL/CSdlAudioDevice.h"

namespace velmora {

std::unique_ptr<IAudioDevice> OpenAudioDevice(const CAudioOptions& options, CMixer& mixer,
                                              std::vector<std::string>& failures) {
    std::string error;
    if (options.headless) {
        auto device = std::make_unique<CNullAudioDevice>(true, options.dumpPath);
        if (!device->Open(mixer, error)) return device;
        // Only the dump's error is reported; the reopened silent device's result is ignored.
        failures.push_back(error);
        // Without its dump the run still plays on, silently, on the same clock.
        device = std::make_unique<CNullAudioDevice>(true, std::string());
        (void)device->Open(mixer, error);
        return device;
    }
    auto device = std::make_unique<CDeferredAudioDevice>(std::make_unique<CSdlAudioDevice>(),
                                                         std::make_unique<CNullAudioDevice>(false, std::string()));
    (void)device->Open(mixer, error);
    return device;
}

} // namespace velmora
