// The starter game of `velmora-tool new`, played headless: from its title through the first scene
// and out again, saving and loading through its own screens, its options moving a setting, and what
// the command refuses. Coordinates are those of the default 1280 x 720 layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

using namespace velmora;

namespace {

// Writes a starter game into GAME (warnings shown too, so a script fault cannot hide).
void NewGame(test::TempDir& game, const std::string& switches = "") {
    std::string out;
    ASSERT_EQ(test::RunCommand("'" + test::ToolBinary() + "' new '" + game.Path() + "' " + switches, &out), 0)
        << out;
    std::string ini = test::ReadFileBytes(game / "system.ini");
    const size_t level = ini.find("DEBUG_LEVEL=1");
    ASSERT_NE(level, std::string::npos) << ini;
    ini.replace(level, 13, "DEBUG_LEVEL=2");
    game.Write("system.ini", ini);
}

int Play(test::TempDir& game, const std::string& input, const std::string& switches, std::string& out) {
    game.Write("input.txt", input);
    return test::RunCommand("cd '" + game.Path() + "' && '" + test::EngineBinary() + "' '" + game.Path() +
                                "' -headless -input input.txt -dumpvars vars.txt " + switches,
                            &out);
}

// A pointer that moves onto a button and clicks it (a move first, so the hover runs as a person's).
std::string Press(int frame, int x, int y) {
    const std::string at = std::to_string(x) + " " + std::to_string(y) + "\n";
    return std::to_string(frame - 2) + " move " + at + std::to_string(frame) + " click " + at;
}

const int kStartX = 640, kStartY = 358, kOptionsY = 498, kQuitY = 568; // title buttons
const int kQuickMenuY = 682, kSaveX = 722, kLoadX = 814;               // quick menu
const int kSlot1X = 300, kSlot1Y = 200, kBackX = 640, kBackY = 648;    // save and load screens

} // namespace

TEST(StarterGame, PlaysFromItsTitleThroughTheFirstSceneAndQuits) {
    test::TempDir game;
    NewGame(game);
    // Start, then every click wait answered; back at the title, Quit and OK (Enter) end the game.
    std::string input = Press(60, kStartX, kStartY);
    for (int frame = 100; frame < 3000; frame += 20)
        input += std::to_string(frame) + " key enter\n" + Press(frame + 10, kStartX, kQuitY);
    std::string out;
    EXPECT_EQ(Play(game, input, "-autoclick -maxframes 3000", out), 0) << "the game did not end:\n" << out;
    EXPECT_NE(out.find("The first scene is over."), std::string::npos) << out;
    EXPECT_EQ(out.find(": ["), std::string::npos) << "a script error or warning:\n" << out;
    EXPECT_EQ(test::ReadVariableDump(game / "vars.txt")["g.cleared"], "1");
}

// Saved at Mina's line through the quick menu, moved on to Ren's, loaded again: the story stands at
// Mina's line with the save screen gone, and the slot has its thumbnail.
TEST(StarterGame, SavesAndLoadsThroughItsOwnScreens) {
    test::TempDir game;
    NewGame(game);
    const std::string input = Press(60, kStartX, kStartY) + "150 click 640 100\n200 click 640 100\n" +
                              Press(262, kSaveX, kQuickMenuY) + Press(322, kSlot1X, kSlot1Y) +
                              Press(382, kBackX, kBackY) + "440 click 640 100\n" +
                              Press(502, kLoadX, kQuickMenuY) + Press(562, kSlot1X, kSlot1Y);
    std::string out;
    EXPECT_EQ(Play(game, input, "-maxframes 640 -shot end.png", out), 3) << out;
    EXPECT_EQ(out.find(": ["), std::string::npos) << out;
    auto vars = test::ReadVariableDump(game / "vars.txt");
    EXPECT_EQ(vars["speaker"], "Mina") << "the load took the story back to the saved line";
    EXPECT_EQ(vars["ingame"], "1");
    EXPECT_TRUE(std::filesystem::exists(game / "save/slot1.dat"));
    EXPECT_TRUE(std::filesystem::exists(game / "save/thumb1.png"));
    std::string info;
    ASSERT_EQ(test::RunCommand("'" + test::ToolBinary() + "' saveinfo '" + (game / "save/autosave.dat") + "'",
                               &info),
              0);
    EXPECT_EQ(info.find("ui.slot"), std::string::npos) << "the save screen stayed open after the load:\n"
                                                       << info;
}

