// Where the mixer's output goes. The back end is chosen in one place (OpenAudioDevice below).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CMixer;

class IAudioDevice {
public:
    virtual ~IAudioDevice() = default;
    // Starts pulling `mixer`, which must outlive the device. True on failure, the reason in `error`.
    [[nodiscard]] virtual bool Open(CMixer& mixer, std::string& error) = 0;
    virtual void Close() = 0;
    // Once a frame on the main thread, after the engine step; a device no hardware pulls mixes here.
    virtual void Pump(uint32_t now) {}
    virtual std::string GetName() const = 0;
    // Sample frames of one device period (what is queued ahead of the speaker); 0 without hardware.
    virtual uint32_t GetPeriodFrames() const { return 0; }
    // Why a device that opens in the background did not, once it is known (each reason once).
    virtual void TakeFailures(std::vector<std::string>& failures) {}
    // False while an open under way may still hand out failures or change the device that plays.
    virtual bool IsSettled() const { return true; }
    // Called last on a thread that opened this device and is about to end: what the back end kept
    // for that thread goes (SDL's per-thread error text would otherwise leak).
    virtual void EndOpeningThread() {}
};

struct CAudioOptions {
    bool headless = false; // no output; the mixer moves with the fixed frame clock
    std::string dumpPath;  // headless: what was mixed goes into this WAVE file
};

// Candidates in order: headless runs take the silent device on the fixed clock (writing the dump when
// asked); other runs try the SDL audio device, then the silent device on the wall clock, which keeps
// states and finish events moving when no sound card opens. `failures` gets each refused
// candidate's reason. Other runs open the SDL device in the background (CDeferredAudioDevice):
// its refusal comes later, through the device's TakeFailures. Never null.
std::unique_ptr<IAudioDevice> OpenAudioDevice(const CAudioOptions& options, CMixer& mixer,
                                              std::vector<std::string>& failures);

} // namespace velmora
