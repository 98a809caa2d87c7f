// The interpreter over small games: control flow, macros, calls and their messages.
#include <gtest/gtest.h>

#include <map>

#include "APP/CDynamicVariables.h"
#include "FILE/CFile.h"
#include "FILE/CPackFile.h"
#include "FILE/PackTestUtil.h"
#include "PLATFORM/Platform.h"
#include "APP/CVelmoraKeyConfig.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

// Presses the decide role on every frame, the way a player clicking through would.
class ClickEveryFrame : public IRoleInput {
public:
    // Returns true for the decide role on every call, so each click wait or stop is passed on the
    // frame after it begins.
    bool IsRoleTriggered(int role) override { return role == CVelmoraKeyConfig::kDecide; }
};

struct GameRun {
    std::vector<std::string> log; // debugprint data and level-1 messages, in order
    bool exited = false;
    // Counts the Step calls made, whether or not the game exited.
    int frames = 0;
};

// Writes the files into a temporary folder, makes it the current directory, and sets boot file,
// charset, debug mode 1 and debug level in the configuration singleton. Those settings remain
// after the function returns. It then steps the engine every 16 ms of fake time until it exits or
// maxFrames is reached.
GameRun RunGame(const std::map<std::string, std::string>& files, int maxFrames = 50,
                const char* charset = "utf-8", int debugLevel = 1) {
    test::TempDir game;
    for (const auto& [name, content] : files) game.Write(name, content);
    std::string old = Platform::GetCurrentDirectory();
    EXPECT_FALSE(Platform::SetCurrentDirectory(game.Path()));
    CDynamicVariables* config = CDynamicVariables::GetInstance();
    config->SetString("ini.Boot", "main.iet");
    config->SetString("ini.Charset", charset);
    config->SetInt("ini.DebugMode", 1);
    config->SetInt("ini.DebugLevel", debugLevel);

    GameRun run;
    CFileFactory factory;
    ClickEveryFrame input;
    {
        // The engine lives in its own block so it is destroyed before the old directory is
        // restored.
        CVelmora engine(factory);
        engine.SetInput(&input);
        engine.SetLogSink([&](int level, const std::string& line) {
            // Each log line ends with a newline, which is dropped here. For a level-0 line holding
            // "debugprint ", only the 11 characters after the tag's start onward are cut off,
            // leaving just the printed data.
            std::string text = line.substr(0, line.size() - 1);
            size_t tag = text.find("debugprint ");
            run.log.push_back(level == 0 && tag != std::string::npos ? text.substr(tag + 11) : text);
        });
        EXPECT_FALSE(engine.Init());
        uint32_t now = 0;
        for (; run.frames < maxFrames && !engine.IsExit(); ++run.frames) engine.Step(now += 16);
        run.exited = engine.IsExit();
    }
    EXPECT_FALSE(Platform::SetCurrentDirectory(old));
    return run;
}

using Log = std::vector<std::string>;

} // namespace