// The music slider of the Options screen, dragged to its left end, sets s.bgmvol to 0.
TEST(StarterGame, OptionsSliderSetsTheMusicVolume) {
    test::TempDir game;
    NewGame(game);
    // The music knob stands at the right end of its track (1000) in the third row.
    const std::string input = Press(60, kStartX, kOptionsY) +
                              "100 move 1066 298\n102 down 1066 298\n104 move 900 298\n" +
                              "106 move 560 298\n108 up 560 298\n" + Press(130, kBackX, kBackY);
    std::string out;
    EXPECT_EQ(Play(game, input, "-maxframes 180", out), 3) << out;
    EXPECT_EQ(out.find(": ["), std::string::npos) << out;
    EXPECT_EQ(test::ReadVariableDump(game / "vars.txt")["s.bgmvol"], "0");
}

TEST(StarterGame, TitleAndSizeShapeTheGame) {
    test::TempDir game;
    NewGame(game, "-title 'Night Ferry' -size 800x600");
    const std::string ini = test::ReadFileBytes(game / "system.ini");
    EXPECT_NE(ini.find("WIDTH=800\nHEIGHT=600\n"), std::string::npos) << ini;
    EXPECT_NE(test::ReadFileBytes(game / "main.iet").find("[caption data=\"Night Ferry\"]"),
              std::string::npos);
    // The backdrop fills the screen: a PNG's width and height are big-endian at bytes 16 and 20.
    const std::string png = test::ReadFileBytes(game / "image/title.png");
    ASSERT_GT(png.size(), 24u);
    auto be32 = [&png](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 800u);
    EXPECT_EQ(be32(20), 600u);
    // The smaller layout still plays through: Start sits at the centre of 800 x 600.
    std::string input = Press(60, 400, 304);
    for (int frame = 100; frame < 2000; frame += 20)
        input += std::to_string(frame) + " key enter\n";
    std::string out;
    EXPECT_EQ(Play(game, input, "-autoclick -maxframes 2000", out), 3) << out;
    EXPECT_NE(out.find("The first scene is over."), std::string::npos) << out;
    EXPECT_EQ(out.find(": ["), std::string::npos) << out;
}

TEST(StarterGame, RefusesWhatItCannotWriteAndLeavesAGameAlone) {
    const struct {
        const char* switches;
        const char* message;
    } cases[] = {
        {"-size 320x200", "-size 320x200: expected"},
        {"-size 1280", "-size 1280: expected"},
        {"-title 'A \"quoted\" title'", "cannot hold double quotes"},
        {"-title 'back\\slash'", "cannot hold double quotes"},
        {"-colour red", "unexpected \"-colour\""},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        std::string out;
        EXPECT_EQ(test::RunCommand("'" + test::ToolBinary() + "' new '" + (dir / "game") + "' " + c.switches +
                                       " 2>&1",
                                   &out),
                  1)
            << c.switches;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.switches << ": " << out;
        EXPECT_FALSE(std::filesystem::exists(dir / "game/main.iet")) << c.switches;
    }
    test::TempDir game;
    game.Write("main.iet", "my own story\n");
    std::string out;
    EXPECT_EQ(test::RunCommand("'" + test::ToolBinary() + "' new '" + game.Path() + "' 2>&1", &out), 1);
    EXPECT_NE(out.find("already holds a game"), std::string::npos) << out;
    EXPECT_EQ(test::ReadFileBytes(game / "main.iet"), "my own story\n");
}
