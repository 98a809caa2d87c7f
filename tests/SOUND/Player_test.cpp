// The volume law, the mixer and the players' buffer model, driven sample by sample through the
// silent device.
#include <gtest/gtest.h>

#include "FILE/CMemoryFile.h"
#include "SOUND/CMixer.h"
#include "SOUND/CMixerPlayer.h"
#include "SOUND/CNullAudioDevice.h"
#include "SOUND/CWave.h"
#include "SOUND/SoundFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// The volume is in thousandths and the level is 2000·log10(volume/1000) cut toward zero. So 500
// gives -602, 1 gives -6000, and 999 gives -0.87, which becomes 0. Anything from 1000 up gives 0,
// and anything from 0 down gives the -10000 floor. The gain is 10^(level/2000), with -10000 giving
// exactly zero.
TEST(VolumeLaw, ThousandthsBecomeHundredthsOfADecibel) {
    const std::pair<int32_t, int32_t> cases[] = {{1000, 0}, {100000, 0},  {500, -602}, {1, -6000},
                                                 {999, -0}, {100, -2000}, {0, -10000}, {-5, -10000}};
    for (const auto& [volume, level] : cases)
        EXPECT_EQ(VolumeToHundredthsOfDecibel(volume), level) << volume;
    EXPECT_FLOAT_EQ(HundredthsOfDecibelToGain(0), 1.0f);
    EXPECT_NEAR(HundredthsOfDecibelToGain(-602), 0.50003f, 1e-5);
    EXPECT_EQ(HundredthsOfDecibelToGain(-10000), 0.0f);
}

ISoundPtr Wave(const std::string& bytes) {
    auto wave = std::make_shared<CWave>();
    // Open reports failure as true. A wave that fails to open is still returned, after the EXPECT
    // has marked the test failed.
    EXPECT_FALSE(wave->Open(std::make_shared<CMemoryFile>(bytes, "x.wav")));
    return wave;
}

// The mixer with the silent device that a test moves by hand.
class Mixing : public testing::Test {
protected:
    // The device is opened on the mixer once; after that, each test moves the mixer only through
    // Mix.
    Mixing() : m_device(true, std::string()) { EXPECT_FALSE(m_device.Open(m_mixer, m_error)); }
    // Mixes `frames` frames and returns them (interleaved stereo).
    std::vector<int16_t> Mix(size_t frames) {
        std::vector<int16_t> out(frames * 2);
        m_mixer.Mix(out.data(), frames);
        return out;
    }
    CMixer m_mixer;
    CNullAudioDevice m_device;
    std::string m_error;
};

TEST_F(Mixing, FormatsComeOutAsStereoAtTheMixerRate) {
    // Full scale at the mixer's own format is passed through untouched.
    std::vector<int16_t> stereo = {100, -100, 32767, -32768, 7, 8};
    CMixerPlayer a(m_mixer);
    ASSERT_FALSE(a.Create(Wave(Wave16(stereo)), true));
    ASSERT_FALSE(a.Play(false));
    EXPECT_EQ(Mix(4), (std::vector<int16_t>{100, -100, 32767, -32768, 7, 8, 0, 0}));

    // 8-bit mono goes to both sides; half the rate lasts twice as long, stepping between samples.
    WaveFormat f;
    f.channels = 1;
    f.bits = 8;
    f.rate = 22050;
    CMixerPlayer b(m_mixer);
    ASSERT_FALSE(b.Create(Wave(Riff(FmtChunk(f) + Chunk("data", std::string("\x90\xA0", 2)))), true));
    ASSERT_FALSE(b.Play(false));
    // Each unsigned 8-bit sample is centred on 128 and moved up a byte, so 0x90 (16 above 128)
    // becomes 4096 and 0xA0 becomes 8192. At half the rate each source frame covers two output
    // frames: the frame between them lies halfway (6144), and the last sample is held (8192)
    // before silence.
    EXPECT_EQ(Mix(5), (std::vector<int16_t>{4096, 4096, 6144, 6144, 8192, 8192, 8192, 8192, 0, 0}));
}

