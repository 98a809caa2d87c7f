// English in the default face: running Latin text is set in a proportional Latin face, while Latin
// letters inside Japanese text keep the Japanese face's half-width cells. Real installed fonts: the
// default face is IPA Gothic here, the Latin face DejaVu Sans.
#include <gtest/gtest.h>

#include <functional>

#include "TextFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// kHalf is the width of one half-width cell of the Japanese face: 24 / 2 = 12 pixels. Proportional
// glyphs are judged as narrower or wider than it, cell glyphs as equal to it.
constexpr int kSize = 24, kHalf = kSize / 2;

// Only the default face with Latin marking set gives proportional widths. Unmarked text, or a face
// the game names itself, keeps every Latin glyph in a 12-pixel cell.
TEST(LatinFace, TheDefaultFaceSetsMarkedLatinTextProportionally) {
    // One rig serves every case, while each case builds its own font renderer from it, so a face
    // or marking set in one case does not carry into the next.
    TextRig rig;
    struct Case {
        const char* what;
        const char* face; // UTF-8
        bool latin;
        bool proportional;
    };
    const Case cases[] = {
        {"marked, default face", CTextProperty::DefaultFace(), true, true},
        {"unmarked, default face", CTextProperty::DefaultFace(), false, false},
        {"marked, a face the game names", "MS Gothic", true, false},
    };
    for (const Case& c : cases) {
        auto fonts = rig.NewFonts(CHARSET_UTF8);
        // SetFont reports failure with a true result, so a case whose face cannot be set stops
        // here instead of measuring the wrong face.
        ASSERT_FALSE(fonts->SetFont(c.face, 128, kSize, false, false, false, false)) << c.what;
        fonts->SetLatinText(c.latin);
        // 'i' and 'W' are the narrowest and widest common letters, so together they show whether
        // widths vary at all. In a cell face both come out at exactly 12.
        const int i = fonts->RenderGlyph('i', 0xFFFFFF, 0, 0).GetWidth();
        const int w = fonts->RenderGlyph('W', 0xFFFFFF, 0, 0).GetWidth();
        const int blank = fonts->RenderGlyph(' ', 0xFFFFFF, 0, 0).GetWidth();
        // U+201D is the right double quotation mark, which the Japanese face draws full width
        // (24). Only the proportional cases check it.
        const int quote = fonts->RenderGlyph(0x201D, 0xFFFFFF, 0, 0).GetWidth();
        if (c.proportional) {
            EXPECT_LT(i, kHalf) << c.what;
            EXPECT_GT(w, kHalf) << c.what;
            EXPECT_LT(blank, kHalf) << c.what;
            EXPECT_LT(quote, kHalf) << c.what << ": a closing quote, not a full-width one";
        } else {
            EXPECT_EQ(i, kHalf) << c.what;
            EXPECT_EQ(w, kHalf) << c.what;
            EXPECT_EQ(blank, kHalf) << c.what;
        }
        // What the Latin face lacks still comes from the Japanese face.
        EXPECT_EQ(fonts->RenderGlyph(0x3042, 0xFFFFFF, 0, 0).GetWidth(), kSize) << c.what << ": あ";
    }
}