// Every case has to exit within 50 frames. After a macro returns, $who reads as "0" because the
// parameter is gone. A tag's text form is comma-separated with a backslash escaping a comma, and
// "*,name" defines a label. The two-space indent marks a message raised inside a macro call.
TEST(CVelmora, ControlFlowTable) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        Log expected;
    } cases[] = {
        {"nested if with a false outer condition runs the outer else",
         {{"main.iet", "[if estimate=$0]\n[if estimate=$1]\n[debugprint data=inner]\n[/if]\n[debugprint data=outer]\n"
                       "[else]\n[debugprint data=else]\n[/if]\n[debugprint data=after]\n"}},
         {"else", "after"}},
        {"the first true elseif runs; later branches are skipped",
         {{"main.iet", "[if estimate=$0]\n[debugprint data=a]\n[elseif estimate=$0]\n[debugprint data=b]\n"
                       "[elseif estimate=$2]\n[debugprint data=c]\n[elseif estimate=$1]\n[debugprint data=d]\n"
                       "[else]\n[debugprint data=e]\n[/if]\n[debugprint data=end]\n"}},
         {"c", "end"}},
        {"a false loop continues after its /loop, nested loops included",
         {{"main.iet", "[loop estimate=$0]\n[loop estimate=$1]\n[/loop]\n[debugprint data=body]\n[/loop]\n"
                       "[debugprint data=after]\n"}},
         {"after"}},
        {"a macro sees its parameters; they are gone after its return",
         {{"main.iet", "[greet who=world]\n[debugprint data=$who]\n"},
          {"macro.iet", "*greet\n[debugprint data=$who]\n[return]\n"}},
         {"world", "0"}},
        {"a built-in tag is never replaced by a macro of the same name",
         {{"main.iet", "[jump label=there]\n[debugprint data=skipped]\n*there\n[debugprint data=there]\n"},
          {"macro.iet", "*jump\n[debugprint data=macro]\n[return]\n"}},
         {"there"}},
        {"the end of a called file returns to the caller",
         {{"main.iet", "[call file=sub.iet]\n[debugprint data=back]\n"}, {"sub.iet", "[debugprint data=sub]\n"}},
         {"sub", "back"}},
        {"call to a missing label logs and leaves the stack alone",
         {{"main.iet", "[call label=nowhere]\n[debugprint data=next]\n"}},
         {"main.iet(1): [call file=\"\" label=\"nowhere\"] 指定された場所は見つかりません。", "next"}},
        {"jump to a missing file logs the place",
         {{"main.iet", "[jump file=gone.iet label=x]\n[debugprint data=next]\n"}},
         {"main.iet(1): [jump file=\"gone.iet\" label=\"x\"] 指定された場所は見つかりません。", "next"}},
        {"unknown tags are tried as macros, then reported",
         {{"main.iet", "[nosuch a=1]\n[debugprint data=next]\n"}},
         {"main.iet(1): [nosuch] 未知のタグ、または未定義のマクロです。", "next"}},
        {"tag executes a block given as text",
         {{"main.iet", "[tag data=\"*,name\"]\n[tag data=\"jump,label,far\"]\n[debugprint data=skipped]\n*far\n"
                       "[tag data=\"debugprint,data,a\\\\,b\"]\n[tag data=\"jump,label\"]\n"}},
         {"a,b", "main.iet(6): パラメータが不正です。"}},
        {"an unregistered tag inside a macro stores its parameters in the macro's scope",
         {{"main.iet", "[m]\n"}, {"macro.iet", "*m\n[unknowntag x=7]\n[debugprint data=$x]\n[return]\n"}},
         {"  macro.iet(2): [unknowntag] 未知のタグ、または未定義のマクロです。", "7"}},
        {"return with an empty stack ends the game",
         {{"main.iet", "[return]\n[debugprint data=never]\n"}},
         {}},
        {"macroadd makes labels of another file into macros; macrodel removes them",
         {{"main.iet", "[macroadd file=more.iet]\n[hello]\n[macrodel file=more.iet]\n[hello]\n"},
          {"more.iet", "*hello\n[debugprint data=hi]\n[return]\n"}},
         {"hi", "main.iet(4): [hello] 未知のタグ、または未定義のマクロです。"}},
        {"var stores values and string literals in apostrophes; loop bodies repeat until the condition fails",
         {{"main.iet", "[var name=t.n data=0]\n[var name=t.s data=$'a'+'b']\n[loop estimate=$t.n<3]\n"
                       "[var name=t.n data=$t.n+1]\n[debugprint data=$t.n]\n[/loop]\n[debugprint data=$t.s]\n"}},
         {"1", "2", "3", "ab"}},
        {"click waits and stops pass with a click",
         {{"main.iet", "(text)@\n[debugprint data=after-click]\n"}},
         {"after-click"}},
    };
    // The same RunGame settings are used for every case, at debug level 1.
    for (const Case& c : cases) {
        GameRun run = RunGame(c.files);
        EXPECT_EQ(run.log, c.expected) << c.name;
        EXPECT_TRUE(run.exited) << c.name;
    }
}

