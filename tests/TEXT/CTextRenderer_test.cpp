// Cutting text into blocks and blocks into lines, with box glyphs whose sizes are known: Latin
// letters and ASCII signs 6 × 12, the Japanese characters used here 12 × 12 (ruby at size 6).
#include <gtest/gtest.h>

#include "PLATFORM/Platform.h"
#include "SCRIPT/ScriptNumbers.h"
#include "SCRIPT/CharsetKind.h"
#include "TextFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Shorthand for turning the UTF-8 literals into text in the given charset.
std::string U(const std::string& utf8, int32_t kind) { return InCharset(utf8, kind); }

// Every character the tests lay out, as Shift_JIS codes.
std::vector<uint16_t> WideCodes() {
    std::vector<uint16_t> codes;
    // Each character must convert to exactly two bytes, because only s[0] and s[1] are read.
    for (const char* c : {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "。", "、", "「", "」", "漢", "字", "ん", "じ", "な"}) {
        const std::string s = U(c, CHARSET_SJIS);
        // The uint8_t casts stop a signed char from sign-extending before the shift. For example,
        // lead byte 0x88 and trail byte 0x9F give 0x889F.
        codes.push_back(static_cast<uint16_t>(static_cast<uint8_t>(s[0]) << 8 | static_cast<uint8_t>(s[1])));
    }
    return codes;
}

// The property written as a save member and read back.
CTextProperty SavedAndRead(const CTextProperty& p) {
    // A round trip through the save path: serialize, finish the buffer, load it into a fresh
    // serializer and deserialize. The result shows what loading does to the values.
    CSerializer out;
    CFontProperty(p).Serialize(out);
    const CMemoryInfo& blob = out.Finish();
    CSerializer in;
    in.Load(blob.GetData(), blob.GetSize());
    CFontProperty back;
    back.Deserialize(in);
    return back.Get();
}

class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Box fonts covering the same codes at 12 and at 6, the sizes used for base text and for
        // ruby.
        rig.files.Set("test_12.rft", BoxFont(12, WideCodes()));
        rig.files.Set("test_6.rft", BoxFont(6, WideCodes()));
    }
    // A renderer for Shift_JIS text with a text area `width` wide.
    std::shared_ptr<CTextRenderer> Text(int width, bool hung = true) {
        // hung defaults to on, so a line-start character may hang past the width unless a test
        // turns hanging off.
        auto t = rig.NewText(12);
        t->GetProperty().width = width;
        t->GetProperty().hung = hung;
        return t;
    }
    static std::string S(const std::string& utf8) { return U(utf8, CHARSET_SJIS); }
    // The base texts of every line, blocks joined by "|" and lines by "/", indent blocks as "_".
    static std::string Lines(const CTextRenderer& t) {
        // For example, lines "あ","い" and "う" come out as "あ|い/う", and an empty line still adds its
        // "/".
        std::string out;
        for (const auto& line : t.GetLines()) {
            if (!out.empty()) out += "/";
            std::string blocks;
            for (const auto& b : line->GetBlocks()) {
                if (!blocks.empty()) blocks += "|";
                std::string utf8;
                if (b->GetFlags() & CTextRenderer::COneBlock::FLAG_INDENT) utf8 = "_";
                else EXPECT_FALSE(Platform::ConvertEncoding("CP932", "UTF-8", b->GetText(), utf8));
                blocks += utf8;
            }
            out += blocks;
        }
        return out;
    }
    TextRig rig;
};

// AddText returns the running character count of the page, not the count just added: 12 here, then
// 15 after a base with two ruby characters, then 17.
TEST_F(TextLayoutTest, TextIsCutIntoCharactersAndWholeLatinWords) {
    auto t = Text(600);
    EXPECT_EQ(t->AddText(S("Hello, 漢字ok!")), 12);
    EXPECT_EQ(Lines(*t), "Hello|,| |漢|字|ok|!");
    // "Hello" 30 + "," 6 + " " 6 + two kanji 24 + "ok" 12 + "!" 6 = 84.
    EXPECT_EQ(t->GetTextWidth(), 5 * 6 + 6 + 6 + 24 + 12 + 6);
    EXPECT_EQ(t->GetTextHeight(), 6 + 12) << "ruby row plus base row";
    t->NewLine();
    EXPECT_EQ(t->AddString(S("漢"), S("かん")), 15) << "a block with ruby counts both rows";
    EXPECT_EQ(t->GetLineIndex(), 1);
    EXPECT_EQ(t->GetBlockCount(), 1);
    // Two lines, each 6 + 12 = 18 tall.
    EXPECT_EQ(t->GetTextHeight(), 36);
    // A broken double-byte character at the end is one block of zero size, not a crash.
    EXPECT_EQ(t->AddText("a\x82"), 17);
    // 漢 is 12 wide and "a" is 6; the lone lead byte adds nothing.
    EXPECT_EQ(t->GetLines().back()->GetLength(), 12 + 6);
}

