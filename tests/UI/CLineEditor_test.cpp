// One-line editing in the game's character set: editing keys over multibyte characters, typed UTF-8
// converted (and what cannot be typed dropped), the byte limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PLATFORM/CharsetKind.h"
#include "PLATFORM/Platform.h"
#include "UI/CLineEditor.h"

using namespace velmora;

namespace {

std::string Sjis(const std::string& utf8) {
    std::string out;
    EXPECT_FALSE(Platform::ConvertEncoding("UTF-8", "CP932", utf8, out));
    return out;
}

// One step: typed text, or a key with Shift/Ctrl.
struct Step {
    const char* typed; // null: a key
    int32_t vk;
    bool shift;
};

} // namespace

TEST(CLineEditor, EditingKeysStepOverWholeCharacters) {
    struct Case {
        int32_t kind;
        std::string initial;
        std::vector<Step> steps;
        std::string text;
        size_t caret, selFrom, selTo;
    };
    const std::vector<Case> cases = {
        // Backspace and Delete take whole characters, also the Shift_JIS 表 whose trail byte is 0x5C.
        {CHARSET_SJIS, Sjis("あ表い"), {{nullptr, 8, false}}, Sjis("あ表"), 4, 4, 4},
        {CHARSET_SJIS,
         Sjis("あ表い"),
         {{nullptr, 37, false}, {nullptr, 37, false}, {nullptr, 8, false}},
         Sjis("表い"),
         0,
         0,
         0},
        {CHARSET_SJIS,
         Sjis("あ表い"),
         {{nullptr, 36, false}, {nullptr, 39, false}, {nullptr, 46, false}},
         Sjis("あい"),
         2,
         2,
         2},
        {CHARSET_UTF8,
         "aあb",
         {{nullptr, 37, false}, {nullptr, 37, false}, {nullptr, 8, false}},
         "あb",
         0,
         0,
         0},
        // Shift extends the selection; typing replaces it; an arrow without Shift collapses it to its end.
        {CHARSET_UTF8,
         "abcdef",
         {{nullptr, 37, true}, {nullptr, 37, true}, {"Z", 0, false}},
         "abcdZ",
         5,
         5,
         5},
        {CHARSET_UTF8, "abcdef", {{nullptr, 36, true}}, "abcdef", 0, 0, 6},
        {CHARSET_UTF8, "abcdef", {{nullptr, 36, true}, {nullptr, 39, false}}, "abcdef", 6, 6, 6},
        {CHARSET_UTF8,
         "abcdef",
         {{nullptr, 36, false}, {nullptr, 35, true}, {nullptr, 46, false}},
         "",
         0,
         0,
         0},
        {CHARSET_UTF8, "あいう", {{nullptr, 37, true}, {nullptr, 8, false}}, "あい", 6, 6, 6},
        // Backspace at the start and Delete at the end change nothing.
        {CHARSET_UTF8,
         "ab",
         {{nullptr, 46, false}, {nullptr, 36, false}, {nullptr, 8, false}},
         "ab",
         0,
         0,
         0},
        // Ctrl+A selects everything.
        {CHARSET_UTF8, "ab", {{nullptr, 'A', false}}, "ab", 2, 0, 2},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        CLineEditor e(c.kind);
        e.SetText(c.initial);
        for (const Step& s : c.steps) {
            if (s.typed)
                (void)e.InsertUtf8(s.typed);
            else
                EXPECT_TRUE(e.HandleKey(s.vk, s.shift, s.vk == 'A')) << i;
        }
        EXPECT_EQ(e.GetText(), c.text) << "case " << i;
        EXPECT_EQ(e.GetCaret(), c.caret) << "case " << i;
        EXPECT_EQ(e.GetSelectionStart(), c.selFrom) << "case " << i;
        EXPECT_EQ(e.GetSelectionEnd(), c.selTo) << "case " << i;
    }
    CLineEditor e(CHARSET_UTF8);
    EXPECT_FALSE(e.HandleKey('Q', false, false));
    EXPECT_FALSE(e.HandleKey('A', false, false)); // A without Ctrl is typed text, not a key
}

TEST(CLineEditor, TypedTextIsConvertedAndWhatCannotBeTypedIsDropped) {
    struct Case {
        const char* utf8;
        int32_t kind;
        std::string expected;
        size_t unconvertible;
    };
    const Case cases[] = {
        {"名前abc", CHARSET_SJIS, Sjis("名前abc"), 0},
        {"a😀b", CHARSET_SJIS, "ab", 1}, // no emoji in Shift_JIS
        {"a😀b", CHARSET_UTF8, "a😀b", 0},
        {"①髙", CHARSET_SJIS, Sjis("①髙"), 0},   // NEC and IBM extensions round-trip through CP932
        {"a\tb\nc\x7f", CHARSET_UTF8, "abc", 0}, // control characters are never typed
        {"a\xff\xfe"
         "b\xe3\x81"
         "c",
         CHARSET_UTF8, "abc", 0}, // broken UTF-8 is left out
        {"\xc0\xaf"
         "x\xed\xa0\x80",
         CHARSET_UTF8, "x", 0},                      // overlong form, surrogate
        {"\xf4\x90\x80\x80y", CHARSET_UTF8, "y", 0}, // past U+10FFFF
        {"かな", CHARSET_EUCJP, "\xa4\xab\xa4\xca", 0},
    };
    for (const Case& c : cases) {
        size_t unconvertible = 99;
        EXPECT_EQ(Utf8ToGameText(c.utf8, c.kind, &unconvertible), c.expected) << c.utf8;
        EXPECT_EQ(unconvertible, c.unconvertible) << c.utf8;
    }
    EXPECT_EQ(GameTextToUtf8(Sjis("名前"), CHARSET_SJIS), "名前");
}

TEST(CLineEditor, TextStopsAtTheLimitOnACharacterBoundary) {
    CLineEditor e(CHARSET_SJIS);
    EXPECT_EQ(e.InsertUtf8(std::string(10000, 'a')), 10000u - CLineEditor::kMaxBytes);
    EXPECT_EQ(e.GetText().size(), CLineEditor::kMaxBytes);

    // One byte of room left: a double-byte character does not go in half, and what follows it
    // does not jump the queue.
    e.SetText(std::string(CLineEditor::kMaxBytes - 1, 'a'));
    EXPECT_EQ(e.InsertUtf8("あb"), 2u);
    EXPECT_EQ(e.GetText(), std::string(CLineEditor::kMaxBytes - 1, 'a'));

    // Replacing a selection makes room first.
    e.SetText(std::string(CLineEditor::kMaxBytes, 'a'));
    ASSERT_TRUE(e.HandleKey(37, true, false));
    EXPECT_EQ(e.InsertUtf8("あ"), 1u); // one byte freed, two needed
    EXPECT_EQ(e.InsertUtf8("z"), 0u);
    EXPECT_EQ(e.GetText().size(), CLineEditor::kMaxBytes);
    EXPECT_EQ(e.GetText().back(), 'z');

    // An initial text longer than the limit is cut, never inside a character.
    e.SetText(std::string(CLineEditor::kMaxBytes - 1, 'a') + Sjis("あ"));
    EXPECT_EQ(e.GetText().size(), CLineEditor::kMaxBytes - 1);
}
