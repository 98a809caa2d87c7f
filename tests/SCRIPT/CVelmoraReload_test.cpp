// The author's reload: where a caret lands in an edited script, and where the engine's messages go
// beside the game's own diagnostic settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "APP/CDynamicVariables.h"
#include "FILE/CFile.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CScript.h"
#include "SCRIPT/CVelmora.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

// A game folder that is the current directory while the object lives.
class GameFolder {
public:
    // Captures the old directory, then enters the temp folder. The boot settings are written to
    // the process-wide CDynamicVariables instance, so each GameFolder resets the same keys: boot
    // file main.iet, UTF-8, and diagnostics off.
    GameFolder() : m_old(Platform::GetCurrentDirectory()) {
        EXPECT_FALSE(Platform::SetCurrentDirectory(m_dir.Path()));
        CDynamicVariables* config = CDynamicVariables::GetInstance();
        config->SetString("ini.Boot", "main.iet");
        config->SetString("ini.Charset", "utf-8");
        config->SetInt("ini.DebugMode", 0);
        config->SetInt("ini.DebugLevel", 0);
    }
    // Restores the directory in the destructor body, before m_dir's own destructor removes the
    // temp folder.
    ~GameFolder() { EXPECT_FALSE(Platform::SetCurrentDirectory(m_old)); }
    void Write(const std::string& name, const std::string& content) { m_dir.Write(name, content); }

private:
    // Declared before m_old, so the folder exists by the time the constructor body switches into
    // it.
    test::TempDir m_dir;
    std::string m_old;
};

// The `data` of the block the caret stands at, or what stands there instead.
std::string DataAtCaret(CVelmora& engine) {
    // Answers "(no script)" if the caret's file is not loaded and "(end)" past the last block.
    // Otherwise it answers the block's data parameter, or its command in parentheses when there is
    // no data.
    const CScript* script = engine.GetScript(engine.Caret().file);
    if (!script) return "(no script)";
    const size_t index = static_cast<size_t>(engine.Caret().index);
    if (!script->Has(index)) return "(end)";
    CScriptBlock block = script->GetBlock(index);
    auto data = block.parameters.find("data");
    return data == block.parameters.end() ? "(" + block.command + ")" : data->second;
}

} // namespace

TEST(CVelmoraReload, TheCaretKeepsItsLabelAndItsDistanceFromIt) {
    // The game stands at the click wait of scene.iet, before `[var data=next]`.
    const std::string scene = "*intro\n[var name=t.x data=intro]\n*start\n[var name=t.x data=a]\n@\n"
                              "[var name=t.x data=next]\n[var name=t.x data=last]\n";
    // `fails` is the expected return of ReloadScriptsKeepingPlace, which is true on failure.
    struct Case {
        const char* name;
        std::string edited;
        bool fails;
        std::string landsOn; // the data of the block the caret stands at afterwards
        const char* says;    // a part of the message when it fails
    } cases[] = {
        {"unchanged", scene, false, "next", ""},
        {"lines added above the label shift the block, not the place",
         "*new\n[var name=t.x data=1]\n[var name=t.x data=2]\n" + scene, false, "next", ""},
        {"the line after the wait edited",
         "*intro\n[var name=t.x data=intro]\n*start\n[var name=t.x data=a]\n@\n[var name=t.x data=edited]\n",
         false, "edited", ""},
        {"lines added before the caret count: the same number of blocks after the label",
         "*start\n[var name=t.x data=a]\n[var name=t.x data=added]\n@\n[var name=t.x data=next]\n", false,
         "(@)", ""},
        {"a label of the same name further down does not capture the caret",
         "*intro\n*start\n[var name=t.x data=a]\n@\n[var name=t.x data=next]\n*start\n[var name=t.x "
         "data=b]\n@\n",
         false, "next", ""},
        {"the label is gone", "*intro\n[var name=t.x data=a]\n@\n[var name=t.x data=next]\n", true, "next",
         "ラベル *start が見つからない"},
        {"too few blocks follow the label", "*start\n", true, "next", "ブロックが足りない"},
    };
    // Each case gets a fresh folder, engine and boot, so the reloads of earlier cases do not carry
    // over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game;
        game.Write("main.iet", "[jump file=scene.iet label=start]\n");
        game.Write("scene.iet", scene);
        CFileFactory files;
        CVelmora engine(files);
        ASSERT_FALSE(engine.Init());
        // Steps at 16 ms intervals up to 192 ms, which is enough for the jump to scene.iet to
        // reach the click wait.
        for (uint32_t now = 16; now < 200; now += 16)
            engine.Step(now);
        ASSERT_EQ(engine.Caret().state, STATE_CLICK_WAIT);
        ASSERT_EQ(DataAtCaret(engine), "next");

        game.Write("scene.iet", c.edited);
        std::string problem;
        // The caret is placed again by its label and by its distance in blocks from it. In the
        // "lines added before the caret" case that same distance now lands on "@", and the first
        // label of a name is the one used.
        EXPECT_EQ(engine.ReloadScriptsKeepingPlace({&engine.Caret()}, problem), c.fails);
        // On failure the scripts read before stay: the caret still finds its old block.
        EXPECT_EQ(DataAtCaret(engine), c.landsOn);
        if (c.fails)
            EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        else
            EXPECT_EQ(problem, "");
    }
}

