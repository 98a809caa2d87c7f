// The engine's wait states seen through the hosts it talks to: which frames show the click-wait glyph.
#include <gtest/gtest.h>

#include <set>

#include "APP/CDynamicVariables.h"
#include "FILE/CFile.h"
#include "PLATFORM/Platform.h"
#include "APP/CVelmoraKeyConfig.h"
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
