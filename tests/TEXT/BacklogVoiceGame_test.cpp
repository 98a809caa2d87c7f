// A voiced line heard again from the backlog, end to end: the real engine plays a game headless with
// scripted input and -audiodump, and the dump shows the voice at the start, silence, and the voice
// again from the frame the line was clicked in the backlog - and only when the voiced line itself
// was clicked.
#include <gtest/gtest.h>

#include "SOUND/SoundFixtures.h"
#include "support/TestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr size_t kFrame = 735; // sample frames per 60 fps frame

const char kScript[] = "[&linetag allow=0]\n"
                       "[backlog allow=1]\n"
                       "[font left=12 top=20 width=296 height=200 size=20]\n"
                       "[voice id=v file=beep.wav]Voiced line.[/voice] Plain.@[rp]\n"
                       "Now.@\n"
                       "[var name=t.log system=get_message_tags]\n"
                       "[exit]\n";

struct GameRun {
    int status = -1;
    std::string output;
    std::vector<int16_t> left;
    std::map<std::string, std::string> vars;
    // Whether any sample of the sample frames [from, to) is not silent.
    bool Sounds(size_t from, size_t to) const {
        for (size_t i = from; i < to && i < left.size(); ++i)
            if (left[i] != 0) return true;
        return false;
    }
};

GameRun Play(const std::string& input) {
    TempDir game;
    game.Write("system.ini",
               "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n");
    game.Write("main.iet", kScript);
    game.Write("beep.wav", ConstantWave(8000, 4410)); // 0.1 s
    game.Write("input.txt", input);
    GameRun run;
    run.status =
        RunCommand("cd '" + game.Path() + "' && '" + EngineBinary() + "' '" + game.Path() +
                       "' -headless -renderer soft -input input.txt -audiodump out.wav -dumpvars vars.txt "
                       "-maxframes 200",
                   &run.output);
    const std::vector<int16_t> both = ReadDump(game / "out.wav");
    for (size_t i = 0; i < both.size(); i += 2)
        run.left.push_back(both[i]);
    run.vars = ReadVariableDump(game / "vars.txt");
    return run;
}

} // namespace

TEST(BacklogVoiceGame, ClickingTheVoicedLineInTheBacklogPlaysItsVoiceAgain) {
    struct Case {
        const char* what;
        const char* clickAt; // where the page is clicked in the backlog (frame 40)
        bool heardAgain;
    };
    // The first line sits at y 28-48 from x 12: "Voiced line." then " Plain.".
    const Case cases[] = {
        {"on the voiced line", "30 38", true},
        {"on the plain text after it", "150 38", false},
    };
    for (const Case& c : cases) {
        const GameRun run = Play(std::string("10 click 300 230\n30 wheel up\n40 click ") + c.clickAt +
                                 "\n50 key esc\n60 click 300 230\n");
        ASSERT_EQ(run.status, 0) << c.what << "\n" << run.output;
        ASSERT_GT(run.left.size(), 55 * kFrame) << c.what;
        EXPECT_TRUE(run.Sounds(0, 2 * kFrame)) << c.what << ": the voice plays with its line";
        EXPECT_FALSE(run.Sounds(10 * kFrame, 39 * kFrame)) << c.what;
        EXPECT_EQ(run.Sounds(39 * kFrame, 43 * kFrame), c.heardAgain) << c.what;
        EXPECT_FALSE(run.Sounds(50 * kFrame, run.left.size())) << c.what;
        // Hearing it again wrote nothing into the page on show.
        EXPECT_EQ(run.vars.count("t.log.size") ? run.vars.at("t.log.size") : "", "1") << c.what;
        EXPECT_EQ(run.vars.count("t.log.0") ? run.vars.at("t.log.0") : "", "\\\\,Now.") << c.what;
    }
}