TEST(CVelmoraReload, EveryCaretOfTheCallStackMovesAndAMissingFileKeepsAll) {
    GameFolder game;
    game.Write("main.iet", "*top\n[call file=sub.iet label=s]\n[var name=t.x data=back]\n");
    game.Write("sub.iet", "*s\n@\n[var name=t.x data=sub]\n");
    CFileFactory files;
    CVelmora engine(files);
    ASSERT_FALSE(engine.Init());
    for (uint32_t now = 16; now < 200; now += 16)
        engine.Step(now);
    ASSERT_EQ(engine.Caret().file, "sub.iet");
    ASSERT_EQ(engine.CallStack().size(), 1u);
    // Copies are kept so that each reload below starts from the same pre-reload carets.
    CVelmora::CCaret caller = engine.CallStack().front();
    CVelmora::CCaret callee = engine.Caret();

    // One block is added at the top of each file, so both carets must move by exactly one.
    game.Write("main.iet",
               "[var name=t.x data=new]\n*top\n[call file=sub.iet label=s]\n[var name=t.x data=back]\n");
    game.Write("sub.iet", "[var name=t.x data=new]\n*s\n@\n[var name=t.x data=sub]\n");
    std::string problem;
    CVelmora::CCaret movedCaller = caller, movedCallee = callee;
    ASSERT_FALSE(engine.ReloadScriptsKeepingPlace({&movedCallee, &movedCaller}, problem)) << problem;
    EXPECT_EQ(movedCallee.index, callee.index + 1);
    EXPECT_EQ(movedCaller.index, caller.index + 1);

    // With sub.iet gone the reload fails and names the file. The caller's index also stays
    // unchanged even though main.iet still exists, so no caret moves unless all of them can.
    std::remove("sub.iet");
    CVelmora::CCaret keptCaller = caller, keptCallee = callee;
    EXPECT_TRUE(engine.ReloadScriptsKeepingPlace({&keptCallee, &keptCaller}, problem));
    EXPECT_NE(problem.find("sub.iet"), std::string::npos) << problem;
    EXPECT_EQ(keptCallee.index, callee.index);
    EXPECT_EQ(keptCaller.index, caller.index);
}

TEST(CVelmoraReload, TerminalLevelAndErrorListenerHearBesideTheDiagnosticMode) {
    struct Case {
        const char* name;
        int mode, level, terminal;
        // The terminal level alone decides which of levels 0..3 reach the sink (none at -1, 0..1
        // at 1, 0..2 at 2), and the game's own level 3 setting lets level 3 through as well.
        std::vector<int> written; // levels of 0..3 that reach the log
        // In every case, including a game with all diagnostics off, the listener hears exactly the
        // one level-1 message.
        int heard;                // errors the listener got
    } cases[] = {
        {"a shipped game says nothing", 0, 0, -1, {}, 1},
        {"a terminal without DEBUG_MODE gets errors", 0, 0, 1, {0, 1}, 1},
        {"developer mode adds warnings", 0, 0, 2, {0, 1, 2}, 1},
        {"the game's own level still reaches the trace", 1, 3, 2, {0, 1, 2, 3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFileFactory files;
        CVelmora engine(files);
        engine.SetDiagnostics(c.mode, c.level);
        engine.SetTerminalLevel(c.terminal);
        std::vector<int> written;
        int heard = 0;
        engine.SetLogSink([&](int level, const std::string&) { written.push_back(level); });
        engine.SetErrorListener([&](const std::string& message) {
            ++heard;
            EXPECT_EQ(message, "a.iet(1): level 1");
        });
        // Logs each level 0..3 once through the printf-style Log, with the level number filled
        // into the message.
        for (int level = 0; level <= 3; ++level)
            engine.Log(level, "a.iet(1): level %d", level);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(heard, c.heard);
    }
}