// Width 60 holds ten letters, and "abcdefghijk" is 11 × 6 = 66, so it can never fit. rest is the
// byte offset where that word begins (3), and skipping 3 + 11 bytes leaves " cd".
TEST_F(TextLayoutTest, AWordWiderThanTheLineIsDroppedAndTheRestReported) {
    auto t = Text(60);
    size_t rest = 0;
    const std::string text = "ab abcdefghijk cd";
    EXPECT_EQ(t->AddText(text, &rest), CTextRenderer::ADD_TOO_WIDE);
    EXPECT_EQ(rest, 3u);
    EXPECT_EQ(t->GetCharacterCount(), 3) << "the dropped word's characters are not counted";
    EXPECT_EQ(Lines(*t), "ab| ");
    // 6 = the 3 characters already counted plus " ", "c" and "d".
    EXPECT_EQ(t->AddText(text.substr(rest + 11)), 6);
    EXPECT_EQ(Lines(*t), "ab| | |cd");
}

// Width 24 holds two 12-wide characters per line, and height 36 holds two lines of 6 ruby + 12
// base. The third line does not fit and is left empty at the end of the page.
TEST_F(TextLayoutTest, TextBeyondTheHeightOverflows) {
    auto t = Text(24);
    t->GetProperty().height = 2 * 18;
    size_t rest = 0;
    const std::string text = S("あいうえおか");
    EXPECT_EQ(t->AddText(text, &rest), CTextRenderer::ADD_OVERFLOW);
    EXPECT_EQ(rest, 8u) << "after four characters of two bytes";
    EXPECT_EQ(Lines(*t), "あ|い/う|え/");
    EXPECT_EQ(t->GetCharacterCount(), 4);
}

TEST_F(TextLayoutTest, AnAreaShorterThanALineStillTakesEachPagesFirstLineAndSaysSoOncePerFont) {
    // The area is one pixel tall: no line fits, and turning the page would bring only another
    // such page. The first line is laid out anyway; the line after it overflows as usual.
    auto t = Text(24);
    // With a height of 1 the first line is still filled with two characters, and the third
    // character overflows. So rest 4 points past two 2-byte characters.
    t->GetProperty().height = 1;
    size_t rest = 0;
    EXPECT_EQ(t->AddText(S("あいう"), &rest), CTextRenderer::ADD_OVERFLOW);
    EXPECT_EQ(rest, 4u);
    EXPECT_EQ(Lines(*t), "あ|い/");
    // TakeOverfull clears the flag as it reads it.
    EXPECT_TRUE(t->TakeOverfull());
    EXPECT_FALSE(t->TakeOverfull()) << "taken once";
    t->Clear();
    EXPECT_EQ(t->AddText(S("う"), &rest), 1) << "the next page takes the rest";
    EXPECT_FALSE(t->TakeOverfull()) << "already reported for this font setting";
    // Setting the property, even to the same values, counts as a new font setting and re-arms the
    // report.
    t->SetProperty(t->GetProperty());
    t->Clear();
    EXPECT_EQ(t->AddText(S("え")), 1);
    EXPECT_TRUE(t->TakeOverfull()) << "a new font setting reports again";

    // A line break ends the first line even when it is empty: the text goes to the next page.
    auto broken = Text(24);
    broken->GetProperty().height = 1;
    broken->NewLine();
    EXPECT_EQ(broken->AddText(S("あ")), CTextRenderer::ADD_OVERFLOW);
}

