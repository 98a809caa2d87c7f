// SDL's audio thread on SDL's dummy driver, which pulls the mixer on the wall clock as a sound card
// would: it sleeps while nothing plays, wakes for a sound the frame started, and a held device
// still closes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "SOUND/CMixer.h"
#include "SOUND/SDL/CSdlAudioDevice.h"

using namespace velmora;

TEST(SdlAudioDevice, SleepsWhileSilentAndWakesForASoundTheFrameStarted) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    CMixer mixer;
    CSdlAudioDevice device;
    std::string error;
    const bool failed = device.Open(mixer, error);
    unsetenv("SDL_AUDIODRIVER"); // read by the open, which is over now
    if (failed) GTEST_SKIP() << error;

    device.Pump(0);
    EXPECT_TRUE(device.IsHeld()) << "nothing plays, yet the audio thread is left running";
    // A fifth of a second of sound, started while the thread is held: nothing may pull it until the
    // frame's pump lets the thread go.
    const int32_t voice = mixer.CreateVoice({CMixer::kRate, 2, 16}, CMixer::kRate / 5 * 4, false);
    ASSERT_NE(voice, 0);
    mixer.StartVoice(voice, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(mixer.GetVoicePosition(voice), 0u) << "the held audio thread pulled the mixer";

    device.Pump(17);
    EXPECT_FALSE(device.IsHeld());
    for (int i = 0; i < 1000 && mixer.IsVoicePlaying(voice); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(mixer.IsVoicePlaying(voice)) << "the sound never played to its end";

    device.Pump(34);
    EXPECT_TRUE(device.IsHeld()) << "the thread is not held again once the sound ended";
    device.Close(); // joins the audio thread, which must not be left waiting on the held lock
    EXPECT_FALSE(device.IsHeld());
}
