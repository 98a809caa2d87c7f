// The text field's keys without a screen: the text before each key reported, the first second's
// Enter swallowed, the input method's keys left to it, Alt combinations left to the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PLATFORM/CharsetKind.h"
#include "UI/CIme.h"
#include "UI/CTextField.h"

using namespace velmora;

namespace {

Platform::Event Key(int32_t vk, bool alt = false) {
    Platform::Event e;
    e.type = Platform::EventType::KeyDown;
    e.vk = vk;
    e.alt = alt;
    return e;
}

Platform::Event Text(const std::string& text, Platform::EventType type = Platform::EventType::TextInput) {
    Platform::Event e;
    e.type = type;
    e.text = text;
    return e;
}

struct FieldFixture : ::testing::Test {
    FieldFixture() {
        ui.charset = CHARSET_UTF8;
        ui.now = [this] { return clock; };
        field.SetOnChange([this](const std::string& t) { changes.push_back(t); });
        field.SetOnEnter([this] { ++enters; });
    }
    uint32_t clock = 5000;
    CUiContext ui;
    CTextField field{ui};
    std::vector<std::string> changes;
    int enters = 0;
};

} // namespace

TEST_F(FieldFixture, EveryKeyReportsTheTextBeforeIt) {
    ASSERT_FALSE(field.Create(10, 20, 200, 24, "ab"));
    EXPECT_TRUE(changes.empty()); // the initial text is no change
    EXPECT_FALSE(field.HandleMessage(Text("c")));
    EXPECT_FALSE(field.HandleMessage(Text("de")));
    EXPECT_FALSE(field.HandleMessage(Key(8)));
    EXPECT_FALSE(field.HandleMessage(Key(37)));
    EXPECT_EQ(changes, (std::vector<std::string>{"ab", "abc", "abcde", "abcd"}));
    EXPECT_EQ(field.GetText(), "abcd");
    // Keys that are not the field's go on to the window: letters (typed as text), Alt+F4.
    EXPECT_TRUE(field.HandleMessage(Key('Q')));
    EXPECT_TRUE(field.HandleMessage(Key(115, true)));
    EXPECT_EQ(changes.size(), 4u);
}

TEST_F(FieldFixture, EnterInTheFirstSecondIsSwallowed) {
    ASSERT_FALSE(field.Create(0, 0, 100, 20, ""));
    clock += CTextField::kEnterGuardMs; // exactly one second: still too soon
    EXPECT_FALSE(field.HandleMessage(Key(13)));
    EXPECT_EQ(enters, 0);
    EXPECT_EQ(changes.size(), 1u); // the variable is still brought up to date
    clock += 1;
    Platform::Event held = Key(13);
    held.repeat = true; // held since before the field: its repeats never end the input
    EXPECT_FALSE(field.HandleMessage(held));
    EXPECT_EQ(enters, 0);
    EXPECT_FALSE(field.HandleMessage(Key(13)));
    EXPECT_EQ(enters, 1);
    // Creating again moves the field but does not restart the second.
    ASSERT_FALSE(field.Create(5, 5, 100, 20, "x"));
    EXPECT_EQ(field.GetX(), 5);
    EXPECT_FALSE(field.HandleMessage(Key(13)));
    EXPECT_EQ(enters, 2);
    EXPECT_TRUE(field.Create(0, 0, 0, 20, "")); // no size, no field
}

TEST_F(FieldFixture, KeysWhileComposingBelongToTheInputMethod) {
    ASSERT_FALSE(field.Create(0, 0, 100, 20, ""));
    clock += 2000;
    EXPECT_FALSE(field.HandleMessage(Text("かな", Platform::EventType::TextEditing)));
    EXPECT_FALSE(field.HandleMessage(Key(13)));
    EXPECT_FALSE(field.HandleMessage(Key(8)));
    EXPECT_EQ(enters, 0);
    EXPECT_EQ(field.Editor().GetComposition(), "かな");
    EXPECT_FALSE(field.HandleMessage(Text("仮名")));
    EXPECT_EQ(field.GetText(), "仮名");
    EXPECT_TRUE(field.Editor().GetComposition().empty());
    field.Close();
    EXPECT_TRUE(field.HandleMessage(Text("x")));
    EXPECT_EQ(field.GetText(), "仮名");
}

TEST(CIme, BackspaceTakesWholeCharactersAndEnterReportsTheText) {
    CIme ime(CHARSET_SJIS);
    std::vector<std::string> changes;
    int enters = 0;
    ime.SetOnChange([&](const std::string& t) { changes.push_back(t); });
    ime.SetOnEnter([&] { ++enters; });
    EXPECT_TRUE(ime.HandleMessage(Key(13))); // not open
    ime.Open(nullptr, 0, 0, "");
    EXPECT_FALSE(ime.HandleMessage(Key(8))); // nothing to take
    EXPECT_EQ(ime.GetText(), "");
    EXPECT_FALSE(ime.HandleMessage(Text("表い😀")));
    EXPECT_EQ(ime.GetText(), "\x95\x5c\x82\xa2");
    EXPECT_EQ(ime.GetDroppedCount(), 1u);
    EXPECT_FALSE(ime.HandleMessage(Key(8)));
    EXPECT_EQ(ime.GetText(), "\x95\x5c"); // the first character stays whole
    // While composing, Enter and Backspace are the input method's.
    EXPECT_FALSE(ime.HandleMessage(Text("\xffか", Platform::EventType::TextEditing)));
    EXPECT_EQ(ime.GetComposition(), "\x82\xa9");
    EXPECT_FALSE(ime.HandleMessage(Key(8)));
    EXPECT_FALSE(ime.HandleMessage(Key(13)));
    EXPECT_EQ(enters, 0);
    EXPECT_FALSE(ime.HandleMessage(Text("", Platform::EventType::TextEditing)));
    EXPECT_FALSE(ime.HandleMessage(Key(13)));
    EXPECT_EQ(enters, 1);
    EXPECT_TRUE(ime.IsFinished());
    EXPECT_EQ(changes.back(), "\x95\x5c");
    EXPECT_TRUE(ime.HandleMessage(Text("x"))); // finished: nothing more is typed
    // The limit holds for typing into the form too.
    ime.Open(nullptr, 0, 0, std::string(CIme::kMaxBytes - 1, 'a'));
    EXPECT_FALSE(ime.HandleMessage(Text("いb")));
    EXPECT_EQ(ime.GetText().size(), CIme::kMaxBytes - 1);
}
