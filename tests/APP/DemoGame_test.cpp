// The demo game that `make play` shows, played to its end headless with every click wait answered
// and Enter pressed now and then for its name field and dialogs: it must keep booting, reach its
// last line and report no script error on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

using namespace velmora;

namespace {

// A copy of the demo (the engine makes its save folder inside the game folder). A copy that goes
// straight to the story leaves out the movie, the name field and the title menu, so that scripted
// input meets the story at fixed frames.
void CopyDemo(test::TempDir& game, bool straightToStory) {
    std::filesystem::copy(std::string(VELMORA_TEST_DIR) + "/../examples/demo", game.Path(),
                          std::filesystem::copy_options::recursive);
    if (!straightToStory) return;
    std::string script = test::ReadFileBytes(game / "main.iet");
    const std::string rclick = "[rclick allow=1]\n";
    ASSERT_NE(script.find(rclick), std::string::npos);
    script.insert(script.find(rclick) + rclick.size(), "[jump label=story]\n");
    game.Write("main.iet", script);
}

// Runs the copy headless with INPUT as its scripted input; returns the exit status.
int Play(test::TempDir& game, const std::string& input, const std::string& switches, std::string& out) {
    game.Write("input.txt", input);
    return test::RunCommand("cd '" + game.Path() + "' && '" + test::EngineBinary() + "' '" + game.Path() +
                                "' -headless -input input.txt " + switches,
                            &out);
}

// A left click on the story's empty sky, every 10 frames from FROM up to TO.
std::string Clicks(int from, int to) {
    std::string s;
    for (int frame = from; frame <= to; frame += 10)
        s += std::to_string(frame) + " click 400 300\n";
    return s;
}

} // namespace

TEST(DemoGame, PlaysToItsEnd) {
    test::TempDir game;
    CopyDemo(game, false);
    // Enter three times a second: the name field takes the one after its first second, each dialog
    // the first after its half second, the last dialog's OK ends the demo. The title menu waits
    // for its Start button, clicked between the Enters.
    std::string input;
    for (int frame = 0; frame < 3000; frame += 20)
        input += std::to_string(frame) + " key enter\n" + std::to_string(frame + 10) + " click 400 354\n";
    std::string out;
    const int status = Play(
        game, input, "-autoclick -dumpvars vars.txt -maxframes 3000 -shot end.png -audiodump sound.wav", out);
    EXPECT_EQ(status, 0) << "the demo did not end by itself:\n" << out;
    EXPECT_NE(out.find("Three rounds, as planned."), std::string::npos) << out;
    EXPECT_EQ(out.find("Something went wrong."), std::string::npos) << out;
    EXPECT_NE(test::ReadFileBytes(game / "vars.txt").find("g.playername=Player\n"), std::string::npos);
    // Script errors and warnings are logged as "file(line): [tag ...] message".
    EXPECT_EQ(out.find(": ["), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(game / "end.png"));
    // The music, the click and the voice were heard: the dump is more than a header of silence.
    const std::string sound = test::ReadFileBytes(game / "sound.wav");
    ASSERT_GT(sound.size(), 44u);
    EXPECT_NE(sound.find_first_not_of('\0', 44), std::string::npos);
}

// The demo's save menu: in the right-click menu, key 1 saves slot 1; after a click moved the story
// on, key 3 loads it and the story stands where it was saved (the autosave written when the run
// ends says where: block 104, the first click wait; without the load it would be 105).
TEST(DemoGame, SavesAndLoadsFromTheRightClickMenu) {
    test::TempDir game;
    CopyDemo(game, true);
    std::string out;
    const int status = Play(game,
                            "260 click 10 10 right\n270 key 1\n280 click 10 10 right\n290 click 400 300\n"
                            "300 click 400 300\n330 click 10 10 right\n340 key 3\n350 click 10 10 right\n",
                            "-maxframes 400", out);
    EXPECT_EQ(status, 3) << out;
    EXPECT_NE(out.find("Saved into slot 1."), std::string::npos) << out;
    EXPECT_NE(out.find("Loading slot 1."), std::string::npos) << out;
    EXPECT_EQ(out.find(": ["), std::string::npos) << out;
    std::string info;
    EXPECT_EQ(test::RunCommand("'" + test::ToolBinary() + "' saveinfo '" + (game / "save/autosave.dat") + "'",
                               &info),
              0);
    EXPECT_NE(info.find("position: main.iet block 104, click wait"), std::string::npos) << info;
}

// A save made after the story counted its rounds and loaded again at once: the count is part of the
// game state, so the story still ends with its three rounds.
TEST(DemoGame, ALoadKeepsTheStorysCount) {
    test::TempDir game;
    CopyDemo(game, true);
    // Frame 236 is the click wait after the rounds; the menu saves, loads and is left.
    std::string input =
        Clicks(150, 230) + "236 click 10 10 right\n246 key 1\n256 key 3\n266 click 10 10 right\n";
    for (int frame = 280; frame < 1000; frame += 10)
        input += std::to_string(frame) + " click 400 300\n" + std::to_string(frame + 5) + " key enter\n";
    std::string out;
    EXPECT_EQ(Play(game, input, "-maxframes 1200", out), 0) << out;
    EXPECT_NE(out.find("Loading slot 1."), std::string::npos) << out;
    EXPECT_NE(out.find("Three rounds, as planned."), std::string::npos) << out;
    EXPECT_EQ(out.find("Something went wrong."), std::string::npos) << out;
}

// "Where now?" is a line of text with two links: each leads to its branch, and a click beside them
// takes the first.
TEST(DemoGame, EveryWayOfTheChoiceIsReachable) {
    struct Case {
        const char* click;
        const char* way;
    };
    const Case cases[] = {{"450 442", "tower"}, {"150 442", "garden"}, {"400 300", "garden"}};
    for (const Case& c : cases) {
        test::TempDir game;
        CopyDemo(game, true);
        std::string input = Clicks(150, 310) + "325 move " + c.click + "\n328 click " + c.click + "\n";
        for (int frame = 360; frame < 700; frame += 20)
            input += std::to_string(frame) + " key enter\n";
        std::string out;
        EXPECT_EQ(Play(game, input, "-maxframes 800 -dumpvars vars.txt", out), 0) << out;
        EXPECT_NE(test::ReadFileBytes(game / "vars.txt").find(std::string("\nway=") + c.way + "\n"),
                  std::string::npos)
            << "a click at " << c.click << "\n"
            << out;
    }
}