TEST_F(TextLayoutTest, ExtremeNumbersAreHeldWhereTheLayoutCannotOverflow) {
    // Each setting at the ends of 32 bits, then text, ruby, a new line and the layout: nothing may
    // overflow on the way (the sanitizer build stops at the first signed overflow).
    const struct {
        const char* key;
        const char* value;
        int32_t CTextProperty::*field;
        int32_t held;
    } cases[] = {
        {"kerning", "2147483647", &CTextProperty::kerning, kGeometryLimit},
        {"kerning", "2147483648", &CTextProperty::kerning, kGeometryLimit},
        {"kerning", "-2147483648", &CTextProperty::kerning, -kGeometryLimit},
        {"rubykerning", "-2147483648", &CTextProperty::rubyKerning, -kGeometryLimit},
        {"width", "2147483648", &CTextProperty::width, kGeometryLimit},
        {"height", "-2147483648", &CTextProperty::height, -kGeometryLimit},
        {"entireanchorx", "2147483647", &CTextProperty::entireAnchorX, kGeometryLimit},
        {"entireanchory", "-2147483648", &CTextProperty::entireAnchorY, -kGeometryLimit},
        {"spacetop", "-2147483648", &CTextProperty::spaceTop, -kGeometryLimit},
        {"left", "2147483647", &CTextProperty::left, kGeometryLimit},
        {"top", "-99999999999", &CTextProperty::top, -kGeometryLimit},
    };
    // Each value goes in through SetParameter and must be stored clamped to ±kGeometryLimit. The
    // clamped property is then used for both horizontal and vertical text.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        CTextProperty p;
        ASSERT_TRUE(p.SetParameter(c.key, c.value));
        EXPECT_EQ(p.*c.field, c.held);
        for (bool vertical : {false, true}) {
            auto t = Text(600);
            CTextProperty q = p;
            q.vertical = vertical;
            // anchorCenter is on for every case except the entire-anchor keys, which run with it
            // off.
            q.anchorCenter = std::string(c.key).compare(0, 6, "entire") != 0;
            (void)t->AddText(S("あいう"));
            t->SetProperty(q); // mid-page
            (void)t->AddText(S("えおかきくけこ"));
            (void)t->AddString(S("漢字"), S("かんじかんじかんじ"));
            t->NewLine();
            (void)t->AddText(S("あい"));
            t->Layout();
            for (const auto& line : t->GetLines())
                EXPECT_GE(line->GetLength(), 0) << "kerning may narrow a block, never below nothing";
        }
    }

    // A saved property is outside input too.
    CTextProperty wild;
    // Fields written directly skip SetParameter, so only the load path can bring these values into
    // range.
    wild.kerning = INT32_MIN;
    wild.width = INT32_MAX;
    const CTextProperty back = SavedAndRead(wild);
    EXPECT_EQ(back.kerning, -kGeometryLimit);
    EXPECT_EQ(back.width, kGeometryLimit);
}

// Width 60 holds five 12-wide characters. Here "。" and "、" are never placed at a line start, and
// "「" is never left at a line end.
TEST_F(TextLayoutTest, LineStartProhibitionHangsOrPullsAndLineEndCarries) {
    struct Case {
        const char* what;
        const char* text;
        bool hung;
        const char* lines;
    };
    const Case cases[] = {
        {"head hangs past the width", "あいうえお。か", true, "あ|い|う|え|お|。/か"},
        {"head pulls the last character down", "あいうえお。か", false, "あ|い|う|え/お|。|か"},
        {"two heads both hang", "あいうえお。、", true, "あ|い|う|え|お|。|、/"},
        {"two heads, hung off: both pull one character", "あいうえお。、", false, "あ|い|う|え/お|。|、"},
        {"foot is carried to the next line", "あいうえ「おか", true, "あ|い|う|え/「|お|か"},
        {"a line start after a line break is not checked", "あ\n。い", true, "あ/。|い"},
    };
    for (const Case& c : cases) {
        auto t = Text(60, c.hung);
        std::string text = S(c.text);
        // Only the resulting lines are checked; AddText just must not fail.
        EXPECT_GE(t->AddText(text), 0) << c.what;
        EXPECT_EQ(Lines(*t), c.lines) << c.what;
    }

    // A long run of line-start characters hangs no further than one more line's width, and the page
    // fills (it used to hang every one of them on one line that grew for ever).
    auto t = Text(60);
    t->GetProperty().height = 4 * 18;
    std::string run;
    // Puts "、" at even i and "。" at odd i, giving 200 characters that may not start a line.
    for (int i = 0; i < 200; ++i) run += S(i % 2 ? "。" : "、");
    EXPECT_EQ(t->AddText(S("あいうえお") + run), CTextRenderer::ADD_OVERFLOW);
    // 2 × 60 is the line width plus one more line's width of hanging.
    for (const auto& line : t->GetLines()) EXPECT_LE(line->GetLength(), 2 * 60) << Lines(*t);
}

