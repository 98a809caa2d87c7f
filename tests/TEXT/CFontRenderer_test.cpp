// Glyph sources in their order, the character codes, the cell drawing and the shared glyph pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PLATFORM/Platform.h"
#include "SCRIPT/CharsetKind.h"
#include "TEXT/CRenderedFont.h"
#include "TEXT/FT/CFreeTypeFont.h"
#include "TEXT/FT/CSystemFont.h"
#include "TextFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

const char kIpaGothic[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char kIpaMincho[] = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";

std::string Sjis(const std::string& utf8) {
    std::string out;
    EXPECT_FALSE(Platform::ConvertEncoding("UTF-8", "CP932", utf8, out));
    return out;
}

// B, G, R, A of a pixel of a glyph cell.
struct Pixel {
    int b, g, r, a;
};
Pixel At(const CFontRenderer::CClippedSurface& cell, int x, int y) {
    const uint8_t* p = cell.GetSurface()->GetLine(cell.GetRect().y + y) + (cell.GetRect().x + x) * 4;
    return Pixel{p[0], p[1], p[2], p[3]};
}

TEST(CharCode, EachCharacterSetGivesItsSixteenBitCode) {
    struct Case {
        int32_t kind;
        std::string text;
        uint16_t code;
    };
    const Case cases[] = {
        {CHARSET_SJIS, "A", 0x41},
        {CHARSET_SJIS, "\x82\xA0", 0x82A0},   // あ
        {CHARSET_SJIS, "\xB1", 0xB1},         // half-width katakana is one byte
        {CHARSET_SJIS, "\x82", 0},            // lead byte without its trail
        {CHARSET_EUCJP, "\xA4\xA2", 0xA4A2},  // あ
        {CHARSET_UTF8, "A", 0x41},
        {CHARSET_UTF8, "\xE3\x81\x82", 0x3042},
        {CHARSET_UTF8, "\xF0\x9F\x98\x80", 0xD83D}, // first UTF-16 unit of U+1F600
        {CHARSET_UTF8, "\xE3\x81", 0},              // cut short
        {CHARSET_UTF8, "\xC0\x80", 0},              // overlong
        {CHARSET_UTF8, "\xED\xA0\x80", 0},          // an encoded surrogate
        {CHARSET_UTF8, "\x81", 0},                  // a stray trail byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFontRenderer::CharCode(c.kind, c.text.data(), c.text.size()), c.code) << c.kind << " " << c.text;
}

class FontRendererTest : public ::testing::Test {
protected:
    TextRig rig;
};

TEST_F(FontRendererTest, SourcesAreTriedInOrderAndTheSystemFontAlwaysOpens) {
    rig.files.Set("mincho.ttf", ReadWhole(kIpaMincho));
    rig.files.Set("test_12.rft", BoxFont(12, {}));
    rig.files.Set("broken.ttf", "this is not a font");
    auto fonts = rig.NewFonts(CHARSET_SJIS);
    struct Case {
        std::string face;
        const char* source;
        const char* file; // for the system font: part of the matched file's name
        bool styled = false; // bold and italic
    };
    const Case cases[] = {
        {"mincho.ttf", "freetype", ""},
        {"test", "rendered", ""},
        {"broken.ttf", "system", ""}, // not a font: the next sources are tried
        {Sjis("ＭＳ ゴシック"), "system", "ipag.ttf"},
        {"MS Gothic", "system", "ipag.ttf"},
        {Sjis("ＭＳ Ｐゴシック"), "system", "ipagp.ttf"},
        {Sjis("ＭＳ 明朝"), "system", "ipam.ttf"},
        {"MS Mincho", "system", "ipam.ttf"},
        {"MS Mincho", "system", "ipam.ttf", true}, // made bold and slanted, not another family
        {"No Such Face", "system", "ipag"},   // a face nothing matches gets a Japanese font
        {"\x82\xFF\x81", "system", "ipag"},   // bytes that are not Shift_JIS text
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(fonts->SetFont(c.face, 128, 12, c.styled, c.styled, false, false)) << c.face;
        CFont* source = fonts->GetCurrentSource();
        const char* kind = dynamic_cast<CFreeTypeFont*>(source)   ? "freetype"
                           : dynamic_cast<CRenderedFont*>(source) ? "rendered"
                           : dynamic_cast<CSystemFont*>(source)   ? "system"
                                                                  : "none";
        EXPECT_STREQ(kind, c.source) << c.face;
        if (auto* system = dynamic_cast<CSystemFont*>(source)) {
            const std::string path = std::filesystem::canonical(system->GetFilePath()).string();
            EXPECT_NE(path.find(c.file), std::string::npos) << c.face << " → " << path;
        }
        EXPECT_FALSE(fonts->RenderGlyph(0x82A0, 0xFFFFFF, 0, 0).IsEmpty() && std::string(c.source) != "rendered")
            << c.face << ": あ draws with every real font";
    }
}

TEST_F(FontRendererTest, ShadowAndOutlineGrowTheCellByThreePixels) {
    rig.files.Set("test_12.rft", BoxFont(12, {0x82A0}));
    auto fonts = rig.NewFonts();
    ASSERT_FALSE(fonts->SetFont("test", 128, 12, false, false, false, false));
    struct Case {
        bool shadow, outline;
        int width, height;
    };
    const Case cases[] = {{false, false, 12, 12}, {true, false, 13, 13}, {false, true, 14, 14}, {true, true, 15, 15}};
    for (const Case& c : cases) {
        fonts->SetShadow(c.shadow);
        fonts->SetOutline(c.outline);
        auto cell = fonts->RenderGlyph(0x82A0, 0xFFFFFF, 0, 0);
        EXPECT_EQ(cell.GetWidth(), c.width) << c.shadow << c.outline;
        EXPECT_EQ(cell.GetHeight(), c.height) << c.shadow << c.outline;
    }
}

TEST_F(FontRendererTest, OnePixelGlyphShowsHowShadowOutlineAndTextMeet) {
    rig.files.Set("dot_1.rft", MakeRft("rft1", {{0x41, GlyphPng(1, 1, false, [](int, int) { return 255u; })}}));
    auto fonts = rig.NewFonts();
    ASSERT_FALSE(fonts->SetFont("dot", 128, 1, false, false, false, false));
    fonts->SetShadow(true);
    fonts->SetOutline(true);
    auto cell = fonts->RenderGlyph(0x41, 0xFF0000, 0x0000FF, 0x00FF00);
    ASSERT_EQ(cell.GetWidth(), 4);
    struct Case {
        int x, y;
        Pixel p;
    };
    const Case cases[] = {
        {1, 1, {0, 0, 255, 255}},   // the text, over the outline
        {0, 0, {0, 254, 0, 255}},   // outline colour × 255 / 256
        {2, 2, {0, 254, 0, 255}},   // the outline block is 3 × 3
        {3, 3, {253, 0, 0, 254}},   // the shadow, three pixels down and right, under a zero outline
        {3, 0, {0, 0, 0, 0}},       // nothing
    };
    for (const Case& c : cases) {
        const Pixel p = At(cell, c.x, c.y);
        EXPECT_EQ(std::vector<int>({p.b, p.g, p.r, p.a}), std::vector<int>({c.p.b, c.p.g, c.p.r, c.p.a}))
            << c.x << "," << c.y;
    }
    fonts->SetShadow(false);
    fonts->SetOutline(false);
    auto plain = fonts->RenderGlyph(0x41, 0x123456, 0, 0);
    const Pixel p = At(plain, 0, 0);
    EXPECT_EQ(std::vector<int>({p.b, p.g, p.r, p.a}), std::vector<int>({0x56, 0x34, 0x12, 255}));
}

TEST_F(FontRendererTest, ASpaceIsEmptyUnlessALineCrossesIt) {
    rig.files.Set("lined_12.rft", MakeRft("rft3", {{0x41, BoxGlyph(6, 12)}}, false,
                                          "[FONT]\nUNDERSCORE_SIZE=1\nUNDERSCORE_POSITION=10\n"
                                          "STRIKEOUT_SIZE=2\nSTRIKEOUT_POSITION=5\n"));
    auto fonts = rig.NewFonts();
    for (int lines = 0; lines < 3; ++lines) {
        ASSERT_FALSE(fonts->SetFont("lined", 128, 12, false, false, lines == 1, lines == 2));
        auto cell = fonts->RenderGlyph(0x20, 0xFFFFFF, 0, 0);
        ASSERT_EQ(cell.GetWidth(), 6) << lines;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool line = (lines == 1 && y == 10) || (lines == 2 && (y == 5 || y == 6));
                EXPECT_EQ(At(cell, x, y).a, line ? 255 : 0) << lines << ": " << x << "," << y;
            }
    }
}

TEST_F(FontRendererTest, SizesShareAPageBandOfEight) {
    for (int size : {7, 8, 15, 16})
        rig.files.Set("test_" + std::to_string(size) + ".rft", BoxFont(size, {}));
    auto fonts = rig.NewFonts();
    auto pageOf = [&](int size) {
        EXPECT_FALSE(fonts->SetFont("test", 128, size, false, false, false, false));
        return fonts->RenderGlyph(0x41, 0xFFFFFF, 0, 0).GetSurface();
    };
    auto p8 = pageOf(8), p15 = pageOf(15), p16 = pageOf(16), p7 = pageOf(7);
    ASSERT_TRUE(p8 && p15 && p16 && p7);
    EXPECT_EQ(p8, p15);
    EXPECT_NE(p15, p16);
    EXPECT_NE(p7, p8);
    EXPECT_EQ(p8->GetWidth(), 512);
    EXPECT_EQ(p8->GetPixelBits(), ISurface::PIXEL_BITS_32);
}

TEST_F(FontRendererTest, TheCacheKeysOnColourAndStyleAndAFullPageMovesOn) {
    rig.files.Set("big_200.rft", MakeRft("rft1", {{0x41, BoxGlyph(200, 200)}, {0x42, BoxGlyph(200, 200)}}));
    auto fonts = rig.NewFonts();
    ASSERT_FALSE(fonts->SetFont("big", 128, 200, false, false, false, false));
    auto a = fonts->RenderGlyph(0x41, 0xFFFFFF, 0, 0);
    auto again = fonts->RenderGlyph(0x41, 0xFFFFFF, 0, 0);
    EXPECT_EQ(a.GetSurface(), again.GetSurface());
    EXPECT_EQ(a.GetRect(), again.GetRect());
    const size_t cached = CFontRenderer::GetGlyphCacheCount();
    auto red = fonts->RenderGlyph(0x41, 0xFF0000, 0, 0);
    auto b = fonts->RenderGlyph(0x42, 0xFFFFFF, 0, 0);
    fonts->SetShadow(true);
    auto shadowed = fonts->RenderGlyph(0x41, 0xFFFFFF, 0, 0);
    auto shadowedB = fonts->RenderGlyph(0x42, 0xFFFFFF, 0, 0);
    EXPECT_EQ(CFontRenderer::GetGlyphCacheCount(), cached + 4);
    // Rows of two cells with a one-pixel gap; a third row of 201 would pass the page's bottom.
    EXPECT_EQ(red.GetRect(), (CRect{201, 0, 200, 200}));
    EXPECT_EQ(b.GetRect(), (CRect{0, 201, 200, 200}));
    EXPECT_EQ(shadowed.GetRect(), (CRect{201, 201, 201, 201}));
    EXPECT_EQ(shadowed.GetSurface(), a.GetSurface());
    EXPECT_NE(shadowedB.GetSurface(), a.GetSurface());
    EXPECT_EQ(shadowedB.GetRect(), (CRect{0, 0, 201, 201}));
    EXPECT_EQ(At(a, 0, 0).a, 255) << "the old page lives on in its cells";
    EXPECT_GT(CFontRenderer::GetGlyphCacheMemory(), 2u * 512 * 512 * 4);
}

TEST_F(FontRendererTest, FreeTypeFontsGetVisibleLinesFromTheFace) {
    rig.files.Set("gothic.ttf", ReadWhole(kIpaGothic));
    CFreeTypeFont font(rig.files);
    ASSERT_FALSE(font.Open("gothic.ttf", 128, 24, false, false));
    EXPECT_GE(font.GetUnderlineSize(), 1);
    EXPECT_GE(font.GetStrikeoutSize(), 1);
    EXPECT_GT(font.GetUnderlinePosition(), font.GetBaseline() - 1) << "below the baseline";
    EXPECT_LE(font.GetUnderlinePosition() + font.GetUnderlineSize(), 24) << "inside the cell";
    EXPECT_GT(font.GetStrikeoutPosition(), 0);
    EXPECT_LT(font.GetStrikeoutPosition(), font.GetBaseline()) << "above the baseline";

    auto fonts = rig.NewFonts();
    ASSERT_FALSE(fonts->SetFont("gothic.ttf", 128, 24, false, false, true, false));
    auto space = fonts->RenderGlyph(0x20, 0xFFFFFF, 0, 0);
    ASSERT_FALSE(space.IsEmpty());
    EXPECT_EQ(At(space, 0, font.GetUnderlinePosition()).a, 255);
}

TEST_F(FontRendererTest, SystemFontSpacesAndSizesAtTheEdges) {
    auto fonts = rig.NewFonts(CHARSET_SJIS);
    ASSERT_FALSE(fonts->SetFont(Sjis("ＭＳ ゴシック"), 128, 24, false, false, false, false));
    const auto half = fonts->RenderGlyph(0x20, 0xFFFFFF, 0, 0);
    const auto full = fonts->RenderGlyph(0x8140, 0xFFFFFF, 0, 0);
    EXPECT_EQ(half.GetWidth(), 12);
    EXPECT_EQ(full.GetWidth(), 24);
    EXPECT_EQ(At(full, 12, 12).a, 0);
    const auto a = fonts->RenderGlyph(0x82A0, 0xFFFFFF, 0, 0);
    EXPECT_EQ(a.GetWidth(), 24);
    EXPECT_EQ(a.GetHeight(), 24);
    EXPECT_TRUE(fonts->RenderGlyph(0xFFFF, 0xFFFFFF, 0, 0).IsEmpty()) << "a code outside every table";
    EXPECT_TRUE(fonts->RenderGlyph(0, 0xFFFFFF, 0, 0).IsEmpty());

    // Under UTF-8 0x8140 is an ordinary code: U+8140, which these fonts lack, so it has no glyph
    // rather than the full-width blank it is under Shift_JIS.
    // (The character set is fixed for a run, so the glyph cache does not key on it: start afresh.)
    CFontRenderer::ResetGlyphCache();
    fonts->SetEncoding(CHARSET_UTF8);
    EXPECT_TRUE(fonts->RenderGlyph(0x8140, 0xFFFFFF, 0, 0).IsEmpty());
    EXPECT_EQ(fonts->RenderGlyph(0x3000, 0xFFFFFF, 0, 0).GetWidth(), 24);

    ASSERT_FALSE(fonts->SetFont("MS Gothic", 128, 0, false, false, false, false));
    EXPECT_TRUE(fonts->RenderGlyph(0x41, 0xFFFFFF, 0, 0).IsEmpty()) << "size 0 draws nothing";
    ASSERT_FALSE(fonts->SetFont("MS Gothic", 128, 255, false, false, false, false));
    fonts->SetShadow(true);
    fonts->SetOutline(true);
    const auto huge = fonts->RenderGlyph(0x3042, 0xFFFFFF, 0, 0);
    EXPECT_EQ(huge.GetHeight(), 258);
}

} // namespace