TEST_F(Mixing, VolumeScalesByTheLawAndVoicesAdd) {
    std::vector<int16_t> tone = Sine(440, 16000, 0.05);
    CMixerPlayer a(m_mixer), b(m_mixer);
    a.SetVolume(500);
    ASSERT_FALSE(a.Create(Wave(Wave16(tone)), true));
    ASSERT_FALSE(b.Create(Wave(Wave16(std::vector<int16_t>(tone.size(), 1000))), true));
    b.SetVolume(1);
    ASSERT_FALSE(a.Play(false));
    ASSERT_FALSE(b.Play(false));
    // The first voice is at volume 500 (gain about 0.5) and the second at volume 1 (-60 dB, about
    // a thousandth). Their samples add, and each must match within one unit.
    std::vector<int16_t> out = Mix(tone.size() / 2);
    const float gain = HundredthsOfDecibelToGain(-602), quiet = HundredthsOfDecibelToGain(-6000);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], tone[i] * gain + 1000 * quiet, 1.0) << i;
}

TEST_F(Mixing, GainChangesGlideOverOneFrame) {
    CMixerPlayer a(m_mixer);
    ASSERT_FALSE(a.Create(Wave(ConstantWave(10000, 4000)), true));
    ASSERT_FALSE(a.Play(true));
    // Lowering the volume after Play must not jump. Over kGainRampFrames the level never rises, is
    // still above 4000 halfway down from 10000, and is zero just after the ramp.
    a.SetVolume(0);
    std::vector<int16_t> out = Mix(CMixer::kGainRampFrames + 10);
    for (size_t i = 2; i < 2 * CMixer::kGainRampFrames; i += 2)
        ASSERT_LE(out[i], out[i - 2]) << "falls steadily";
    EXPECT_GT(out[2 * (CMixer::kGainRampFrames / 2)], 4000);
    EXPECT_EQ(out[2 * CMixer::kGainRampFrames + 2], 0);
}

TEST_F(Mixing, WholeSoundsLoopOrEndAndSayWhenTheyEnded) {
    CMixerPlayer once(m_mixer), looped(m_mixer);
    int finished = 0;
    once.SetFinishCallback([&] { ++finished; });
    ASSERT_FALSE(once.Create(Wave(ConstantWave(10, 3)), true));
    ASSERT_FALSE(looped.Create(Wave(Wave16({1, 1, 2, 2})), true));
    ASSERT_FALSE(once.Play(false));
    ASSERT_FALSE(looped.Play(true));
    EXPECT_EQ(once.GetState(), SOUND_PLAYING_ONCE);
    EXPECT_EQ(looped.GetState(), SOUND_PLAYING_LOOPED);
    // once is three frames of 10 and looped is two frames of 1 then 2. Added together they give
    // 11, 12, 11; then looped goes on alone with 2, 1.
    EXPECT_EQ(Mix(5), (std::vector<int16_t>{11, 11, 12, 12, 11, 11, 2, 2, 1, 1}));
    EXPECT_EQ(once.GetState(), SOUND_PLAYING_ONCE) << "states change only in Update";
    once.Update();
    looped.Update();
    // Only Update turns the finished voice into SOUND_STOPPED and calls its finish callback.
    EXPECT_EQ(once.GetState(), SOUND_STOPPED);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(looped.GetState(), SOUND_PLAYING_LOOPED);
}

// A streamed sound with 10 ms halves (441 frames), so the half-buffer model runs in a few calls.
TEST_F(Mixing, StreamRefillsBehindTheCursorAndEndsTwoRefillsAfterItsData) {
    // 441 frames is 10 ms at 44100 Hz. The sound is three halves long, and both channels carry the
    // frame index.
    const size_t half = 441;
    std::vector<int16_t> ramp;
    for (size_t i = 0; i < 3 * half; ++i)
        ramp.insert(ramp.end(), 2, static_cast<int16_t>(i));
    CMixerPlayer player(m_mixer);
    int finished = 0;
    player.SetFinishCallback([&] { ++finished; });
    ASSERT_FALSE(player.Create(Wave(Wave16(ramp)), false, 10));
    ASSERT_FALSE(player.Play(false));

    std::vector<int16_t> heard;
    int updates = 0;
    for (; player.GetState() != SOUND_STOPPED && updates < 50; ++updates) {
        // Mixing a third of a half per Update puts several Updates in each half. The loop gives up
        // after 50 Updates.
        std::vector<int16_t> out = Mix(half / 3);
        heard.insert(heard.end(), out.begin(), out.end());
        player.Update();
    }
    ASSERT_EQ(finished, 1);
    ASSERT_GE(heard.size(), ramp.size());
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), heard.begin())) << "every sample, in order";
    for (size_t i = ramp.size(); i < heard.size(); ++i)
        ASSERT_EQ(heard[i], 0) << "then silence";
    // Data ran out in the second fill (the second half of the 3-half sound's second round): two
    // more refills later, the player stops. That is past the data by less than three halves.
    EXPECT_GE(heard.size() / 2, 4 * half);
    EXPECT_LT(heard.size() / 2, 6 * half);
    EXPECT_EQ(m_mixer.GetUnderrunFrames(), 0u);
}