// Non-numeric values in numeric parameters are checked only at debug level 2, even after $
// resolution has produced them.
TEST(CVelmora, ScriptMistakesAreLoggedAtTheLineWhereTheyStand) {
    // This shared message follows the tag and its quoted parameter in each level-2 line.
    const std::string notNumber = "数値が必要なパラメータに数値ではない値が指定されました。";
    struct Case {
        const char* name;
        std::string script;
        int level;
        Log expected;
    } cases[] = {
        {"an unclosed tag is named at the line it opened; what follows it is dropped",
         "[debugprint data=a]\n[debugprint data=\"b\n[debugprint data=c]\n[exit]\n",
         1,
         {"a", "main.iet(2): 閉じられていないタグ [debugprint があるため、ファイルの終わりまでが無視されます。"}},
        {"a line tag without tag.ini is named at its own line",
         "[debugprint data=a]\nhello world\n[debugprint data=b]\n",
         1,
         {"a", "main.iet(2): スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。",
          "b"}},
        {"a word where a number belongs is named with its tag and parameter, after $ resolution too",
         "[wait time=fast]\n[var name=t.s data=$'abc']\n[wait time=$t.s]\n[wait time=10]\n[if estimate=yes]\n[/if]\n",
         2,
         {"main.iet(1): [wait time=\"fast\"] " + notNumber, "main.iet(3): [wait time=\"abc\"] " + notNumber,
          "main.iet(5): [if estimate=\"yes\"] " + notNumber}},
        {"below level 2 numbers are not looked at", "[wait time=fast]\n", 1, {}},
    };
    for (const Case& c : cases) {
        GameRun run = RunGame({{"main.iet", c.script}}, 50, "utf-8", c.level);
        EXPECT_EQ(run.log, c.expected) << c.name;
        EXPECT_TRUE(run.exited) << c.name;
    }
}

// TagNames begins with "tag" and ends with "macrodel". A /loop without a matching loop leaves the
// file, and the end of the boot file ends the game. A loop that waits 0 ms on every pass ends each
// frame but never exits, so all 20 frames run.
TEST(CVelmora, EveryTagNameIsKnownAndRunawayLoopsStayBounded) {
    const auto& names = CVelmora::TagNames();
    EXPECT_EQ(names.front(), "tag");
    EXPECT_EQ(names.back(), "macrodel");
    EXPECT_NE(std::find(names.begin(), names.end(), "setonsoundfinish"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "delonclick"), names.end());

    // A /loop without loop leaves the file; a loop that never ends only costs its frames.
    GameRun unmatched = RunGame({{"main.iet", "[debugprint data=x]\n[/loop]\n[debugprint data=never]\n"}});
    EXPECT_EQ(unmatched.log, Log({"x"}));
    EXPECT_TRUE(unmatched.exited);
    GameRun forever = RunGame({{"main.iet", "*top\n[loop estimate=$1]\n[wait time=0]\n[/loop]\n"}}, 20);
    EXPECT_FALSE(forever.exited);
    EXPECT_EQ(forever.frames, 20);
}

// A frame stops after 100000 blocks, and half of them are [nosuch]. Frame one writes one line,
// counts 49999 repeats and then warns once. The 100000 unknown tags of frames two and three give
// one written line and 99999 counted ones, with no second warning.
TEST(CVelmora, AScriptThatNeverWaitsEndsEachFrameAtItsBudgetAndItsLogStaysShort) {
    // A typo'd jump target jumps to the top of the file, for ever; the unknown tag logs every round.
    GameRun run =
        RunGame({{"main.iet", "[nosuch]\n[jump labl=second]\n*second\n[debugprint data=never]\n"}}, 3);
    EXPECT_FALSE(run.exited);
    EXPECT_EQ(run.frames, 3);
    ASSERT_EQ(run.log.size(), 5u) << testing::PrintToString(run.log);
    const std::string unknown = "main.iet(1): [nosuch] 未知のタグ、または未定義のマクロです。";
    EXPECT_EQ(run.log[0], unknown);
    // Half the frame's blocks are the unknown tag: one line written, the rest counted.
    EXPECT_EQ(run.log[1], "  (上の行がさらに 49999 回繰り返されました。)");
    EXPECT_EQ(run.log[2], "main.iet(1): スクリプトが 100000 "
                          "ブロックの間待たずに実行され続けたため、続きは次のフレームで実行します。");
    // Said once per stretch without a wait, not once per frame.
    EXPECT_EQ(run.log[3], unknown);
    EXPECT_EQ(run.log[4], "  (上の行がさらに 99999 回繰り返されました。)");
}

