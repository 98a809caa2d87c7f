// The -input script: grammar, malformed lines, frame order and injection into the platform layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "APP/CInput.h"
#include "APP/CScriptedInput.h"
#include "HeadlessPlatform.h"
#include "support/TestSupport.h"

using namespace velmora;
using Kind = CScriptedInput::Kind;

namespace {

// One expected action. vk is compared for every kind, while x and y are compared only when kind is
// Move.
struct Expected {
    uint64_t frame;
    Kind kind;
    int32_t vk, x, y;
};

// ASSERT_EQ on the sizes stops the test before the loop could index past the shorter list. Each
// EXPECT streams i, so a failure names the action that differed.
void ExpectActions(const CScriptedInput& in, const std::vector<Expected>& expected) {
    const auto& actions = in.GetActions();
    ASSERT_EQ(actions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actions[i].frame, expected[i].frame) << i;
        EXPECT_EQ(actions[i].kind, expected[i].kind) << i;
        EXPECT_EQ(actions[i].vk, expected[i].vk) << i;
        // Only Move actions carry coordinates, so the tables put 0, 0 in other rows and those
        // values are never checked.
        if (expected[i].kind == Kind::Move) {
            EXPECT_EQ(actions[i].x, expected[i].x) << i;
            EXPECT_EQ(actions[i].y, expected[i].y) << i;
        }
    }
}

} // namespace

// Covers the whole command set. Command and key names ignore case, '#' starts a comment, and CRLF
// endings and blank lines are accepted. A click expands to Move, ButtonDown and ButtonUp on the
// same frame, while down and up give a Move plus one button event. The buttons are coded left 1
// (also when none is named), right 2 and middle 4. A letter gives its upper-case code and the word
// "7" gives '7', but "16" is read as the code 16.
TEST(CScriptedInput, ParsesEveryCommand) {
    CScriptedInput in;
    std::vector<std::string> log;
    in.Parse("# a session\n"
             "10 click 100 200\n"
             "11 CLICK 5 6 right   # trailing comment\r\n"
             "\n"
             "12 down 1 2 middle\n"
             "13 up 3 4\n"
             "14 move -5 7\n"
             "15 key enter\n"
             "16 keydown Shift\n"
             "17 keyup 16\n"
             "18 key f5\n"
             "18 key z\n"
             "18 key 7\n"
             "19 wheel up\n"
             "19 wheel DOWN\n",
             "session.txt", [&](const std::string& m) { log.push_back(m); });
    // The streamed message is built only when the expectation fails, that is when log holds a
    // message, so front() has an element.
    EXPECT_TRUE(log.empty()) << log.front();
    ExpectActions(
        in,
        {
            {10, Kind::Move, 0, 100, 200},  {10, Kind::ButtonDown, 1, 0, 0}, {10, Kind::ButtonUp, 1, 0, 0},
            {11, Kind::Move, 0, 5, 6},      {11, Kind::ButtonDown, 2, 0, 0}, {11, Kind::ButtonUp, 2, 0, 0},
            {12, Kind::Move, 0, 1, 2},      {12, Kind::ButtonDown, 4, 0, 0}, {13, Kind::Move, 0, 3, 4},
            {13, Kind::ButtonUp, 1, 0, 0},  {14, Kind::Move, 0, -5, 7},      {15, Kind::KeyDown, 13, 0, 0},
            {15, Kind::KeyUp, 13, 0, 0},    {16, Kind::KeyDown, 16, 0, 0},   {17, Kind::KeyUp, 16, 0, 0},
            {18, Kind::KeyDown, 116, 0, 0}, {18, Kind::KeyUp, 116, 0, 0},    {18, Kind::KeyDown, 'Z', 0, 0},
            {18, Kind::KeyUp, 'Z', 0, 0},   {18, Kind::KeyDown, '7', 0, 0},  {18, Kind::KeyUp, '7', 0, 0},
            {19, Kind::Wheel, 0, 0, 0},     {19, Kind::Wheel, 0, 0, 0},
        });
    // Wheel actions carry their direction in wheelUp rather than in vk. Indices 21 and 22 are the
    // two wheel lines, the last of the 23 actions.
    EXPECT_TRUE(in.GetActions()[21].wheelUp);
    EXPECT_FALSE(in.GetActions()[22].wheelUp);
}

