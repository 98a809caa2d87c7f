// What the engine accepts of its own members when a save comes from outside: file names inside the
// game, pending blocks and event targets that restore state only, hooks that are the game's own.
#include <gtest/gtest.h>

#include "FILE/CFile.h"
#include "SCRIPT/CVelmora.h"
#include "support/ScriptBlocks.h"

using namespace velmora;

namespace {

using test::Tag;

// Stands for the tags the other subsystems record.
bool RecordedElsewhere(const CScriptBlock& b) {
    // The predicate CheckSavedState is given for tags recorded elsewhere; here only lyprop counts.
    // The pending test shows it does not decide alone: a lyprop that names a file outside the game
    // is still dropped.
    return b.type == ScriptBlockType::Tag && b.command == "lyprop";
}

// Any name outside the game folder, in the macro files, the right-click file, the caret or any
// call-stack frame, makes CheckSavedState return true, meaning refused, with the message in
// problem. A state whose names all stay inside returns false.
TEST(SavedStateChecks, NamesOutsideTheGameRefuseTheWholeSave) {
    CFileFactory files;
    CVelmora engine(files);
    struct Case {
        const char* what;
        void (*set)(CVelmora::CSavedState&);
    } cases[] = {
        {"macro file",
         [](CVelmora::CSavedState& s) {
             // The second name climbs out with "..", so one bad entry among good ones is enough.
             s.macroFiles = {"macro.iet", "../../evil.iet"};
         }},
        {"right-click file", [](CVelmora::CSavedState& s) { s.rclickFile = "/etc/passwd"; }},
        {"caret", [](CVelmora::CSavedState& s) { s.caret.file = "sub\\..\\..\\x.iet"; }},
        {"call stack",
         [](CVelmora::CSavedState& s) { s.callStack.resize(2), s.callStack[1].file = "C:evil.iet"; }},
    };
    // Each case starts from the same valid state and changes one field, so a refusal can only come
    // from that field.
    for (const Case& c : cases) {
        CVelmora::CSavedState state;
        state.caret.file = "main.iet";
        state.macroFiles = {"macro.iet"};
        state.rclickFile = "rclick.iet";
        c.set(state);
        CVelmora::CRefusedBlocks refused;
        std::string problem;
        EXPECT_TRUE(engine.CheckSavedState(state, RecordedElsewhere, refused, problem)) << c.what;
        EXPECT_NE(problem.find("ゲームフォルダの外"), std::string::npos) << c.what;
    }
    // Nested folder names are inside and must pass.
    CVelmora::CSavedState fine;
    fine.caret.file = "scenario/ch1.iet";
    fine.macroFiles = {"macro.iet", "lib/more.iet"};
    CVelmora::CRefusedBlocks refused;
    std::string problem;
    EXPECT_FALSE(engine.CheckSavedState(fine, RecordedElsewhere, refused, problem)) << problem;
}

// A save with unacceptable blocks is not refused as a whole: they are removed in place from
// pending lists, key and engine events and hooks. refused counts them and records the command of
// the first one.
TEST(SavedStateChecks, OnlyBlocksTheEngineSavesSurvive) {
    CFileFactory files;
    CVelmora engine(files);
    // Plain text pending on the page is always restorable.
    const CScriptBlock text(ScriptBlockType::Text, 1, "rest of the page");
    struct Case {
        CScriptBlock block;
        bool kept;
    } pending[] = {
        {text, true},
        {Tag("@"), true},
        {Tag("rp"), true},
        {Tag("lyprop", {{"id", "a"}}), true},
        {Tag("my_macro"), true}, // an event handler naming a macro of the game
        {Tag("lyprop", {{"id", "a"}, {"file", "/etc/passwd"}}), false},
        {Tag("callnative", {{"module", "libc.so.6"}, {"method", "system"}, {"param", "touch x"}}), false},
        {Tag("file", {{"command", "delete"}, {"target", "x"}}), false},
        {Tag("jump", {{"file", "main.iet"}}), false},
    };
    CVelmora::CSavedState state;
    state.caret.file = "main.iet";
    for (const Case& c : pending)
        state.caret.pending.push_back(c.block);
    // Frame 0 holds only a calllua block, which must be removed from the call stack's pending list
    // as well.
    state.callStack.resize(1);
    state.callStack[0].file = "main.iet";
    state.callStack[0].pending.push_back(Tag("calllua", {{"function", "os.exit"}}));

    // Events keep a jump to a file and label inside the game, or a handler that is a recorded tag
    // or a game macro. Handlers callnative and file are dropped, and so is a file outside the
    // game.
    struct Event {
        CScriptBlock block;
        bool kept;
    } events[] = {
        {Tag("setonpush", {{"key", "13"}, {"file", "menu.iet"}, {"label", "open"}}), true},
        {Tag("setonpush", {{"key", "14"}, {"handler", "lyprop"}, {"id", "a"}}), true},
        {Tag("setonpush", {{"key", "15"}, {"handler", "my_macro"}}), true},
        {Tag("setonpush", {{"key", "16"}, {"handler", "callnative"}, {"module", "libc.so.6"}}), false},
        {Tag("setonpush", {{"key", "17"}, {"handler", "file"}, {"command", "delete"}}), false},
        {Tag("setonpush", {{"key", "18"}, {"file", "../outside.iet"}, {"label", "x"}}), false},
    };
    // Stored under the row index 0 to 5, not under the key parameter, so that count(i) checks row
    // i.
    for (size_t i = 0; i < std::size(events); ++i)
        state.keyEvents[static_cast<int32_t>(i)] = events[i].block;
    // The dirchg event, whose handler is openbrowser, is expected to go; hidein jumps inside the
    // game and stays.
    state.engineEvents["dirchg"] = Tag("setondirchg", {{"handler", "openbrowser"}, {"url", "http://x"}});
    state.engineEvents["hidein"] = Tag("setonhidein", {{"file", "sub/hide.iet"}, {"label", "in"}});

    // A refused hook is cleared to an empty string rather than removed, because it is a plain
    // string field.
    struct Hook {
        std::string* field;
        const char* name;
        bool kept;
    } hooks[] = {{&state.hookEnterFrame, "Game.onFrame", true},
                 {&state.hookClickWaitIn, "os.exit", false},
                 {&state.hookClickWaitOut, "dofile", false}};
    for (const Hook& h : hooks)
        *h.field = h.name;

    CVelmora::CRefusedBlocks refused;
    std::string problem;
    // False means the save as a whole is accepted; the filtering shows up in the state itself.
    ASSERT_FALSE(engine.CheckSavedState(state, RecordedElsewhere, refused, problem)) << problem;

    // Kept blocks must stay in their first order, not just be present.
    std::vector<std::string> keptPending;
    for (const CScriptBlock& b : state.caret.pending)
        keptPending.push_back(b.command);
    std::vector<std::string> expected;
    size_t dropped = 0;
    for (const Case& c : pending) {
        if (c.kept)
            expected.push_back(c.block.command);
        else
            ++dropped;
    }
    EXPECT_EQ(keptPending, expected);
    EXPECT_TRUE(state.callStack[0].pending.empty());
    for (size_t i = 0; i < std::size(events); ++i) {
        EXPECT_EQ(state.keyEvents.count(static_cast<int32_t>(i)) != 0, events[i].kept) << "key event " << i;
        if (!events[i].kept) ++dropped;
    }
    EXPECT_EQ(state.engineEvents.count("dirchg"), 0u);
    EXPECT_EQ(state.engineEvents.count("hidein"), 1u);
    for (const Hook& h : hooks) {
        EXPECT_EQ(*h.field, h.kept ? h.name : "") << h.name;
        if (!h.kept) ++dropped;
    }
    // 3 pending blocks, 3 key events and 2 hooks make 8; the calllua frame block and dirchg bring
    // it to 10.
    EXPECT_EQ(refused.count, dropped + 2); // the call stack's block and the dirchg event
    // The only refused lyprop is the pending one carrying a file, so caret blocks are examined
    // before the call stack, events and hooks.
    EXPECT_EQ(refused.first, "lyprop");
}

// Dots count only as a whole ".." path part: "..x.iet" and "x.." are inside. ".." with either
// slash, a leading slash or backslash, and a drive-letter prefix are outside. The empty name
// counts as inside.
TEST(SavedStateChecks, InsideFolderNames) {
    struct Case {
        const char* name;
        bool inside;
    } cases[] = {{"", true},           {"main.iet", true},    {"a/b/c.iet", true},    {"a\\b.iet", true},
                 {"..x.iet", true},    {"x..", true},         {"..", false},          {"../x", false},
                 {"a/../../x", false}, {"a\\..\\x", false},   {"/etc/passwd", false}, {"\\x", false},
                 {"C:x.iet", false},   {"c:\\windows", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsInsideFolder(c.name), c.inside) << c.name;
}

} // namespace
