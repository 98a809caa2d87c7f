// The demo game that `make play` shows, played to its end headless with every click wait answered
// and Enter pressed now and then for its name field and dialogs: it must keep booting, reach its
// last line and report no script error on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

using namespace velmora;

TEST(DemoGame, PlaysToItsEnd) {
    test::TempDir game;
    // A copy: the engine makes its save folder inside the game folder.
    std::filesystem::copy(std::string(VELMORA_TEST_DIR) + "/../examples/demo", game.Path(),
                          std::filesystem::copy_options::recursive);
    // Enter three times a second: the name field takes the one after its first second, each dialog
    // the first after its half second, the last dialog's OK ends the demo.
    std::string enters;
    for (int frame = 0; frame < 3000; frame += 20)
        enters += std::to_string(frame) + " key enter\n";
    game.Write("enters.txt", enters);
    std::string out;
    const int status = test::RunCommand(
        "cd '" + game.Path() + "' && '" + test::EngineBinary() + "' '" + game.Path() +
            "' -headless -autoclick -input enters.txt -dumpvars vars.txt -maxframes 3000 -shot end.png "
            "-audiodump sound.wav",
        &out);
    EXPECT_EQ(status, 0) << "the demo did not end by itself:\n" << out;
    EXPECT_NE(out.find("Three rounds, as planned."), std::string::npos) << out;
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
// ends says where: block 102, the first click wait; without the load it would be 103). The copy
// goes straight to the story, so the movie, the name field and the title menu before it do not
// decide when the menu's keys arrive.
TEST(DemoGame, SavesAndLoadsFromTheRightClickMenu) {
    test::TempDir game;
    std::filesystem::copy(std::string(VELMORA_TEST_DIR) + "/../examples/demo", game.Path(),
                          std::filesystem::copy_options::recursive);
    std::string script = test::ReadFileBytes(game / "main.iet");
    const std::string rclick = "[rclick allow=1]\n";
    ASSERT_NE(script.find(rclick), std::string::npos);
    script.insert(script.find(rclick) + rclick.size(), "[jump label=story]\n");
    game.Write("main.iet", script);
    game.Write("menu.txt", "260 click 10 10 right\n270 key 1\n280 click 10 10 right\n290 click 400 300\n"
                           "300 click 400 300\n330 click 10 10 right\n340 key 3\n350 click 10 10 right\n");
    std::string out;
    const int status = test::RunCommand("cd '" + game.Path() + "' && '" + test::EngineBinary() + "' '" +
                                            game.Path() + "' -headless -maxframes 400 -input menu.txt",
                                        &out);
    EXPECT_EQ(status, 3) << out;
    EXPECT_NE(out.find("Saved into slot 1."), std::string::npos) << out;
    EXPECT_NE(out.find("Loading slot 1."), std::string::npos) << out;
    EXPECT_EQ(out.find(": ["), std::string::npos) << out;
    std::string info;
    EXPECT_EQ(test::RunCommand("'" + test::ToolBinary() + "' saveinfo '" + (game / "save/autosave.dat") + "'",
                               &info),
              0);
    EXPECT_NE(info.find("position: main.iet block 102, click wait"), std::string::npos) << info;
}