TEST(CScriptedInput, MalformedLinesAreReportedWithTheirNumberAndSkipped) {
    CScriptedInput in;
    std::vector<std::string> log;
    in.Parse("1 key enter\n"
             "click 1 2\n"                     // 2: no frame
             "-3 key a\n"                      // 3: negative frame
             "4 jump 1 2\n"                    // 4: unknown command
             "5 click 1\n"                     // 5: missing coordinate
             "6 click 1 2 left x\n"            // 6: extra word
             "7 click a 2\n"                   // 7: not a number
             "8 click 1 2 both\n"              // 8: unknown button
             "9 key nosuchkey\n"               // 9: unknown key
             "10 key 256\n"                    // 10: code out of range
             "11 wheel left\n"                 // 11
             "12 move 1 2 left\n"              // 12: move has no button
             "99999999999999999999999 key a\n" // 13: frame out of range
             "14 key a\n",
             "in.txt", [&](const std::string& m) { log.push_back(m); });
    ASSERT_EQ(log.size(), 12u);
    for (size_t i = 0; i < log.size(); ++i) {
        // Line numbers start at 1. For example, i = 0 expects the prefix "in.txt(2): ".
        std::string prefix = "in.txt(" + std::to_string(i + 2) + "): ";
        EXPECT_EQ(log[i].compare(0, prefix.size(), prefix), 0) << log[i];
    }
    EXPECT_NE(log[2].find("unknown command \"jump\""), std::string::npos) << log[2];
    EXPECT_NE(log[7].find("nosuchkey"), std::string::npos) << log[7];
    ExpectActions(in, {{1, Kind::KeyDown, 13, 0, 0},
                       {1, Kind::KeyUp, 13, 0, 0},
                       {14, Kind::KeyDown, 'A', 0, 0},
                       {14, Kind::KeyUp, 'A', 0, 0}});
}

// Controller button names ignore case (DPUP and dpup). A bare pad expands to a press and a release
// on the same frame. Key names and numeric codes are rejected.
TEST(CScriptedInput, ControllerButtonsByName) {
    CScriptedInput in;
    std::vector<std::string> log;
    in.Parse("1 pad a\n"
             "2 paddown DPUP\n"
             "3 padup dpup\n"
             "4 pad stickleft\n"
             "5 pad leftshoulder\n"
             "6 pad enter\n" // a key name is not a button
             "7 pad 195\n"   // nor a code
             "8 paddown\n",
             "pad.txt", [&](const std::string& m) { log.push_back(m); });
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("pad.txt(6): unknown button \"enter\""), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("pad.txt(7): unknown button"), std::string::npos) << log[1];
    EXPECT_NE(log[2].find("pad.txt(8): paddown takes one button name"), std::string::npos) << log[2];
    ExpectActions(in, {{1, Kind::KeyDown, Platform::kPadA, 0, 0},
                       {1, Kind::KeyUp, Platform::kPadA, 0, 0},
                       {2, Kind::KeyDown, Platform::kPadDpadUp, 0, 0},
                       {3, Kind::KeyUp, Platform::kPadDpadUp, 0, 0},
                       {4, Kind::KeyDown, Platform::kPadStickLeft, 0, 0},
                       {4, Kind::KeyUp, Platform::kPadStickLeft, 0, 0},
                       {5, Kind::KeyDown, Platform::kPadLeftShoulder, 0, 0},
                       {5, Kind::KeyUp, Platform::kPadLeftShoulder, 0, 0}});
}

// Actions are ordered by frame, and lines that share a frame keep their file order. Here frame 2
// comes before frame 5, and each keydown stays ahead of its keyup.
TEST(CScriptedInput, ActionsRunInFrameOrderKeepingFileOrderWithinAFrame) {
    CScriptedInput in;
    // nullptr is passed as the log callback. The script has no bad line, so there is nothing to
    // report.
    in.Parse("5 keydown b\n2 keydown a\n5 keyup b\n2 keyup a\n", "x", nullptr);
    ExpectActions(in, {{2, Kind::KeyDown, 'A', 0, 0},
                       {2, Kind::KeyUp, 'A', 0, 0},
                       {5, Kind::KeyDown, 'B', 0, 0},
                       {5, Kind::KeyUp, 'B', 0, 0}});
}

// Load returns true when the file cannot be read, reports the path through the callback and leaves
// the script finished with no actions. It returns false after a successful load.
TEST(CScriptedInput, AMissingFileIsReported) {
    CScriptedInput in;
    std::vector<std::string> log;
    EXPECT_TRUE(in.Load("/nonexistent/input.txt", [&](const std::string& m) { log.push_back(m); }));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("/nonexistent/input.txt"), std::string::npos);
    EXPECT_TRUE(in.IsFinished());

    test::TempDir dir;
    // dir.Write returns the path of the file it wrote, and that path is passed straight to Load.
    EXPECT_FALSE(in.Load(dir.Write("in.txt", "3 key space\n"), nullptr));
    EXPECT_EQ(in.GetActions().size(), 2u);
}

namespace {
// Supplies the window and Pump() of test::HeadlessPlatform to each test.
class ScriptedInjection : public test::HeadlessPlatform {};
} // namespace

