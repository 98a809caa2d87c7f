// The engine's wait states seen through the hosts it talks to: which frames show the click-wait glyph.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "APP/CDynamicVariables.h"
#include "FILE/CFile.h"
#include "PLATFORM/Platform.h"
#include "APP/CVelmoraKeyConfig.h"
#include "SCRIPT/CScript.h"
#include "SCRIPT/CVelmora.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

class GlyphRecorder : public IMessageHost {
public:
    void ShowClickGlyph(bool) override { shown = true; }
    void HideClickGlyph() override { shown = false; }
    bool shown = false;
};

// Decides on the frames listed.
class DecideOn : public IRoleInput {
public:
    explicit DecideOn(std::set<int> frames) : m_frames(std::move(frames)) {}
    bool IsRoleTriggered(int role) override { return role == CVelmoraKeyConfig::kDecide && m_frames.count(frame); }
    int frame = 0;

private:
    std::set<int> m_frames;
};

// A game folder holding `script` as its boot script, the current directory while it lives.
class BootScript {
public:
    explicit BootScript(const std::string& script) {
        m_game.Write("main.iet", script);
        m_old = Platform::GetCurrentDirectory();
        m_entered = !Platform::SetCurrentDirectory(m_game.Path());
        CDynamicVariables* config = CDynamicVariables::GetInstance();
        config->SetString("ini.Boot", "main.iet");
        config->SetString("ini.Charset", "utf-8");
    }
    ~BootScript() { EXPECT_FALSE(Platform::SetCurrentDirectory(m_old)); }
    bool Entered() const { return m_entered; }
    // Writes (or rewrites) another file of the game.
    void Write(const std::string& name, const std::string& content) { m_game.Write(name, content); }

private:
    test::TempDir m_game;
    std::string m_old;
    bool m_entered = false;
};

} // namespace

TEST(CVelmoraState, AWaitWithInputShowsNoGlyphButTheNextClickWaitDoes) {
    // Each case ends the glyph-less wait another way; the click wait after it must show its glyph.
    const struct {
        const char* how;
        const char* wait;
        std::set<int> decide;
    } cases[] = {
        {"a click", "[wait time=100000 input=1]", {3}},
        {"its time", "[wait time=50 input=1]", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        BootScript game(std::string(c.wait) + "\n[var name=t.after data=1]\n[@]\n");
        ASSERT_TRUE(game.Entered());

        CFileFactory files;
        GlyphRecorder messages;
        DecideOn input(c.decide);
        CVelmora engine(files);
        engine.SetMessageHost(&messages);
        engine.SetInput(&input);
        ASSERT_FALSE(engine.Init());
        uint32_t now = 16;
        engine.Step(now);
        EXPECT_EQ(engine.Caret().state, STATE_CLICK_WAIT);
        EXPECT_FALSE(messages.shown) << "the wait with input 1 shows no glyph";
        for (input.frame = 1; input.frame < 10; ++input.frame)
            engine.Step(now += 16);
        EXPECT_EQ(engine.Caret().state, STATE_CLICK_WAIT);
        EXPECT_EQ(engine.Caret().index, 3) << "waiting at the [@]";
        EXPECT_TRUE(messages.shown) << "the [@] after it shows its glyph";
    }
}

namespace {
// A message window that overflows on the first text it gets.
class Overflowing : public IMessageHost {
public:
    int AddText(const std::string& text, int, size_t& stop) override {
        stop = text.size() / 2;
        return m_first ? (m_first = false, -2) : 0;
    }

private:
    bool m_first = true;
};
} // namespace

TEST(CVelmoraState, IdleTimeIsTheTimeToTheNextDeadlineOrNoneWhileOnlyInputCanEndTheWait) {
    // After the first frame at 16 ms: how long frames could stop, asked at 16 ms and at 1016 ms.
    const uint32_t none = CVelmora::kNoDeadline;
    const struct {
        const char* script;
        uint32_t at16, at1016;
    } cases[] = {
        {"[@]", none, none},
        {"[stop]", none, none},
        {"[wait time=1000]", 1001, 1}, // it ends in the first frame past 1016 ms
        {"[wait time=1000 input=1]", 1001, 1},
        {"[wait scenario=1]", 0, 0},                      // text tweens move by the clock
        {"*top\n[jump label=top]", 0, 0},                 // the script keeps running
        {"[hide allow=1][exec command=hide]\n[@]", 0, 0}, // the request acts in the next frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        BootScript game(std::string(c.script) + "\n");
        ASSERT_TRUE(game.Entered());

        CFileFactory files;
        CVelmora engine(files);
        ASSERT_FALSE(engine.Init());
        engine.Step(16);
        EXPECT_EQ(engine.GetIdleTime(16), c.at16);
        EXPECT_EQ(engine.GetIdleTime(1016), c.at1016);
    }

    // An overflowing page waits for a click with the rest of its text queued: only the click goes on.
    BootScript game("[&linetag allow=0]A line too long for the window.\n");
    ASSERT_TRUE(game.Entered());
    CFileFactory files;
    Overflowing messages;
    CVelmora engine(files);
    engine.SetMessageHost(&messages);
    ASSERT_FALSE(engine.Init());
    engine.Step(16);
    ASSERT_EQ(engine.Caret().state, STATE_CLICK_WAIT);
    EXPECT_FALSE(engine.Caret().pending.empty());
    EXPECT_EQ(engine.GetIdleTime(16), CVelmora::kNoDeadline);
}

// ---- the author's reload: where a caret lands in an edited script, and who hears the log ----

namespace {

// The `data` of the block the caret stands at, or what stands there instead.
std::string DataAtCaret(CVelmora& engine) {
    const CScript* script = engine.GetScript(engine.Caret().file);
    if (!script) return "(no script)";
    const size_t index = static_cast<size_t>(engine.Caret().index);
    if (!script->Has(index)) return "(end)";
    CScriptBlock block = script->GetBlock(index);
    auto data = block.parameters.find("data");
    return data == block.parameters.end() ? "(" + block.command + ")" : data->second;
}

} // namespace

TEST(CVelmoraState, ReloadTheCaretKeepsItsLabelAndItsDistanceFromIt) {
    // The game stands at the click wait of scene.iet, before `[var data=next]`.
    const std::string scene = "*intro\n[var name=t.x data=intro]\n*start\n[var name=t.x data=a]\n@\n"
                              "[var name=t.x data=next]\n[var name=t.x data=last]\n";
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootScript game("[jump file=scene.iet label=start]\n");
        ASSERT_TRUE(game.Entered());
        game.Write("scene.iet", scene);
        CFileFactory files;
        CVelmora engine(files);
        ASSERT_FALSE(engine.Init());
        for (uint32_t now = 16; now < 200; now += 16)
            engine.Step(now);
        ASSERT_EQ(engine.Caret().state, STATE_CLICK_WAIT);
        ASSERT_EQ(DataAtCaret(engine), "next");

        game.Write("scene.iet", c.edited);
        std::string problem;
        EXPECT_EQ(engine.ReloadScriptsKeepingPlace({&engine.Caret()}, problem), c.fails);
        // On failure the scripts read before stay: the caret still finds its old block.
        EXPECT_EQ(DataAtCaret(engine), c.landsOn);
        if (c.fails)
            EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        else
            EXPECT_EQ(problem, "");
    }
}

