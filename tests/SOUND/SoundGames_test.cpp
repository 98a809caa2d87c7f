// The sound tags end to end: the real engine binary runs a small game headless with -audiodump, and
// the test reads what a player would have heard, sample by sample. The fixed clock makes the dump
// exact: one frame is 735 sample frames at 44.1 kHz.
//
// Most fixtures are constant levels ("DC"): a level shows a sound's gain directly in every sample.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "SOUND/ISoundPlayer.h"
#include "SOUND/SoundFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr size_t kFrame = 735; // sample frames per 60 fps frame
constexpr size_t kSecond = 44100;

float Gain(int32_t volume) {
    return HundredthsOfDecibelToGain(VolumeToHundredthsOfDecibel(volume));
}

struct GameRun {
    std::vector<int16_t> left; // the left channel of the dump
    std::map<std::string, std::string> vars;
    std::string output;
    std::string header; // the dump's first 44 bytes
    int status = -1;
    // The first sample frame that is not silent.
    size_t Onset() const {
        for (size_t i = 0; i < left.size(); ++i)
            if (left[i] != 0) return i;
        return left.size();
    }
    int16_t At(double seconds) const { return left.at(static_cast<size_t>(seconds * kSecond)); }
};

GameRun RunGame(const std::map<std::string, std::string>& files, const std::string& script, int maxFrames) {
    TempDir game;
    game.Write("system.ini",
               "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n");
    game.Write("main.iet", script);
    for (const auto& [name, bytes] : files)
        game.Write(name, bytes);
    GameRun run;
    run.status = RunCommand("cd '" + game.Path() + "' && '" + EngineBinary() + "' '" + game.Path() +
                                "' -headless -audiodump out.wav -dumpvars vars.txt -maxframes " +
                                std::to_string(maxFrames),
                            &run.output);
    run.header = ReadFileBytes(game / "out.wav").substr(0, 44);
    std::vector<int16_t> both = ReadDump(game / "out.wav");
    for (size_t i = 0; i < both.size(); i += 2)
        run.left.push_back(both[i]);
    std::istringstream lines(ReadFileBytes(game / "vars.txt"));
    for (std::string line; std::getline(lines, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) run.vars[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return run;
}

const std::string kHum = ConstantWave(10000, kSecond / 2); // 0.5 s at 10000
const std::string kLow = ConstantWave(3000, kSecond / 2);

WaveFormat FloatFormat() {
    WaveFormat f;
    f.tag = 3;
    f.bits = 32;
    return f;
}

TEST(SoundGame, DumpHoldsExactlyOneFrameOfSamplesPerFrame) {
    GameRun run = RunGame({}, "[wait time=100000]\n", 90);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.left.size() % kFrame, 0u);
    EXPECT_GE(run.left.size(), 89 * kFrame);
    EXPECT_LE(run.left.size(), 91 * kFrame);
    // A WAVE header any player reads: 16-bit stereo at 44.1 kHz with the data's true size.
    const std::string header = run.header;
    EXPECT_EQ(header.substr(0, 4), "RIFF");
    EXPECT_EQ(header.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(header.substr(20, 20), U16(1) + U16(2) + U32(44100) + U32(176400) + U16(4) + U16(16) + "data");
    EXPECT_EQ(header.substr(40, 4), U32(static_cast<uint32_t>(run.left.size() * 4)));
}

TEST(SoundGame, EffectAtVolume500ComesOutAtTheGainOfTheLaw) {
    const std::vector<int16_t> tone = Sine(440, 16000, 0.3);
    GameRun run =
        RunGame({{"tone.wav", Wave16(tone)}},
                "[var name=s.segain.a data=500]\n[seplay id=a file=tone.wav]\n[wait time=500]\n[exit]\n", 60);
    ASSERT_EQ(run.status, 0) << run.output;
    // Started by the first frame's script, it is the dump's first sample.
    const size_t onset = 0;
    const float gain = Gain(500);
    EXPECT_NEAR(gain, 0.50003f, 1e-5);
    for (size_t i = 0; i < tone.size() / 2; ++i)
        ASSERT_NEAR(run.left[onset + i], tone[2 * i] * gain, 1.0) << i;
    for (size_t i = onset + tone.size() / 2; i < run.left.size(); ++i)
        ASSERT_EQ(run.left[i], 0) << i;
}

TEST(SoundGame, BgmFadeInRampsOverItsTime) {
    GameRun run =
        RunGame({{"hum.wav", kHum}}, "[splay file=hum.wav time=1000]\n[wait time=1500]\n[exit]\n", 120);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_LT(run.At(0.01), 100) << "starts from volume 1";
    for (size_t i = 1; i < kSecond; ++i)
        ASSERT_GE(run.left[i], run.left[i - 1]) << "never falls back, at " << i;
    // The volume moves linearly in thousandths; the gain follows the law.
    for (double t : {0.25, 0.5, 0.75})
        EXPECT_NEAR(run.At(t), 10000 * Gain(static_cast<int>(1000 * t)), 400) << t;
    EXPECT_EQ(run.At(1.1), 10000) << "at full volume once the fade ended";
    EXPECT_EQ(run.At(1.4), 10000) << "and looping";
}

TEST(SoundGame, FadeOutWithTimeZeroStopsAtOnceAndWithATimeRampsDown) {
    GameRun cut =
        RunGame({{"hum.wav", kHum}},
                "[splay file=hum.wav]\n[wait time=500]\n[sfadeout time=0]\n[wait time=300]\n[exit]\n", 60);
    ASSERT_EQ(cut.status, 0) << cut.output;
    size_t stop = 0;
    while (stop < cut.left.size() && cut.left[stop] == 10000)
        ++stop;
    EXPECT_NEAR(static_cast<double>(stop), 0.5 * kSecond, 2.0 * kFrame);
    for (size_t i = stop; i < cut.left.size(); ++i)
        ASSERT_EQ(cut.left[i], 0) << i;

    GameRun fade =
        RunGame({{"hum.wav", kHum}},
                "[splay file=hum.wav]\n[wait time=200]\n[sfadeout time=500]\n[wait time=600]\n[exit]\n", 90);
    ASSERT_EQ(fade.status, 0) << fade.output;
    size_t start = 0;
    while (fade.left[start] == 10000)
        ++start;
    // The wait ends in the first frame past its 200 ms, and the new volume glides in over the next.
    EXPECT_NEAR(static_cast<double>(start), 0.2 * kSecond, 3.0 * kFrame);
    EXPECT_NEAR(fade.left[start + kSecond / 4], 10000 * Gain(500), 400) << "halfway";
    for (size_t i = start; i < start + kSecond / 2; ++i)
        ASSERT_LE(fade.left[i], fade.left[i - 1]) << i;
    const size_t end = start + kSecond / 2 + 2 * kFrame;
    for (size_t i = end; i < fade.left.size(); ++i)
        ASSERT_EQ(fade.left[i], 0) << "stopped at the fade's end, " << i;
}

TEST(SoundGame, SeplayOnTheSameIdReplacesThePreviousEffect) {
    GameRun run =
        RunGame({{"hum.wav", kHum}, {"low.wav", kLow}},
                "[seplay id=a file=hum.wav loop=1]\n[wait time=300]\n[seplay id=a file=low.wav loop=1]\n"
                "[wait time=300]\n[exit]\n",
                60);
    ASSERT_EQ(run.status, 0) << run.output;
    size_t i = 0;
    while (run.left[i] == 10000)
        ++i;
    EXPECT_NEAR(static_cast<double>(i), 0.3 * kSecond, 2.0 * kFrame);
    for (; i < run.left.size(); ++i)
        ASSERT_EQ(run.left[i], 3000) << "only the new effect, from " << i;
}

TEST(SoundGame, IntroductionPlaysOnceThenItsLoopPartLoops) {
    const size_t intro = kSecond / 4, loop = kSecond / 10;
    GameRun run =
        RunGame({{"theme_a.wav", ConstantWave(8000, intro)}, {"theme_b.wav", ConstantWave(-4000, loop)}},
                "[splay file=theme_a.wav]\n[wait time=1000]\n[exit]\n", 90);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(run.Onset(), 0u);
    for (size_t i = 0; i < intro; ++i)
        ASSERT_EQ(run.left[i], 8000) << i;
    // Several rounds of the loop part, back to back: no gap, no second introduction.
    for (size_t i = intro; i < kSecond; ++i)
        ASSERT_EQ(run.left[i], -4000) << i;
}

TEST(SoundGame, CrossFadeOverlapsTheTwoMusics) {
    GameRun run = RunGame(
        {{"hum.wav", kHum}, {"low.wav", kLow}},
        "[splay file=hum.wav]\n[wait time=200]\n[sxfade file=low.wav time=1000]\n[wait time=1300]\n[exit]\n",
        120);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.At(0.15), 10000);
    // Halfway both play at about half volume: more than the new one alone, less than the old one.
    const float halfway = 10000 * Gain(500) + 3000 * Gain(500);
    EXPECT_NEAR(run.At(0.7), halfway, 400);
    EXPECT_EQ(run.At(1.35), 3000) << "the old music stopped, the new one at full volume";
}

TEST(SoundGame, VolumeVariablesFollowEveryFrame) {
    GameRun run =
        RunGame({{"hum.wav", kHum}},
                "[var name=s.bgmvol data=500]\n[splay file=hum.wav]\n[seplay id=fx file=hum.wav loop=1]\n"
                "[wait time=300]\n[var name=s.segain.fx data=250]\n[wait time=300]\n[exit]\n",
                60);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NEAR(run.At(0.25), 10000 * Gain(500) + 10000, 1);
    EXPECT_NEAR(run.At(0.55), 10000 * Gain(500) + 10000 * Gain(250), 1);
}

TEST(SoundGame, ScriptWaitsForTheEndOfAnEffect) {
    // The voice ends after 0.2 s; the script then plays a beep: it starts where the voice stopped.
    GameRun run = RunGame(
        {{"voice.wav", ConstantWave(2000, kSecond / 5)},
         {"beep.wav", ConstantWave(5000, kSecond / 10)},
         {"loop.wav", ConstantWave(1, 100)}},
        "[voice id=v file=voice.wav]\n[wait se=v]\n[var name=t.after data=1]\n[seplay id=b file=beep.wav]\n"
        "[seplay id=l file=loop.wav loop=1]\n[wait se=l]\n[var name=t.never data=1]\n",
        40);
    EXPECT_EQ(run.status, 3) << "a looping sound never ends the wait";
    EXPECT_EQ(run.vars["t.after"], "1");
    EXPECT_EQ(run.vars.count("t.never"), 0u);
    size_t i = 0;
    while (run.left[i] == 2000)
        ++i;
    EXPECT_EQ(i, kSecond / 5);
    while (run.left[i] == 0)
        ++i;
    EXPECT_LE(i - kSecond / 5, 2 * kFrame) << "the finish reached the script within a frame or two";
    EXPECT_EQ(run.left[i], 5001);
}

TEST(SoundGame, BadFilesAndValuesAreReportedAndPlayGoesOn) {
    GameRun run =
        RunGame({{"broken.wav", Riff(FmtChunk(FloatFormat()) + Chunk("data", "abcd"))}, {"hum.wav", kHum}},
                "[splay file=nothere]\n[seplay id=a file=broken.wav]\n[sfadeout time=-1]\n"
                "[seplay id=b file=hum.wav]\n[var name=s.segain.b data=100000]\n[sfade gain=-5]\n"
                "[var name=t.after data=1]\n[exit]\n",
                10);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.vars["t.after"], "1");
    const char kMessage[] = "] 指定されたファイルは見つからないか、非対応形式です。";
    EXPECT_NE(run.output.find(std::string("main.iet(1): [splay file=\"nothere\"") + kMessage),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(std::string("main.iet(2): [seplay file=\"broken.wav\"") + kMessage),
              std::string::npos)
        << run.output;
}

} // namespace
