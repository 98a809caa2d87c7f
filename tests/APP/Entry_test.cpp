// The entry sequence, seen from outside: the real engine binary started on small game folders.
#include <gtest/gtest.h>

#include "PLATFORM/Platform.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {
int RunEngine(const test::TempDir& game, const std::string& extra, std::string* output,
              const std::string& env = "") {
    return test::RunCommand(env + " '" + test::EngineBinary() + "' '" + game.Path() + "' -headless " + extra, output);
}
} // namespace

TEST(Entry, BootsOrReportsTheStartupError) {
    test::TempDir game;
    std::string out;
    EXPECT_EQ(RunEngine(game, "", &out), 2) << out;
    EXPECT_NE(out.find("起動エラー"), std::string::npos) << out;
    EXPECT_NE(out.find("エンジンを起動できません。"), std::string::npos) << out;

    game.Write("main.iet", "*start\n");
    EXPECT_EQ(RunEngine(game, "", &out), 0) << out;

    game.Write("system.ini", "[WINDOWS]\nBOOT=first\n");
    EXPECT_EQ(RunEngine(game, "", &out), 2) << "BOOT names a missing script: " << out;
    game.Write("first.iet", "");
    EXPECT_EQ(RunEngine(game, "", &out), 0) << "the .iet extension may be left out: " << out;
}

TEST(Entry, ScreenSaverLaunchModes) {
    test::TempDir game;
    game.Write("system.ini", "[WINDOWS]\nSCREEN_SAVER=1\nSCREEN_SAVER_TITLE=Stars screen saver\n");
    // No boot script: only a run that really starts the game can fail to boot.
    std::string out;
    EXPECT_EQ(RunEngine(game, "-p 1234", &out), 0) << out;
    EXPECT_EQ(out, "") << "preview shows nothing";
    EXPECT_EQ(RunEngine(game, "", &out), 0) << out;
    EXPECT_NE(out.find("Stars screen saver"), std::string::npos) << out;
    EXPECT_EQ(RunEngine(game, "-S", &out), 2) << "full-screen run boots: " << out;
}

TEST(Entry, SaveFolderIsCreatedBelowTheGameOrTheDataHome) {
    test::TempDir game, home;
    game.Write("main.iet", "");
    game.Write("system.ini", "[WINDOWS]\nSAVEPATH=save\\slots\n");
    std::string out;
    ASSERT_EQ(RunEngine(game, "", &out), 0) << out;
    EXPECT_TRUE(Platform::IsDirectory(game / "save/slots"));
    EXPECT_FALSE(Platform::IsRegularFile(game / "save/slots/dummy"));

    game.Write("system.ini", "[WINDOWS]\nSAVEPATH=Maker/Game\nSAVEPATH_CSIDL=26\n");
    ASSERT_EQ(RunEngine(game, "", &out, "XDG_DATA_HOME='" + home.Path() + "'"), 0) << out;
    EXPECT_TRUE(Platform::IsDirectory(home / "Maker/Game"));
}

TEST(Entry, ShiftJisSavePathKeepsItsTrailBytes) {
    test::TempDir game;
    game.Write("main.iet", "");
    // セーブ\表\ソ in Shift_JIS; 表 and ソ end in the byte 0x5C.
    game.Write("system.ini", "[WINDOWS]\nSAVEPATH=\x83\x5a\x81\x5b\x83\x75\\\x95\x5c\\\x83\x5c\n");
    std::string out;
    ASSERT_EQ(RunEngine(game, "", &out), 0) << out;
    EXPECT_TRUE(Platform::IsDirectory(game / u8"セーブ/表/ソ")) << out;
}