// The warning is counted by matching part of its text. The single wait splits the run into two
// stretches without waits, and each stretch warns once over the 6 frames.
TEST(CVelmora, RunawayWarningComesBackOnlyAfterTheScriptWaited) {
    // The loop waits once after 150000 blocks, then loops for good: two stretches, two warnings.
    GameRun run =
        RunGame({{"main.iet", "[var name=t.n data=0]\n*top\n[var name=t.n data=$t.n+1]\n"
                              "[if estimate=$t.n==50000]\n[wait time=0]\n[/if]\n[jump label=top]\n"}},
                6);
    int warnings = 0;
    for (const std::string& line : run.log)
        warnings += line.find("待たずに実行され続けた") != std::string::npos;
    EXPECT_EQ(warnings, 2) << testing::PrintToString(run.log);
}

// With English notes on, an indented English line follows only the first message of each kind. [b]
// and [c] repeat the unknown-tag kind and get no note. All four messages come within a single
// frame.
TEST(CVelmora, EnglishNotesFollowTheFirstMessageOfEachKind) {
    test::TempDir game;
    game.Write("main.iet", "[a]\n[b]\n[jump label=none]\n[c]\n");
    std::string old = Platform::GetCurrentDirectory();
    ASSERT_FALSE(Platform::SetCurrentDirectory(game.Path()));
    CDynamicVariables* config = CDynamicVariables::GetInstance();
    config->SetString("ini.Boot", "main.iet");
    config->SetString("ini.Charset", "utf-8");
    config->SetInt("ini.DebugMode", 1);
    config->SetInt("ini.DebugLevel", 1);
    std::string log;
    {
        CFileFactory factory;
        CVelmora engine(factory);
        engine.SetEnglishNotes(true);
        // The raw lines are joined together, each keeping its newline.
        engine.SetLogSink([&](int, const std::string& line) { log += line; });
        ASSERT_FALSE(engine.Init());
        engine.Step(16);
    }
    EXPECT_FALSE(Platform::SetCurrentDirectory(old));
    EXPECT_EQ(log,
              "main.iet(1): [a] 未知のタグ、または未定義のマクロです。\n  (unknown tag or undefined macro)\n"
              "main.iet(2): [b] 未知のタグ、または未定義のマクロです。\n"
              "main.iet(3): [jump file=\"\" label=\"none\"] 指定された場所は見つかりません。\n"
              "  (the file or label to go to was not found)\n"
              "main.iet(4): [c] 未知のタグ、または未定義のマクロです。\n");
}

// In Shift_JIS the second byte of 表 and ソ is 0x5C, the escape character of the tag's text form: it
// must stay inside its character, while a backslash of its own still escapes a comma.
TEST(CVelmora, TagTextKeepsShiftJisCharactersWhoseTrailByteIsABackslash) {
    // hyo and so each pair a lead byte with 0x5C. The escaped comma reaches the output as a plain
    // comma, while both characters stay whole. The label defined through tag text is found by the
    // jump, so "skipped" never prints.
    const std::string hyo = "\x95\x5c", so = "\x83\x5c";
    GameRun run = RunGame({{"main.iet", "[tag data=\"debugprint,data," + hyo + so + "\\\\," + hyo +
                                            "\"]\n"
                                            "[tag data=\"*," +
                                            so + "\"]\n[tag data=\"jump,label," + so +
                                            "\"]\n"
                                            "[debugprint data=skipped]\n*" +
                                            so + "\n[debugprint data=" + so + "]\n"}},
                          50, "Shift_JIS");
    EXPECT_EQ(run.log, Log({hyo + so + "," + hyo, so})) << testing::PrintToString(run.log);
    // The charset is reset because the configuration singleton keeps Shift_JIS for the tests that
    // follow.
    CDynamicVariables::GetInstance()->SetString("ini.Charset", "utf-8");
}

