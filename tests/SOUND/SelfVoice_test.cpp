// Self-voicing end to end: the real engine binary plays a small game headless with -audiodump and
// the real espeak-ng, and the test listens to the dump. The fixed clock makes times exact: one
// frame is 735 sample frames at 44.1 kHz. Where the text handed to the synthesiser matters, a
// wrapper in front of espeak-ng on PATH records it and passes it on unchanged.
#include <gtest/gtest.h>

#include <cstdlib>

#include "PLATFORM/Platform.h"
#include "SOUND/SPEECH/CSpeechDispatcher.h"
#include "SOUND/SoundFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr size_t kFrame = 735;
constexpr size_t kSecond = 44100;

bool HaveEspeak() {
    return RunCommand("command -v espeak-ng >/dev/null 2>&1") == 0;
}

struct VoiceRun {
    std::vector<int16_t> left;
    std::string output, spoken, arguments;
    std::map<std::string, std::string> vars;
    int status = -1;
    // Largest absolute sample in [from, to) seconds.
    int Peak(double from, double to) const {
        int peak = 0;
        const size_t end = std::min(left.size(), static_cast<size_t>(to * kSecond));
        for (size_t i = static_cast<size_t>(from * kSecond); i < end; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(left[i])));
        return peak;
    }
    // Seconds to the first sample louder than a whisper.
    double Onset() const {
        for (size_t i = 0; i < left.size(); ++i)
            if (std::abs(static_cast<int>(left[i])) > 300) return static_cast<double>(i) / kSecond;
        return 1e9;
    }
};

// Records what the engine hands the synthesiser, then synthesises it with the real program.
const char kRecordingEspeak[] = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$VOICE_RECORD.args\"\n"
                                "tee -a \"$VOICE_RECORD\" | exec \"$REAL_ESPEAK\" \"$@\"\n";

VoiceRun RunGame(const std::string& script, const std::string& input, int maxFrames,
                 const std::string& ini = "CHARSET=utf-8\n", const std::string& espeak = kRecordingEspeak) {
    TempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n" + ini);
    game.Write("main.iet", script);
    game.Write("input.txt", input);
    game.Write("bin/espeak-ng", espeak);
    VoiceRun run;
    RunCommand("chmod +x '" + (game / "bin/espeak-ng") + "'");
    run.status = RunCommand(
        "cd '" + game.Path() + "' && REAL_ESPEAK=\"$(command -v espeak-ng)\" VOICE_RECORD='" +
            (game / "spoken.txt") + "' PATH='" + (game / "bin") + ":'\"$PATH\" '" + EngineBinary() + "' '" +
            game.Path() + "' -headless -audiodump out.wav -dumpvars vars.txt -input input.txt -maxframes " +
            std::to_string(maxFrames),
        &run.output);
    std::vector<int16_t> both = ReadDump(game / "out.wav");
    for (size_t i = 0; i < both.size(); i += 2)
        run.left.push_back(both[i]);
    run.spoken = ReadFileBytes(game / "spoken.txt");
    run.arguments = ReadFileBytes(game / "spoken.txt.args");
    run.vars = ReadVariableDump(game / "vars.txt");
    return run;
}

const char kPage[] = "This page is read aloud for players who cannot see the screen well enough to read it.";

// The page is shown at the first frame; a click at frame 150 (2.5 s) advances it while the sentence
// is still being said.
std::string PageScript(const std::string& switchOn) {
    return "[&linetag allow=0]\n[font left=8 top=8 width=304 height=220 size=16]\n" + switchOn +
           "[wait time=50]\n" + kPage + "@[rp]\n[wait time=1500]\n[var name=t.done data=1]\n[stop]\n";
}

TEST(SelfVoice, PageIsHeardSoonAfterItAppearsAndStopsWhenItAdvances) {
    if (!HaveEspeak()) GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps.sh)";
    const double frame = double(kFrame) / kSecond;
    const struct {
        const char* name;
        std::string switchOn, input;
        double from; // game time from which the page can be heard
    } cases[] = {
        {"var function", "[var system=selfvoice flag=1]\n", "150 click 100 100\n", 0.05},
        {"V key before the page", "", "1 key V\n150 click 100 100\n", 0.05},
        {"V key in the middle of the page", "", "30 key V\n150 click 100 100\n", 30 * frame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceRun run = RunGame(PageScript(c.switchOn), c.input, 270);
        ASSERT_EQ(run.status, 3) << run.output;
        EXPECT_EQ(run.vars["t.done"], "1");
        // Within 200 ms of game time (and the frame or two the page and the key take).
        EXPECT_GE(run.Onset(), c.from);
        EXPECT_LT(run.Onset(), c.from + 0.2 + 2 * frame) << run.output;
        // Still talking just before the click, silent from the frame after it.
        EXPECT_GT(run.Peak(2.2, 2.5), 1000);
        EXPECT_EQ(run.Peak(2.5 + 2 * frame, 4.5), 0);
    }
}

TEST(SelfVoice, NothingIsSaidWhenOff) {
    if (!HaveEspeak()) GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps.sh)";
    const struct {
        const char* name;
        std::string switchOn, input;
    } cases[] = {
        {"never on", "", ""},
        {"var on then off", "[var system=selfvoice flag=1][var system=selfvoice flag=0]\n", ""},
        {"V twice", "", "1 key V\n2 key V\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceRun run =
            RunGame(PageScript(c.switchOn + "[var system=selfvoice name=t.voicing]\n"), c.input, 120);
        EXPECT_EQ(run.Peak(0, 2), 0);
        EXPECT_EQ(run.spoken, "");
        EXPECT_EQ(run.vars["t.voicing"], "0");
    }
}

