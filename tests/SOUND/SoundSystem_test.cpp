// The sound tags on the interpreter, without the engine binary: what a saved game would replay, the
// finish callbacks the event tags bind, skippable effects and get_sound_info.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "APP/CDynamicVariables.h"
#include "FILE/CFile.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SOUND/CSoundSystem.h"
#include "SOUND/SoundFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Fixture wiring a real interpreter and sound system in a temporary game directory; each test
// calls Start once, then moves time by hand with Frames, so results do not depend on the wall
// clock.
class SoundSystem : public testing::Test {
protected:
    // Order matters: the working directory must point at the game before the engine is made so
    // main.iet and the wav files resolve, and the config keys and sound tags are in place before
    // Init starts the script. hum.wav lasts one second (44100 frames), short.wav about 23 ms (1000
    // frames). Passing headless false makes OpenOutput look for a real device.
    void Start(const std::string& script, bool headless = true) {
        m_game.Write("main.iet", script);
        m_game.Write("hum.wav", ConstantWave(1000, 44100));
        m_game.Write("short.wav", ConstantWave(1000, 1000));
        m_oldDirectory = Platform::GetCurrentDirectory();
        ASSERT_FALSE(Platform::SetCurrentDirectory(m_game.Path()));
        CDynamicVariables* config = CDynamicVariables::GetInstance();
        config->SetString("ini.Boot", "main.iet");
        config->SetString("ini.Charset", "utf-8");
        config->SetInt("ini.DebugMode", 1);
        config->SetInt("ini.DebugLevel", 1);
        m_engine = std::make_unique<CVelmora>(m_files);
        // Every logged line is collected, so a test can check that nothing was reported by
        // expecting m_log to stay empty.
        m_engine->SetLogSink([this](int, const std::string& line) { m_log += line; });
        m_sound = std::make_unique<CSoundSystem>(*m_engine, m_files);
        m_engine->SetSoundHost(m_sound.get());
        m_engine->SetResetHook([this] { m_sound->Reset(); });
        RegisterSoundTags(*m_engine, *m_sound);
        ASSERT_FALSE(m_engine->Init());
        CAudioOptions options;
        options.headless = headless;
        m_sound->OpenOutput(options, m_failures);
    }
    // The sound system goes first because it was built on the engine, and the old directory is
    // restored only if Start got far enough to record it.
    void TearDown() override {
        m_sound.reset();
        m_engine.reset();
        if (!m_oldDirectory.empty()) {
            EXPECT_FALSE(Platform::SetCurrentDirectory(m_oldDirectory));
        }
    }
    // Each frame advances the clock 17 ms, steps the script, then pumps the sound at that same
    // time; five frames are 85 ms, enough for the 23 ms short.wav to end.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            m_engine->Step(m_now += 17);
            m_sound->Pump(m_now);
        }
    }
    void Run(const std::string& command, CScriptBlock::Parameters parameters) {
        CScriptBlock block(ScriptBlockType::Tag, 99, command);
        block.parameters = std::move(parameters);
        m_engine->ExecuteBlock(block, false);
    }
    std::string Var(const std::string& name) { return m_engine->Variables().GetString(name); }

    TempDir m_game;
    CFileFactory m_files;
    std::unique_ptr<CVelmora> m_engine;
    std::unique_ptr<CSoundSystem> m_sound;
    std::string m_oldDirectory, m_log;
    std::vector<std::string> m_failures;
    uint32_t m_now = 0;
};

TEST_F(SoundSystem, WithoutASoundCardWaitsAndEndsStillFollowTheClock) {
    // An unknown driver name makes the SDL output refuse to open.
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    Start("[seplay id=a file=short.wav]\n[wait se=a]\n[var name=t.done data=1]\n[stop]\n", false);
    // The card is looked for beside the start: the refusal comes once that attempt is over, and
    // until then nothing has moved the sound on.
    EXPECT_TRUE(m_failures.empty());
    // Polls up to 1000 times 5 ms (about 5 s) for the refusal; m_now is left alone, so sound time
    // does not move meanwhile.
    for (int i = 0; i < 1000 && m_failures.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_sound->Pump(m_now);
        m_sound->TakeOutputFailures(m_failures);
    }
    unsetenv("SDL_AUDIODRIVER"); // read by the attempt, which is over now
    ASSERT_EQ(m_failures.size(), 1u);
    EXPECT_NE(m_failures[0].find("SDL audio"), std::string::npos) << m_failures[0];
    // After the refusal the system falls back to a silent device that still follows Pump's clock.
    EXPECT_EQ(m_sound->GetDeviceName(), "silent");
    Frames(1);
    EXPECT_EQ(m_sound->IsChannelPlaying("a"), SOUND_PLAYING_ONCE)
        << "the 23 ms sound has not had its time yet";
    Frames(4);
    EXPECT_EQ(Var("t.done"), "1");
}