TEST(CVelmoraState, ReloadEveryCaretOfTheCallStackMovesAndAMissingFileKeepsAll) {
    BootScript game("*top\n[call file=sub.iet label=s]\n[var name=t.x data=back]\n");
    ASSERT_TRUE(game.Entered());
    game.Write("sub.iet", "*s\n@\n[var name=t.x data=sub]\n");
    CFileFactory files;
    CVelmora engine(files);
    ASSERT_FALSE(engine.Init());
    for (uint32_t now = 16; now < 200; now += 16)
        engine.Step(now);
    ASSERT_EQ(engine.Caret().file, "sub.iet");
    ASSERT_EQ(engine.CallStack().size(), 1u);
    CVelmora::CCaret caller = engine.CallStack().front();
    CVelmora::CCaret callee = engine.Caret();

    game.Write("main.iet",
               "[var name=t.x data=new]\n*top\n[call file=sub.iet label=s]\n[var name=t.x data=back]\n");
    game.Write("sub.iet", "[var name=t.x data=new]\n*s\n@\n[var name=t.x data=sub]\n");
    std::string problem;
    CVelmora::CCaret movedCaller = caller, movedCallee = callee;
    ASSERT_FALSE(engine.ReloadScriptsKeepingPlace({&movedCallee, &movedCaller}, problem)) << problem;
    EXPECT_EQ(movedCallee.index, callee.index + 1);
    EXPECT_EQ(movedCaller.index, caller.index + 1);

    std::remove("sub.iet");
    CVelmora::CCaret keptCaller = caller, keptCallee = callee;
    EXPECT_TRUE(engine.ReloadScriptsKeepingPlace({&keptCallee, &keptCaller}, problem));
    EXPECT_NE(problem.find("sub.iet"), std::string::npos) << problem;
    EXPECT_EQ(keptCallee.index, callee.index);
    EXPECT_EQ(keptCaller.index, caller.index);
}

TEST(CVelmoraState, ReloadTerminalLevelAndErrorListenerHearBesideTheDiagnosticMode) {
    struct Case {
        const char* name;
        int mode, level, terminal;
        std::vector<int> written; // levels of 0..3 that reach the log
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
        for (int level = 0; level <= 3; ++level)
            engine.Log(level, "a.iet(1): level %d", level);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(heard, c.heard);
    }
}

namespace {
// A message window too small for any text: every run overflows without printing a byte.
class NeverFits : public IMessageHost {
public:
    int AddText(const std::string&, int, size_t& stop) override {
        stop = 0;
        ++calls;
        return -2;
    }
    int calls = 0;
};

// Counts the autosaves written at exit.
class AutosaveCounter : public ISaveHost {
public:
    void WriteAutosave(bool atExit) override { exits += atExit ? 1 : 0; }
    int exits = 0;
};
} // namespace

TEST(CVelmoraState, ShutdownEndsWhateverThePendingBlocksQueueAgain) {
    // The overflowing text queues a click wait, a page break and itself each time it runs: the
    // autosave at exit finishes the page in bounded work and is still written.
    BootScript game("[&linetag allow=0]Text that never fits.\n");
    ASSERT_TRUE(game.Entered());
    CFileFactory files;
    NeverFits messages;
    AutosaveCounter saves;
    CVelmora engine(files);
    engine.SetMessageHost(&messages);
    engine.SetSaveHost(&saves);
    ASSERT_FALSE(engine.Init());
    engine.SetAutosaveMode(1);
    engine.Step(16);
    ASSERT_EQ(engine.Caret().state, STATE_CLICK_WAIT);
    ASSERT_FALSE(engine.Caret().pending.empty());
    engine.Shutdown();
    EXPECT_EQ(saves.exits, 1);
    EXPECT_LE(messages.calls, CVelmora::kFrameBlockBudget)
        << "the text ran once per queued round, a bounded number of times";
}
