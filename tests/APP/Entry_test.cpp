// The entry sequence, seen from outside: the real engine binary started on small game folders.
#include <gtest/gtest.h>

#include "PLATFORM/Platform.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {
// Runs the engine binary on the game folder with -headless and any extra switches, and returns its
// exit status with the output captured. env is put in front as shell variable assignments for this
// one run.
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

// With SCREEN_SAVER=1, "-p 1234" exits 0 with no output, and a run with no switch exits 0 and
// prints SCREEN_SAVER_TITLE. Only -S tries to boot, and it fails with 2 because the folder has no
// script.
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

// A backslash in SAVEPATH separates folders, so save\slots becomes two nested folders. The second
// run sets XDG_DATA_HOME only for that run and expects the folder below it.
TEST(Entry, SaveFolderIsCreatedBelowTheGameOrTheDataHome) {
    test::TempDir game, home;
    game.Write("main.iet", "");
    game.Write("system.ini", "[WINDOWS]\nSAVEPATH=save\\slots\n");
    std::string out;
    ASSERT_EQ(RunEngine(game, "", &out), 0) << out;
    EXPECT_TRUE(Platform::IsDirectory(game / "save/slots"));
    // Only the folder is expected; no file named dummy may be left in it.
    EXPECT_FALSE(Platform::IsRegularFile(game / "save/slots/dummy"));

    game.Write("system.ini", "[WINDOWS]\nSAVEPATH=Maker/Game\nSAVEPATH_CSIDL=26\n");
    ASSERT_EQ(RunEngine(game, "", &out, "XDG_DATA_HOME='" + home.Path() + "'"), 0) << out;
    EXPECT_TRUE(Platform::IsDirectory(home / "Maker/Game"));
}

// Under LANG=C the startup error gives the Japanese text, names the boot script and the folder
// searched, and adds an English line beneath. Under a Japanese locale the English line is left
// out.
TEST(Entry, StartupErrorsNameWhatFailed) {
    test::TempDir game;
    std::string out;
    EXPECT_EQ(RunEngine(game, "", &out, "LANG=C LC_ALL= LC_MESSAGES="), 2) << out;
    EXPECT_NE(out.find("エンジンを起動できません。"), std::string::npos) << out;
    EXPECT_NE(out.find("the boot script \"main.iet\""), std::string::npos) << out;
    EXPECT_NE(out.find(game.Path()), std::string::npos) << "names the folder it looked in: " << out;
    EXPECT_NE(out.find("(The engine cannot start.)"), std::string::npos) << "English beneath: " << out;
    EXPECT_EQ(RunEngine(game, "", &out, "LANG=ja_JP.UTF-8 LC_ALL="), 2) << out;
    EXPECT_EQ(out.find("(The engine cannot start.)"), std::string::npos) << "Japanese locale: " << out;

    // A game folder that does not exist gets its own message, which names the path, with exit
    // status 2.
    EXPECT_EQ(
        test::RunCommand("'" + test::EngineBinary() + "' '" + game.Path() + "/nothing-here' -headless", &out),
        2);
    EXPECT_NE(out.find(game.Path() + "/nothing-here: no such game folder"), std::string::npos) << out;
}

// Every bad switch ends with status 2, states what was wrong, and points to --help. --help and
// --version exit 0.
TEST(Entry, CommandLineMistakesAreErrors) {
    test::TempDir game;
    game.Write("main.iet", "");
    struct Case {
        const char* switches;
        const char* message;
    } cases[] = {
        {"-nosuch", "unknown switch -nosuch"},
        {"-maxframes abc", "-maxframes needs a positive number of frames, not \"abc\""},
        {"-maxframes", "-maxframes needs a value"},
        {"-renderer vulkan", "-renderer takes gl or soft"},
        {"-scale 0", "-scale needs a whole number from 1 to 8, not \"0\""},
        {"-scale 9", "-scale needs a whole number from 1 to 8, not \"9\""},
        {"-scale 2x", "-scale needs a whole number from 1 to 8, not \"2x\""},
        {"-autoclick extra", "-autoclick takes no value, but \"extra\" follows it"},
        {"-dumpvars /nonexistent-folder/vars.txt",
         "the variable dump /nonexistent-folder/vars.txt cannot be written"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(RunEngine(game, c.switches, &out), 2) << c.switches << ": " << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.switches << ": " << out;
        EXPECT_NE(out.find("see velmora --help"), std::string::npos) << c.switches;
    }

    std::string out;
    EXPECT_EQ(test::RunCommand("'" + test::EngineBinary() + "' --help", &out), 0);
    for (const char* name :
         {"-headless", "-maxframes", "-input", "-dumpvars", "-shot", "-audiodump", "-renderer", "-scale"})
        EXPECT_NE(out.find(name), std::string::npos) << name << " in:\n" << out;
    EXPECT_EQ(test::RunCommand("'" + test::EngineBinary() + "' --version", &out), 0);
    // rfind with position 0 tests only for the prefix, so the output must begin with "velmora ".
    EXPECT_EQ(out.rfind("velmora ", 0), 0u) << out;
}

// A backslash in SAVEPATH separates folders, but a 0x5C byte that ends a two-byte character must
// stay part of that character. Exactly three nested folders are expected.
TEST(Entry, ShiftJisSavePathKeepsItsTrailBytes) {
    test::TempDir game;
    game.Write("main.iet", "");
    // セーブ\表\ソ in Shift_JIS; 表 and ソ end in the byte 0x5C.
    game.Write("system.ini", "[WINDOWS]\nSAVEPATH=\x83\x5a\x81\x5b\x83\x75\\\x95\x5c\\\x83\x5c\n");
    std::string out;
    ASSERT_EQ(RunEngine(game, "", &out), 0) << out;
    EXPECT_TRUE(Platform::IsDirectory(game / u8"セーブ/表/ソ")) << out;
}

// velmora-tool run boots the game as the engine does: graphics and window tags are known, there is a
// save folder, and the run stops where the script first waits.
TEST(Entry, ToolRunUsesTheEngineSetUp) {
    test::TempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=utf-8\nSAVEPATH=save\n");
    // The script stops at [@], so t.a is set and t.b is not, as the dump checks below show.
    game.Write("main.iet", "[caption data=t]\n[lyc id=bg file=none.png]\n[flip]\n[var name=t.a data=1]\n[@]\n"
                           "[var name=t.b data=1]\n");
    std::string out;
    EXPECT_EQ(test::RunCommand("cd '" + game.Path() + "' && '" + test::ToolBinary() +
                                   "' run . -debuglevel 1 -dumpvars v.txt",
                               &out),
              0)
        << out;
    // The tool must not report an unknown tag, yet lyc must have run far enough to report its
    // missing file.
    EXPECT_EQ(out.find("未知のタグ"), std::string::npos) << out;
    EXPECT_NE(out.find("[lyc file=\"none.png\"] 指定されたファイルは見つからないか、非対応形式です。"),
              std::string::npos)
        << "lyc really ran: " << out;
    // The run ends at the script's first wait in main.iet, and the save folder is created as in an
    // engine run.
    EXPECT_NE(out.find("waiting in state 1 at main.iet"), std::string::npos) << out;
    const std::string vars = test::ReadFileBytes(game / "v.txt");
    EXPECT_NE(vars.find("t.a=1"), std::string::npos) << vars;
    EXPECT_EQ(vars.find("t.b=1"), std::string::npos) << vars;
    EXPECT_TRUE(Platform::IsDirectory(game / "save"));
}