TEST_F(SoundSystem, RemembersWhatASavedGameMustPlayAgain) {
    Start("[splay file=hum.wav]\n[sfade gain=300]\n[seplay id=rain file=hum.wav loop=1]\n"
          "[seplay id=door file=hum.wav loop=1]\n[sestop id=door]\n[seplay id=knock file=hum.wav]\n"
          "[seplay id=wind file=hum.wav loop=1]\n[seplay id=wind file=short.wav]\n[stop]\n");
    // Two frames run the script to [stop]; only the splay, with its faded gain, and the looping
    // rain remain: door was stopped, knock plays once, and wind's loop was replaced by a one-shot.
    Frames(2);
    std::vector<CScriptBlock> tags = m_sound->GetRecordedTags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].command, "splay");
    EXPECT_EQ(tags[0].parameters.at("gain"), "300") << "the music comes back at the volume it was faded to";
    EXPECT_EQ(tags[1].command, "seplay");
    EXPECT_EQ(tags[1].parameters.at("id"), "rain")
        << "stopped, once-only and replaced effects are not replayed";

    // Stopping the music drops its recorded splay, leaving rain alone.
    Run("sfadeout", {{"time", "0"}});
    EXPECT_EQ(m_sound->GetRecordedTags().size(), 1u);
    Run("splay", {{"file", "hum.wav"}, {"loop", "0"}});
    EXPECT_EQ(m_sound->GetRecordedTags().size(), 1u) << "music that does not loop is not remembered";
    EXPECT_EQ(m_log, "");
}

TEST_F(SoundSystem, FinishCallbacksRunOnceOnTheMainThread) {
    Start("[seplay id=a file=short.wav]\n[seplay id=b file=hum.wav]\n[stop]\n");
    Frames(1);
    int channel = 0, general = 0;
    // false means bound: an empty id binds the general callback, and an unknown id is refused with
    // true.
    EXPECT_FALSE(m_sound->SetChannelFinishCallback("a", [&] { ++channel; }));
    EXPECT_FALSE(m_sound->SetChannelFinishCallback("", [&] { ++general; }));
    EXPECT_TRUE(m_sound->SetChannelFinishCallback("nosuch", [] {}));
    EXPECT_EQ(m_sound->IsChannelPlaying("a"), SOUND_PLAYING_ONCE);
    // By 85 ms short.wav has ended, firing a's callback and the general one; 60 more frames reach
    // about 1.1 s, past hum.wav's one second, so the general one fires again.
    Frames(5);
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(general, 1) << "b still plays";
    EXPECT_EQ(m_sound->IsChannelPlaying("a"), SOUND_STOPPED);
    Frames(60);
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(general, 2);
}

TEST_F(SoundSystem, SkippableEffectsAreLeftOutWhileSkipping) {
    Start("[skip allow=1 unread=1]\n[exec command=skip]\n[seplay id=a file=hum.wav skippable=1]\n"
          "[seplay id=b file=hum.wav skippable=0]\n[stop]\n");
    // The exec tag turns skipping on before the effects start, so only the effect marked skippable
    // is left out.
    Frames(3);
    ASSERT_TRUE(m_engine->IsSkipping());
    EXPECT_EQ(m_sound->IsChannelPlaying("a"), 0);
    EXPECT_EQ(m_sound->IsChannelPlaying("b"), SOUND_PLAYING_ONCE);
}

TEST_F(SoundSystem, SoundInfoListsTheChannels) {
    Start("[splay file=hum.wav]\n[var name=s.segain.b data=250]\n[seplay id=b file=hum.wav loop=1]\n"
          "[seplay id=a file=hum.wav]\n[var name=all system=get_sound_info]\n"
          "[var name=one system=get_sound_info id=b]\n[var name=none system=get_sound_info id=zz]\n[stop]\n");
    Frames(1);
    // a is listed before b although b started first, and the music is not counted (size 2); b's
    // gain comes from s.segain.b set before it played, and an unknown id reports playing 0 with no
    // gain variable.
    const std::pair<const char*, const char*> expected[] = {
        {"all.playing", "1"},   {"all.size", "2"},    {"all.0.id", "a"},     {"all.0.playing", "1"},
        {"all.0.gain", "1000"}, {"all.1.id", "b"},    {"all.1.gain", "250"}, {"one.playing", "1"},
        {"one.gain", "250"},    {"none.playing", "0"}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(Var(name), value) << name;
    EXPECT_EQ(m_engine->Variables().Find("none.gain"), nullptr);
}

} // namespace