// Scripts that recurse without end: the runaway is cut at a fixed depth with a message naming the
// place, every level unwinds, and the script goes on with the block after the one that started it.
TEST(CVelmora, RunawayRecursionIsCutWithAMessage) {
    // Nesting blocks is cut at 64 levels and calls at 1000 levels; kMaxCallDepth sets the indent
    // that the call message is expected to carry.
    const std::string nesting = "[tag] ブロックの入れ子が64段を超えたため、実行を打ち切りました。"
                                "tag や elseif が自分自身を実行し続けていないか確認してください。";
    const std::string calls = "呼び出しの入れ子が1000段を超えたため、呼び出しませんでした。"
                              "マクロや call が自分自身を呼び続けていないか確認してください。";
    // The log indents two blanks per call-stack entry: the stack is full when the message comes.
    const std::string full(2 * CVelmora::kMaxCallDepth, ' ');
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        Log expected;
    } cases[] = {
        {"tag executing itself through a variable",
         {{"main.iet", "[var name=t.x data=\"tag,data,$t.x\"]\n[tag data=$t.x]\n[debugprint data=next]\n"}},
         {"main.iet(2): " + nesting, "next"}},
        {"a macro calling itself before its return",
         {{"main.iet", "[rec depth=1]\n[debugprint data=next]\n"}, {"macro.iet", "*rec\n[rec]\n[return]\n"}},
         {full + "macro.iet(2): [rec] " + calls, "next"}},
        {"call recursion through a label",
         {{"main.iet", "[call label=r]\n[debugprint data=next]\n[exit]\n*r\n[call label=r]\n[return]\n"}},
         {full + "main.iet(5): [call] " + calls, "next"}},
    };
    // Each case must exit on its first frame, having logged the cut and then "next".
    for (const Case& c : cases) {
        GameRun run = RunGame(c.files, 3);
        EXPECT_EQ(run.log, c.expected) << c.name;
        EXPECT_TRUE(run.exited) << c.name;
        EXPECT_EQ(run.frames, 1) << c.name << ": the runaway and the rest of the script fit in one frame";
    }
}

// Archives mount whenever a file is first needed, possibly before the engine exists: what their
// volumes lacked is logged when the engine can, and only once.
TEST(CVelmora, DamagedOrMissingVolumesAreLoggedOnce) {
    // Builds a split archive in which root.pfs.000 is missing and root.pfs.001 is two bytes short.
    // The cache is cleared so the archive mounts fresh, before any engine exists.
    test::TempDir dir;
    const std::string volume = test::MakePf2({{"b.txt", "bbbb"}});
    dir.Write("root.pfs", test::MakePf2({{"a.txt", "a"}}));
    dir.Write("root.pfs.001", volume.substr(0, volume.size() - 2));
    CPackFile::ClearCache();
    CPackFile pack;
    std::vector<std::string> names;
    // Listing the root archive returns false and so passes the assertion even though its volumes
    // are damaged; this mount is what records the problems that are logged later.
    ASSERT_FALSE(pack.ListEntries(dir / "root.pfs", names));

    // dir / name joins the folder and the file into the path string that the messages name.
    const Log expected = {
        dir / "root.pfs.000" + ": 分割アーカイブが見つかりません（後の番号はあります）。この中のファイルは使えません。",
        dir / "root.pfs.001" + ": 分割アーカイブが壊れているか途中で切れているため、この中のファイルは使えません。",
        "next"};
    const std::map<std::string, std::string> game = {{"main.iet", "[debugprint data=next]\n"}};
    // The first game logs both volume problems before its own output. The second game shows that
    // they are not logged again.
    EXPECT_EQ(RunGame(game).log, expected);
    EXPECT_EQ(RunGame(game).log, Log({"next"}));
    // The cache is cleared again so later tests do not see this archive mounted.
    CPackFile::ClearCache();
}
