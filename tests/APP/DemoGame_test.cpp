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