// Each step feeds one frame: Inject sends that frame's actions to the window, Pump delivers them,
// and Update folds them into CInput at the given time.
TEST_F(ScriptedInjection, EventsReachTheInputStateAtTheirFrame) {
    CInput input(window);
    // Script coordinates are logical, so "move 100 60" divided by the scale 2 lands at client (50,
    // 30).
    input.SetScreenMapping(2.0f, 0, 0); // logical = 2 × client
    CScriptedInput in;
    in.Parse("0 move 100 60\n1 click 200 100\n1 keydown space\n3 keyup space\n3 wheel down\n", "x", nullptr);

    in.Inject(0, window, input);
    Pump();
    input.Update(0);
    EXPECT_EQ(input.GetClientMousePoint(), (CPoint{50, 30}));
    EXPECT_EQ(input.GetMousePoint(), (CPoint{100, 60}));
    // Frame 0 only moves the mouse, so button 1 is not pressed.
    EXPECT_FALSE(input.IsPressed(1));

    // Frame 1 presses and releases the button within one frame, yet IsPressed(1) is true after
    // this update. Space is key 32.
    in.Inject(1, window, input);
    Pump();
    input.Update(16);
    EXPECT_TRUE(input.IsPressed(1));
    EXPECT_TRUE(input.IsPressed(32));
    EXPECT_EQ(input.GetMousePoint(), (CPoint{200, 100}));

    // Frame 2 has no actions. The button reads as released, space is still held, and the frame 3
    // actions are still pending.
    in.Inject(2, window, input);
    Pump();
    input.Update(32);
    EXPECT_TRUE(input.IsReleased(1));
    EXPECT_TRUE(input.IsDown(32));
    EXPECT_FALSE(in.IsFinished());

    // Frame 3 releases space. Once the last frame's actions are sent, the script counts as
    // finished.
    in.Inject(3, window, input);
    Pump();
    input.Update(48);
    EXPECT_TRUE(input.IsReleased(32));
    EXPECT_TRUE(in.IsFinished());
    // The wheel reaches CInput through the main window's message handling, not the key state.
    EXPECT_FALSE(input.IsPressed(CInput::kWheelDown));
}

// A text line takes the rest of its line with trailing spaces dropped, or one quoted string that
// keeps its spaces and may be empty. A compose line takes a string, a start and an optional
// length, which defaults to 0. Both accept UTF-8 text.
TEST(CScriptedInput, TextAndCompositionLines) {
    struct Case {
        const char* line;
        bool valid;
        Kind kind;
        const char* text;
        int32_t start, length;
    };
    // For example, "hello world  " loses its two trailing spaces, while the quoted "  spaced "
    // keeps both leading spaces and its trailing one.
    const Case cases[] = {
        {"1 text hello world  ", true, Kind::Text, "hello world", 0, 0},
        {"1 TEXT \"  spaced \"", true, Kind::Text, "  spaced ", 0, 0},
        {"1 text \"\"", true, Kind::Text, "", 0, 0},
        {"1 text なまえ", true, Kind::Text, "なまえ", 0, 0},
        {"1 text", false, Kind::Text, "", 0, 0},
        {"1 text \"open", false, Kind::Text, "", 0, 0},
        {"1 text \"a\" b", false, Kind::Text, "", 0, 0},
        {"1 compose かんじ 1", true, Kind::Compose, "かんじ", 1, 0},
        {"1 compose \"か ん\" 2 1", true, Kind::Compose, "か ん", 2, 1},
        {"1 compose \"\" 0", true, Kind::Compose, "", 0, 0},
        {"1 compose かんじ", false, Kind::Compose, "", 0, 0},
        {"1 compose かんじ x", false, Kind::Compose, "", 0, 0},
        {"1 compose かんじ -1", false, Kind::Compose, "", 0, 0},
        {"1 compose かんじ 1 2 3", false, Kind::Compose, "", 0, 0},
    };
    // A fresh CScriptedInput per case keeps actions and messages from carrying over between cases.
    for (const Case& c : cases) {
        CScriptedInput in;
        std::vector<std::string> log;
        in.Parse(c.line, "in.txt", [&](const std::string& m) { log.push_back(m); });
        // A bad line gives exactly one message and no action.
        if (!c.valid) {
            EXPECT_EQ(log.size(), 1u) << c.line;
            EXPECT_TRUE(in.GetActions().empty()) << c.line;
            continue;
        }
        // The ternary reads log[0] only when a message exists.
        EXPECT_TRUE(log.empty()) << c.line << ": " << (log.empty() ? "" : log[0]);
        ASSERT_EQ(in.GetActions().size(), 1u) << c.line;
        const CScriptedInput::Action& a = in.GetActions()[0];
        EXPECT_EQ(a.kind, c.kind) << c.line;
        EXPECT_EQ(a.text, c.text) << c.line;
        EXPECT_EQ(a.editStart, c.start) << c.line;
        EXPECT_EQ(a.editLength, c.length) << c.line;
    }
}