// The indent block is as wide as the open bracket (12). A wrapped line therefore holds "_" plus
// four characters: 12 + 48 = 60.
TEST_F(TextLayoutTest, BracketsIndentWrappedLinesWithAndWithoutNesting) {
    struct Case {
        const char* what;
        bool nest;
        const char* text;
        const char* lines;
    };
    const Case cases[] = {
        {"indent until the closer", false, "「あいうえおかきくけ」こ", "「|あ|い|う|え/_|お|か|き|く/_|け|」|こ"},
        {"without nest an inner bracket does not indent again", false, "「あ「いうえおか」きくけこ」",
         "「|あ|「|い|う/_|え|お|か|」/き|く|け|こ|」"},
        {"with nest it does", true, "「あ「いうえおか」きくけこ」", "「|あ|「|い|う/_|え|お/_|か|」/_|き|く|け|こ|」/_"},
    };
    for (const Case& c : cases) {
        auto t = Text(60);
        // One pair. nest decides whether a bracket opened inside an open one indents further.
        t->SetPairs({{S("「"), S("」")}}, c.nest);
        EXPECT_GE(t->AddText(S(c.text)), 0) << c.what;
        EXPECT_EQ(Lines(*t), c.lines) << c.what;
    }
    // The indent survives a page reset while the bracket is open.
    auto t = Text(60);
    t->SetPairs({{S("「"), S("」")}}, false);
    EXPECT_GE(t->AddText(S("「あい")), 0);
    // Clear empties the page and its count but keeps the open bracket, so the next page's first
    // line starts with an indent.
    t->Clear();
    EXPECT_EQ(t->GetCharacterCount(), 0);
    EXPECT_GE(t->AddText(S("う」え")), 0);
    EXPECT_EQ(Lines(*t), "_|う|」|え");
}

// Width 42 is seven 6-wide letters. "abc def" is exactly 42, so the blank after it falls at the
// break and is dropped. In "abc defg hi" the blank fits at 24, and it is "defg" that wraps,
// because 24 + 24 = 48.
TEST_F(TextLayoutTest, ABlankWhereALineBrokeDoesNotStartTheNextLine) {
    struct Case {
        const char* what;
        const char* text;
        const char* lines;
        int length; // of the last line
    };
    // Letters and blanks are 6 wide, 「 and 」 12: a line of 42 holds seven letters.
    const Case cases[] = {
        {"the blank that did not fit", "abc def ghi", "abc| |def/ghi", 18},
        {"every blank there", "abc def   ghi", "abc| |def/ghi", 18},
        {"a blank before a word that did not fit stays where it was", "abc defg hi", "abc| /defg| |hi", 42},
        {"an explicit line start keeps its blank", "abc\n def", "abc/ |def", 24},
        {"so does the first line", " abc", " |abc", 24},
        {"wrapped lines in brackets start at the same indent", "「ab cd ef gh ij」",
         "「|ab| |cd/_|ef| |gh/_|ij|」", 36},
    };
    for (const Case& c : cases) {
        auto t = Text(42);
        t->SetPairs({{S("「"), S("」")}}, false);
        EXPECT_GE(t->AddText(S(c.text)), 0) << c.what;
        EXPECT_EQ(Lines(*t), c.lines) << c.what;
        // Last-line lengths: "defg| |hi" = 24 + 6 + 12 = 42, and "_|ij|」" = 12 + 12 + 12 = 36.
        EXPECT_EQ(t->GetLines().back()->GetLength(), c.length) << c.what;
    }
    // A page that fills up at such a blank goes on with the word after it.
    auto t = Text(42);
    t->GetProperty().height = 18;
    size_t rest = 0;
    // Height 18 is one line. The page ends after "abc def ", so rest 8 points past the dropped
    // blank, at "ghi".
    EXPECT_EQ(t->AddText("abc def ghi", &rest), CTextRenderer::ADD_OVERFLOW);
    EXPECT_EQ(rest, 8u);
}