// A face's own hinting snaps the underscore's single row away at many sizes (IPA Gothic at 8-12,
// 16-20 px ...): it must still draw at every size a game may ask for, while a space stays blank.
TEST(SystemFont, ThinStrokesSurviveHintingAtEverySize) {
    CSystemFont font;
    for (int size = 8; size <= 40; ++size) {
        ASSERT_FALSE(font.Open("IPAGothic", 128, size, false, false)) << size;
        CFont::CGlyph underscore, space;
        ASSERT_FALSE(font.GetGlyph('_', underscore)) << size;
        EXPECT_GT(underscore.width, 0) << "'_' at " << size << " px";
        EXPECT_GT(underscore.height, 0) << "'_' at " << size << " px";
        if (!font.GetGlyph(' ', space)) {
            EXPECT_EQ(space.width * space.height, 0) << "' ' at " << size << " px";
        }
    }
}

// A glyph made again at a larger size for a window larger than the game: it comes from the source
// that made the original (the very cell that source gives at that size), or not at all when that
// source has no such size; the renderer's own setting is left as it was either way.
TEST_F(FontRendererTest, ScaledGlyphsComeFromTheOriginalSourceAndLeaveTheSettingAlone) {
    rig.files.Set("mincho.ttf", ReadWhole(kIpaMincho));
    rig.files.Set("test_12.rft", BoxFont(12, {0x82A0, 0x8141}));
    struct Case {
        std::string face;
        bool scales; // the source has a 24-pixel size of its own
    };
    const Case cases[] = {{"mincho.ttf", true}, {Sjis("ＭＳ ゴシック"), true}, {"test", false}};
    for (const Case& c : cases) {
        CFontRenderer::ResetGlyphCache();
        auto fonts = rig.NewFonts(CHARSET_SJIS);
        ASSERT_FALSE(fonts->SetFont(c.face, 128, 12, false, false, false, false)) << c.face;
        fonts->SetOutline(true);
        const auto small = fonts->RenderGlyph(0x82A0, 0xFFFFFF, 0, 0x0000FF);
        ASSERT_FALSE(small.IsEmpty()) << c.face;
        const auto origin = fonts->GetGlyphOrigin(0xFFFFFF, 0, 0x0000FF);
        ASSERT_TRUE(origin) << c.face;
        const auto sharp = fonts->RenderScaledGlyph(*origin, 0x82A0, 24);
        EXPECT_TRUE(fonts->RenderScaledGlyph(*origin, 0x82A0, 12).IsEmpty()) << "not larger: " << c.face;
        // The current setting still makes 12-pixel glyphs, for a character not made before too.
        const auto next = fonts->RenderGlyph(0x8141, 0xFFFFFF, 0, 0x0000FF);
        EXPECT_EQ(next.GetHeight(), small.GetHeight()) << c.face;
        EXPECT_EQ(fonts->GetSize(), 12);
        if (!c.scales) {
            EXPECT_TRUE(sharp.IsEmpty()) << c.face << ": a pre-rendered font has no other size";
            continue;
        }
        ASSERT_FALSE(sharp.IsEmpty()) << c.face;
        auto reference = rig.NewFonts(CHARSET_SJIS);
        ASSERT_FALSE(reference->SetFont(c.face, 128, 24, false, false, false, false));
        reference->SetOutline(true);
        const auto large = reference->RenderGlyph(0x82A0, 0xFFFFFF, 0, 0x0000FF);
        EXPECT_EQ(sharp.GetSurface(), large.GetSurface()) << c.face;
        EXPECT_EQ(sharp.GetRect(), large.GetRect()) << c.face;
        EXPECT_NEAR(sharp.GetHeight(), 2 * small.GetHeight(), 3) << c.face;
    }
}