TEST(SelfVoice, RubyIsReadAsItsReadingInTheGamesLanguage) {
    if (!HaveEspeak()) GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps.sh)";
    const std::string page = "[ruby text=かんじ]漢字[/ruby]を[ruby text=よ]読[/ruby]む。";
    std::string sjisPage;
    ASSERT_FALSE(Platform::ConvertEncoding("UTF-8", "CP932", page, sjisPage));
    const struct {
        const char* name;
        std::string ini, page, voice;
    } cases[] = {
        {"Shift_JIS script", "", sjisPage, "-v ja"},
        {"UTF-8 script", "CHARSET=utf-8\n", page, "-v en"},
        {"LANGUAGE key", "CHARSET=utf-8\nLANGUAGE=ja\n", page, "-v ja"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceRun run = RunGame("[&linetag allow=0]\n[font left=8 top=8 width=304 height=220 size=16]\n"
                               "[var system=selfvoice flag=1 name=t.voicing]\n" +
                                   c.page + "@[rp]\n[stop]\n",
                               "", 30, c.ini);
        EXPECT_EQ(run.vars["t.voicing"], "1");
        EXPECT_NE(run.spoken.find("かんじ"), std::string::npos) << run.spoken;
        EXPECT_NE(run.spoken.find("よ"), std::string::npos) << run.spoken;
        EXPECT_EQ(run.spoken.find("漢字"), std::string::npos) << run.spoken;
        EXPECT_EQ(run.spoken.find("読"), std::string::npos) << run.spoken;
        EXPECT_NE(run.arguments.find(c.voice), std::string::npos) << run.arguments;
    }
}

TEST(SelfVoice, EachLinkTheArrowsReachIsSaidOnce) {
    if (!HaveEspeak()) GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps.sh)";
    const std::string script = "[&linetag allow=0]\n[font left=8 top=8 width=304 height=220 size=16]\n"
                               "[var system=selfvoice flag=1]\nGo [link label=a]north[/link]\\ or "
                               "[link label=b]south[/link]?@\n*a\n[stop]\n*b\n[stop]\n";
    // Down twice reaches both links: each is said once as the page is read and once more when the
    // focus reaches it, never again in the frames between.
    VoiceRun run = RunGame(script, "20 key 40\n40 key 40\n", 60);
    ASSERT_EQ(run.status, 3) << run.output;
    auto count = [&run](const std::string& word) {
        size_t n = 0;
        for (size_t at = run.spoken.find(word); at != std::string::npos; at = run.spoken.find(word, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("north"), 2u) << run.spoken;
    EXPECT_EQ(count("south"), 2u) << run.spoken;
}

TEST(SelfVoice, BrokenSynthesiserIsReportedOnceAndPlayGoesOn) {
    const std::string script = "[&linetag allow=0]\n[var system=selfvoice flag=1]\nOne.@[rp]\nTwo.@[rp]\n"
                               "[var name=t.done data=1]\n[stop]\n";
    VoiceRun run = RunGame(script, "10 click 100 100\n20 click 100 100\n", 60, "CHARSET=utf-8\n",
                           "#!/bin/sh\ncat >/dev/null\nexit 3\n");
    EXPECT_EQ(run.vars["t.done"], "1") << run.output;
    const std::string message = "self-voicing cannot synthesise speech";
    const size_t first = run.output.find(message);
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(message, first + 1), std::string::npos) << run.output;
    EXPECT_EQ(run.Peak(0, 1), 0);
}

TEST(SelfVoice, SynthesiserOutputIsCheckedBeforeItIsPlayed) {
    const std::string fmt = FmtChunk([] {
        WaveFormat f;
        f.channels = 1;
        f.rate = 22050;
        return f;
    }());
    // As a pipe gets it: the sizes are left at their maximum.
    const std::string streamed =
        "RIFF" + U32(0x7FFFFFFF) + "WAVE" + fmt + "data" + U32(0x7FFFFFFF) + Samples16({100, -200, 300});
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    std::string error;
    ASSERT_FALSE(ParseStreamedWave(streamed, samples, rate, error)) << error;
    EXPECT_EQ(rate, 22050u);
    EXPECT_EQ(samples, (std::vector<int16_t>{100, -200, 300}));

    WaveFormat stereo;
    WaveFormat eightBit;
    eightBit.channels = 1;
    eightBit.bits = 8;
    const std::string bad[] = {
        "",
        "RIFF" + U32(4) + "AVI ",
        Riff(Chunk("data", Samples16({1, 2}))),                       // samples before any format
        Riff(FmtChunk(stereo) + Chunk("data", "xxxx")),               // stereo
        Riff(FmtChunk(eightBit) + Chunk("data", "xxxx")),             // 8-bit
        Riff(fmt),                                                    // no samples at all
        "RIFF" + U32(100) + "WAVE" + "fmt " + U32(0x7FFFFFF0) + "xx", // a chunk past the end
    };
    for (const std::string& image : bad) {
        error.clear();
        EXPECT_TRUE(ParseStreamedWave(image, samples, rate, error)) << image.size();
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