// The block is as wide as its wider row. The narrower row's spare width is split into one more gap
// than it has characters, with a gap before each character. With "かんじかな" the base therefore sits
// at 2 and 2 + 12 + 2 = 16.
TEST_F(TextLayoutTest, RubySpreadsTheShorterRowWithEqualGaps) {
    struct Case {
        const char* base;
        const char* ruby;
        int width;
        std::vector<int> baseX, rubyX;
    };
    const Case cases[] = {
        {"漢", "かんじ", 18, {3}, {0, 6, 12}},            // gap (18 - 12) / 2 = 3
        {"漢字", "かんじかな", 30, {2, 16}, {0, 6, 12, 18, 24}}, // gap 6 / 3 = 2
        {"漢字", "かん", 24, {0, 12}, {4, 14}},               // ruby spread: gap 12 / 3 = 4
        {"漢", "かな", 12, {0}, {0, 6}},
    };
    for (const Case& c : cases) {
        auto t = Text(600);
        ASSERT_GE(t->AddString(S(c.base), S(c.ruby)), 0);
        const auto& block = t->GetLines().back()->GetBlocks().back();
        EXPECT_EQ(block->GetWidth(), c.width) << c.base;
        std::vector<int> baseX, rubyX;
        for (const auto& ch : block->GetChars()) baseX.push_back(ch->GetLeft());
        for (const auto& ch : block->GetRubyChars()) rubyX.push_back(ch->GetLeft());
        EXPECT_EQ(baseX, c.baseX) << c.base;
        EXPECT_EQ(rubyX, c.rubyX) << c.base;
        // Base characters start under the 6-tall ruby row.
        EXPECT_EQ(block->GetChars()[0]->GetTop(), 6) << "under the ruby row";
        EXPECT_EQ(block->GetRubyChars()[0]->GetTop(), 0);
    }
}

// Width 60 and three 12-wide characters leave 24 spare. Center shifts the blocks by 12 and right
// by 24, while equalize splits the 24 over the two gaps between blocks. With six characters the
// first line holds five and is full, so centering has nothing to shift.
TEST_F(TextLayoutTest, AlignmentPlacesBlocksInTheLine) {
    struct Case {
        const char* align;
        const char* text;
        std::vector<int> x;
    };
    const Case cases[] = {
        {"left", "あいう", {0, 12, 24}},
        {"center", "あいう", {12, 24, 36}},
        {"right", "あいう", {24, 36, 48}},
        {"equalize", "あいう", {0, 24, 48}},
        {"equalize", "あ", {0}}, // one block: left
        {"center", "あいうえおか", {0, 12, 24, 36, 48}},
    };
    for (const Case& c : cases) {
        auto t = Text(60);
        ASSERT_TRUE(t->GetProperty().SetParameter("align", c.align));
        ASSERT_GE(t->AddText(S(c.text)), 0);
        // Block positions are set by Layout, so it runs before they are read.
        t->Layout();
        std::vector<int> x;
        for (const auto& b : t->GetLines().front()->GetBlocks()) x.push_back(b->GetLeft());
        EXPECT_EQ(x, c.x) << c.align << " " << c.text;
    }
}

// A 10 × 10 glyph in a 54-wide area: four characters take 48 and leave 6.
TEST_F(TextLayoutTest, TheClickWaitGlyphFollowsTheText) {
    auto glyph = rig.layers->Create();
    glyph->SetSurface(std::make_shared<CSurface>());
    // Init returns false on success.
    ASSERT_FALSE(glyph->GetSurface()->Init(10, 10, ISurface::PIXEL_BITS_32, 0));
    struct Case {
        const char* what;
        const char* text;
        bool hung;
        int line, block; // where it goes: block -1 means on the line itself
        int x, y;
    };
    const Case cases[] = {
        {"room left: after the last character", "あい", false, 0, 1, 12, 0},
        {"full line, hung off: start of the next line", "あいうえ", false, 0, 0, 0, 18},
        {"full line, hung on: after the last character", "あいうえ", true, 0, 3, 12, 0},
        {"after a hung character: the start of the next line", "あいうえ。", true, 1, -1, 0, 0},
        {"empty line", "あ\n", true, 1, -1, 0, 0},
    };
    // Attachment x and y are relative to the block or line holding it: x 12 is the right edge of a
    // 12-wide block, and y 18 is one line down. If the glyph cannot fit after the last character
    // and hanging is off, it goes to the next line's start, attached to the first block.
    for (const Case& c : cases) {
        auto t = Text(54, c.hung);
        ASSERT_GE(t->AddText(S(c.text)), 0) << c.what;
        t->PlaceAfterText(glyph);
        const auto& line = t->GetLines()[c.line];
        const CTextRenderer::CAttachment& at =
            c.block < 0 ? line->GetAttachment() : line->GetBlocks()[c.block]->GetAttachment();
        EXPECT_EQ(at.object, glyph) << c.what;
        EXPECT_EQ(at.x, c.x) << c.what;
        EXPECT_EQ(at.y, c.y) << c.what;
        // at is a reference into the block or line, so it shows the detach done by passing
        // nullptr.
        t->PlaceAfterText(nullptr);
        EXPECT_FALSE(at.object) << c.what;
    }
}