// Which runs count as running Latin text: "Hill" is 48 pixels in half-width cells and far less in
// the Latin face.
TEST(LatinFace, OnlyRunningLatinTextLeavesTheJapaneseCells) {
    using Fill = std::function<void(CTextRenderer&, int32_t kind)>;
    // add turns one UTF-8 string into a Fill that converts it to the case's character set first. A
    // zero or negative AddText result fails the case and names the text.
    auto add = [](const char* utf8) {
        return [utf8](CTextRenderer& t, int32_t kind) { EXPECT_GT(t.AddText(InCharset(utf8, kind)), 0) << utf8; };
    };
    // then runs two Fills in order on the same renderer. Nesting it builds three-step sequences
    // such as text, NewLine, text.
    auto then = [](Fill a, Fill b) {
        return [a, b](CTextRenderer& t, int32_t kind) {
            a(t, kind);
            b(t, kind);
        };
    };
    // By default a case is UTF-8 text in the default face with the Latin fallback on. Only the
    // last few cases override these.
    struct Case {
        const char* what;
        Fill fill;
        const char* block; // the block measured: the last one with this text (UTF-8)
        bool latin;
        int32_t kind = CHARSET_UTF8;
        const char* face = nullptr; // the default
        bool fallback = true;
    };
    const Case cases[] = {
        {"an English run", add("The Hill"), "Hill", true},
        {"Latin inside a Japanese run", add("丘のHill"), "Hill", false},
        {"a word in corner brackets", add("「Hill」"), "Hill", false},
        {"running text in corner brackets", add("「Up the Hill」"), "Hill", true},
        {"Shift_JIS running text in corner brackets", add("「Up the Hill」"), "Hill", true, CHARSET_SJIS},
        {"a Latin run after Japanese in the paragraph", then(add("丘の"), add("Hill")), "Hill", false},
        {"a new paragraph", then(then(add("丘の"), [](CTextRenderer& t, int32_t) { t.NewLine(); }), add("Hill")),
         "Hill", true},
        {"a new page", then(then(add("丘の"), [](CTextRenderer& t, int32_t) { t.Clear(); }), add("Hill")), "Hill",
         true},
        {"signs alone follow the run before them", then(add("Hill"), add("...")), ".", true},
        {"signs alone at a paragraph start", add("..."), ".", false},
        {"curly quotes and accented letters", add("“Café”"), "”", true},
        {"a ruby in kana", [](CTextRenderer& t, int32_t) { EXPECT_GT(t.AddString("Hill", "ひる"), 0); }, "Hill",
         false},
        {"a Latin ruby", [](CTextRenderer& t, int32_t) { EXPECT_GT(t.AddString("Hill", "hill"), 0); }, "Hill", true},
        {"Shift_JIS English with its curly quotes", add("“The Hill”"), "Hill", true, CHARSET_SJIS},
        {"Shift_JIS Japanese", add("丘のHill"), "Hill", false, CHARSET_SJIS},
        {"a face the game names", add("The Hill"), "Hill", false, CHARSET_UTF8, "MS Gothic"},
        {"a layer without the fallback", add("The Hill"), "Hill", false, CHARSET_UTF8, nullptr, false},
    };
    for (const Case& c : cases) {
        // A fresh rig per case starts with an emptied glyph cache and forgotten charsets, so one
        // case's glyphs cannot set another's widths.
        TextRig rig;
        auto t = std::make_shared<CTextRenderer>(rig.NewFonts(c.kind), rig.layers);
        t->SetEncoding(c.kind);
        t->SetLatinFallback(c.fallback);
        CTextProperty& p = t->GetProperty();
        // The face name is converted to the case's charset like the text, so a named face such as
        // "MS Gothic" is still found under Shift_JIS.
        p.face = p.rubyFace = InCharset(c.face ? c.face : CTextProperty::DefaultFace(), c.kind);
        p.size = kSize;
        p.rubySize = kHalf;
        c.fill(*t, c.kind);
        // A width of -1 means no block matched. The loop keeps overwriting, so the last block with
        // the wanted text is measured, which matters for "." in "...".
        int width = -1;
        // Blocks hold text in the renderer's charset, so the UTF-8 name of the block is converted
        // before comparing.
        const std::string want = InCharset(c.block, c.kind);
        for (const auto& line : t->GetLines())
            for (const auto& b : line->GetBlocks())
                if (b->GetText() == want) width = b->GetWidth();
        ASSERT_GE(width, 0) << c.what << ": no block " << c.block;
        // Cells counts UTF-8 bytes times 12: "Hill" is 4 × 12 = 48 and "." is 12. "”" is three
        // bytes, so the checks below judge it against 12 or 24 instead.
        const int cells = static_cast<int>(std::string(c.block).size()) * kHalf;
        // A Latin run must come out narrower than its cells, and the closing quote narrower than a
        // half cell. Otherwise the block must fill its cells exactly, or a full 24 for the quote.
        if (c.latin) EXPECT_LT(width, std::string(c.block) == "”" ? kHalf : cells) << c.what;
        else EXPECT_EQ(width, std::string(c.block) == "”" ? kSize : cells) << c.what;
    }
}

} // namespace