TEST_F(Mixing, LoopedStreamWrapsWithoutAGap) {
    std::vector<int16_t> ramp;
    for (int i = 0; i < 300; ++i)
        ramp.insert(ramp.end(), 2, static_cast<int16_t>(i));
    CMixerPlayer player(m_mixer);
    // The halves are 441 frames but the data is only 300, so a refill must run past the data's end
    // and start it again without a gap.
    ASSERT_FALSE(player.Create(Wave(Wave16(ramp)), false, 10));
    ASSERT_FALSE(player.Play(true));
    std::vector<int16_t> heard;
    for (int round = 0; round < 20; ++round) {
        std::vector<int16_t> out = Mix(100);
        heard.insert(heard.end(), out.begin(), out.end());
        player.Update();
    }
    for (size_t frame = 0; frame < heard.size() / 2; ++frame)
        ASSERT_EQ(heard[2 * frame], frame % 300) << frame;
}

TEST_F(Mixing, TimeToUpdateIsWhereTheCursorMeetsTheNextRefillOrTheEnd) {
    // A whole sound played once ends at its buffer's end; one looping from its buffer never needs Update.
    CMixerPlayer once(m_mixer), looped(m_mixer), streamed(m_mixer);
    // 44100 frames is one second, so a whole sound played once is due for Update in 1000 ms.
    ASSERT_FALSE(once.Create(Wave(ConstantWave(1000, 44100)), true));
    EXPECT_EQ(once.GetTimeToUpdate(), ISoundPlayer::kNoUpdateDue) << "not playing";
    ASSERT_FALSE(once.Play(false));
    EXPECT_EQ(once.GetTimeToUpdate(), 1000u);
    ASSERT_FALSE(looped.Create(Wave(ConstantWave(1000, 44100)), true));
    ASSERT_FALSE(looped.Play(true));
    EXPECT_EQ(looped.GetTimeToUpdate(), ISoundPlayer::kNoUpdateDue);
    // Streamed through halves of 200 ms: the first refill is due once the cursor leaves the first half.
    ASSERT_FALSE(streamed.Create(Wave(ConstantWave(1000, 44100)), false, 200));
    ASSERT_FALSE(streamed.Play(true));
    EXPECT_EQ(streamed.GetTimeToUpdate(), 200u);

    // A quarter second later, once has 750 ms left. streamed's cursor is 50 ms into its second
    // half; after the refill, its next due point is the wrap at 400 ms, 150 ms away.
    Mix(44100 / 4);
    EXPECT_EQ(once.GetTimeToUpdate(), 750u);
    EXPECT_EQ(streamed.GetTimeToUpdate(), 0u) << "the first half waits for its refill";
    streamed.Update();
    EXPECT_EQ(streamed.GetTimeToUpdate(), 150u) << "then the cursor's wrap to the first half";
    Mix(44100 * 3 / 4 + 10);
    EXPECT_EQ(once.GetTimeToUpdate(), 0u) << "ended in the mixer: Update is due to say so";
    once.Update();
    EXPECT_EQ(once.GetState(), SOUND_STOPPED);
    EXPECT_EQ(once.GetTimeToUpdate(), ISoundPlayer::kNoUpdateDue);
    EXPECT_EQ(looped.GetTimeToUpdate(), ISoundPlayer::kNoUpdateDue);
}

TEST_F(Mixing, SilentSoundsAndImpossibleFormatsAreRefused) {
    CMixerPlayer player(m_mixer);
    // An empty whole sound fails at Create. An empty streamed one is created, but Play with
    // looping fails on it. A 50 Hz rate and a null sound are refused as well.
    EXPECT_TRUE(player.Create(Wave(Wave16({})), true)) << "an empty buffer cannot be made";
    ASSERT_FALSE(player.Create(Wave(Wave16({})), false));
    EXPECT_TRUE(player.Play(true)) << "a stream that gives nothing, looped, fails instead of spinning";
    WaveFormat f;
    f.rate = 50;
    EXPECT_TRUE(player.Create(Wave(Riff(FmtChunk(f) + Chunk("data", Samples16({1, 1})))), true));
    EXPECT_TRUE(player.Create(nullptr, true));
}

} // namespace