// Width is the line length, four characters here, so ten characters make three lines. Vertical
// lines step across the height: the first sits at left + height = 110, each next one 18 to its
// left, all at top 5.
TEST_F(TextLayoutTest, VerticalLinesRunFromRightToLeft) {
    auto t = Text(48);
    CTextProperty& p = t->GetProperty();
    p.vertical = true;
    p.left = 10;
    p.top = 5;
    p.height = 100;
    ASSERT_GE(t->AddText(S("あいうえおかきくけこ")), 0);
    t->Layout();
    ASSERT_EQ(t->GetLines().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t->GetLines()[i]->GetRotate(), 90);
        EXPECT_EQ(t->GetLines()[i]->GetLeft(), 10 + 100 - 18 * static_cast<int>(i)) << i;
        EXPECT_EQ(t->GetLines()[i]->GetTop(), 5);
    }
}

// xscale is stored as a 16.16 fraction of 100, so 150 × 65536 / 100 = 98304. For 33, 2162688 / 100
// truncates to 21626, and ToText turns that back into 21626 × 100 / 65536, truncated to 32.
TEST_F(TextLayoutTest, PropertyParametersAndTheirTextForm) {
    CTextProperty p;
    const std::pair<const char*, const char*> params[] = {
        {"left", "12"},      {"xscale", "150"},  {"entireyscale", "33"}, {"color", "0xff8000"},
        {"align", "right"},  {"align", "middle"}, {"layermode", "add"},  {"style", "shadow,bold,underline"},
        {"vertical", "1"},   {"hung", "0"},       {"size", "30"},        {"face", "Arial"},
    };
    for (const auto& kv : params) EXPECT_TRUE(p.SetParameter(kv.first, kv.second)) << kv.first;
    EXPECT_FALSE(p.SetParameter("nosuch", "1"));
    EXPECT_EQ(p.xScale, 98304);
    EXPECT_EQ(p.entireYScale, 21626);
    EXPECT_EQ(p.align, CTextProperty::ALIGN_RIGHT) << "an unknown word keeps the field";
    // The three style words set three distinct bits.
    EXPECT_EQ(p.style, 2 | 8 | 32);
    const std::string text = p.ToText();
    // ToText starts with the "font" tag followed by left, top and width; top and width keep their
    // defaults of 0 and 640.
    EXPECT_EQ(text.rfind("font,left,12,top,0,width,640,", 0), 0u) << text;
    // Commas inside the style value are escaped with backslashes, and the colour is printed in
    // upper-case hex.
    for (const char* part : {",entireyscale,32,", ",xscale,150,", ",color,0xFF8000,", ",shadowcolor,0x0,",
                             ",face,Arial,", ",vertical,1,hung,0,layermode,add,align,right,",
                             ",style,shadow\\,bold\\,underline"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;

    // The saved and read property must print exactly the same text.
    EXPECT_EQ(SavedAndRead(p).ToText(), text);
}

} // namespace

namespace {

// What a link-aware renderer does: its own lines, from the very first one.
class CountingLines : public CTextRenderer {
public:
    using CTextRenderer::CTextRenderer;
    // Counts each line created, then leaves making the line itself to the base class.
    std::shared_ptr<COneLine> CreateLine() override {
        ++made;
        return CTextRenderer::CreateLine();
    }
    int made = 0;
};

// The renderer is built directly rather than through rig.NewText, so the first line must also come
// from CreateLine. Width 24 holds two of the three characters, giving two lines and two calls.
TEST_F(TextLayoutTest, EveryLineComesFromTheOverriddenFactory) {
    rig.files.Set("test_12.rft", BoxFont(12, WideCodes()));
    CountingLines t(rig.NewFonts(), rig.layers);
    CTextProperty& p = t.GetProperty();
    p.face = p.rubyFace = "test";
    p.size = 12;
    p.rubySize = 6;
    p.width = 24;
    // Before any text, the height is 0 and the line index is 0.
    EXPECT_EQ(t.GetTextHeight(), 0);
    EXPECT_EQ(t.GetLineIndex(), 0);
    ASSERT_GE(t.AddText(S("あいう")), 0);
    EXPECT_EQ(t.made, 2);
    EXPECT_EQ(t.GetLines().size(), 2u);
}

} // namespace
