// Self-voicing's cost to the frame. Run by hand from a release build:
//   build/release/bench/bench_selfvoice [seconds]
// Plays `seconds` (default 20) of 60 fps frames on the engine's mixer, a new page of about 200
// characters every 1.5 s (the previous one cut off, as a click does), once with self-voicing off and
// once on (espeak-ng synthesising on the worker thread, as a game without a speech daemon does). Each
// frame's main-thread work is timed: handing the page over, Pump (starting finished speech on the
// mixer) and mixing the frame's 735 samples, which a sound card would do on its own thread. The
// report is the longest frame and the 99th percentile of each run, and how much self-voicing added.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "SOUND/CMixer.h"
#include "SOUND/CSelfVoice.h"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kPages[] = {
    "The rain had not stopped for three days, and the lanterns along the river swayed in the wind "
    "while she waited under the bridge for the ferry that never seemed to come.",
    "He said nothing at first. Then he took the letter from his coat, unfolded it with great care, "
    "and read the first line aloud in a voice that was not quite his own.",
    "Somewhere above them a bell began to ring, slowly, as if whoever pulled the rope had all the time "
    "in the world and no wish at all to wake the sleeping town.",
};

struct Figures {
    double worstMs = 0, p99Ms = 0;
    size_t speechFrames = 0; // frames in which speech was audible
};

Figures Run(bool voicing, int seconds) {
    CMixer mixer;
    CSelfVoice voice(mixer);
    voice.SetDesktopSpeechAllowed(false);
    voice.SetLanguage("en");
    voice.SetEnabled(voicing);
    std::vector<int16_t> out(CMixer::kRate / 60 * CMixer::kChannels);
    std::vector<double> times;
    Figures f;
    const int frames = seconds * 60;
    const auto frameLength = std::chrono::microseconds(16667);
    auto next = Clock::now();
    for (int i = 0; i < frames; ++i) {
        const auto start = Clock::now();
        if (i % 90 == 0) {
            voice.Stop();
            voice.Say(kPages[(i / 90) % 3]);
        }
        voice.Pump();
        mixer.Mix(out.data(), out.size() / CMixer::kChannels);
        const auto end = Clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        if (std::any_of(out.begin(), out.end(), [](int16_t s) { return s != 0; })) ++f.speechFrames;
        next += frameLength;
        std::this_thread::sleep_until(next);
    }
    std::sort(times.begin(), times.end());
    f.worstMs = times.back();
    f.p99Ms = times[times.size() * 99 / 100];
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const Figures off = Run(false, seconds);
    const Figures on = Run(true, seconds);
    std::printf("frames of %d s at 60 fps, main-thread work per frame\n", seconds);
    std::printf("  self-voicing off: longest %.3f ms, p99 %.3f ms\n", off.worstMs, off.p99Ms);
    std::printf("  self-voicing on:  longest %.3f ms, p99 %.3f ms, speech audible in %zu frames\n",
                on.worstMs, on.p99Ms, on.speechFrames);
    std::printf("  added by self-voicing: longest %+.3f ms (target: no frame longer than 2 ms)\n",
                on.worstMs - off.worstMs);
    return on.speechFrames == 0 ? 1 : 0;
}
