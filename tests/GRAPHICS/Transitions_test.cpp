// Screen transitions, screenshots and the layer hit test: the rule mask arithmetic, rule tiling,
// the save-folder names of savess and its resampling, the hit test through transforms and the
// alpha threshold, and the whole engine's transition frames on OpenGL against the software ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "FILE/CFile.h"
#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/CTransition.h"
#include "GRAPHICS/TransitionTags.h"
#include "GoldenImage.h"
#include "LayerFixtures.h"
#include "support/TestSupport.h"

using namespace velmora;
using namespace velmora::test;

// Each case builds the 256-entry table for one position and vague width and reads one entry. The
// expected values follow (pos + vague − rule) × 256 / (2 × vague), rounded down and clamped to
// 0..255, so the band runs from pos − vague to pos + vague. For example, pos 100, vague 32, rule
// 69 gives 63 × 256 / 64 = 252, and rule 100 gives 128. With vague 0, each rule byte at or below
// pos gives 255 and the rest give 0.
TEST(RuleMask, FollowsTheThresholdAndTheVagueBand) {
    struct Case {
        int pos, vague, rule, mask;
    } cases[] = {
        {100, 32, 60, 255},  {100, 32, 132, 0},    {100, 32, 100, 128}, // the band around the threshold
        {100, 32, 68, 255},  {100, 32, 69, 252},   {100, 32, 131, 4},   // its edges, rounded down
        {100, 0, 100, 255},  {100, 0, 101, 0},     {100, 0, 0, 255},    // vague 0: a hard edge
        {-32, 32, 0, 0},     {-32, 32, 255, 0},                         // at the start nothing shows
        {287, 32, 255, 255}, {287, 32, 0, 255},                         // at the end everything
        {0, 255, 0, 128},    {510, 255, 255, 255},
    };
    for (const Case& c : cases) {
        uint8_t table[256];
        CTransition::BuildMaskTable(c.pos, c.vague, table);
        EXPECT_EQ(table[c.rule], c.mask) << "pos " << c.pos << " vague " << c.vague << " rule " << c.rule;
    }
    // Dark rule pixels reveal first: the mask never rises with the rule byte.
    uint8_t table[256];
    // Position 140 and vague 40 put the band at 100..180, so the check crosses both flat ends and
    // the slope between them.
    CTransition::BuildMaskTable(140, 40, table);
    for (int r = 1; r < 256; ++r)
        EXPECT_LE(table[r], table[r - 1]) << r;
}

// The rule pixel at (x, y) holds y × 3 + x, so each target pixel names the rule pixel it came
// from: target (5, 3) must read rule (2, 1), which is 5. The 7 × 5 target cuts the last copies
// short on both axes. Init, Resample, Open and Load all return false on success.
TEST(RuleMask, RuleImagesRepeatFromTheTopLeftCorner) {
    auto rule = MakeImage(3, 2, ISurface::PIXEL_BITS_8, [](int x, int y) { return uint32_t(y * 3 + x); });
    CSurface target;
    ASSERT_FALSE(target.Init(7, 5, ISurface::PIXEL_BITS_8, 0));
    CTransition::TileRule(*rule, target);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(target.GetPixel(x, y), (y % 2) * 3 + x % 3) << x << "," << y;
}

// The cases accept relative names with either slash. They reject an empty name, a whole ".."
// component with either slash, a leading slash or backslash, and a drive prefix. A ".." inside a
// longer component, such as "a..b", passes.
TEST(Savess, NamesStayInsideTheSaveFolder) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {{"thumb", true},
                 {"save/thumb01", true},
                 {"save\\thumb01.png", true},
                 {"a..b/c", true},
                 {"", false},
                 {"..", false},
                 {"../x", false},
                 {"save/../../x", false},
                 {"save\\..\\..\\x", false},
                 {"/tmp/x", false},
                 {"\\x", false},
                 {"C:x.png", false}};
    for (const Case& c : cases)
        EXPECT_EQ(screenshots::IsSafeSaveName(c.name), c.safe) << c.name;
    // An extension is added only when the last component has no dot: "a.b/thumb" gets one because
    // its dot is in the folder, while "thumb.bmp" keeps its own.
    EXPECT_EQ(screenshots::WithPngExtension("save/thumb01"), "save/thumb01.png");
    EXPECT_EQ(screenshots::WithPngExtension("thumb.bmp"), "thumb.bmp");
    EXPECT_EQ(screenshots::WithPngExtension("a.b/thumb"), "a.b/thumb.png");
}

TEST(Savess, ResamplesTheGameAreaWithoutTheBars) {
    // A 100 × 60 capture whose game area (offset 10, 5) is a left half black, right half white;
    // the bars are grey and must not show.
    auto capture = MakeImage(100, 60, ISurface::PIXEL_BITS_24, [](int x, int y) -> uint32_t {
        if (x < 10 || x >= 90 || y < 5 || y >= 55) return 0xff808080u;
        return x < 50 ? 0xff000000u : 0xffffffffu;
    });
    struct Case {
        int width, height;
    } cases[] = {{80, 50}, {40, 25}, {10, 6}, {160, 100}, {1, 1}};
    for (const Case& c : cases) {
        CSurface out;
        // Only the 80 × 50 area at (10, 5) may be read, so grey from the bars would show as an
        // edge column that is neither black nor white.
        ASSERT_FALSE(screenshots::Resample(*capture, 10, 5, 80, 50, c.width, c.height, out)) << c.width;
        ASSERT_EQ(out.GetWidth(), c.width);
        ASSERT_EQ(out.GetHeight(), c.height);
        EXPECT_EQ(out.GetPixelBits(), ISurface::PIXEL_BITS_24);
        // Below four columns the edge checks are skipped; a 1 × 1 output has a single column,
        // which cannot be both black and white.
        if (c.width < 4) continue;
        for (int y = 0; y < c.height; ++y) {
            EXPECT_EQ(out.GetPixel(0, y) & 0xffffff, 0) << c.width << " row " << y;
            EXPECT_EQ(out.GetPixel(c.width - 1, y) & 0xffffff, 0xffffff) << c.width << " row " << y;
        }
    }
    // The same size is the area itself, pixel for pixel.
    CSurface same;
    ASSERT_FALSE(screenshots::Resample(*capture, 10, 5, 80, 50, 80, 50, same));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(same.GetPixel(x, y) & 0xffffff, capture->GetPixel(x + 10, y + 5) & 0xffffff)
                << x << "," << y;
    CSurface none;
    // A zero width makes Resample return true, its failure value.
    EXPECT_TRUE(screenshots::Resample(*capture, 10, 5, 80, 50, 0, 10, none));
}

// Image column x lands on screen at 100 + x, or at 100 + 2x once doubled, and every point is a
// pixel centre. A pixel hits when its alpha is at or above the threshold, so the left half's alpha
// 40 hits with threshold 0 or 40 and misses with 128. Doubled, 139.5 maps to column 19.75 and
// hits, while 140.5 maps to 20.25 and misses.
TEST(LayerHitTest, CountsPixelsThroughTheMatrixAndTheThreshold) {
    // 20 × 10: the left half transparent (alpha 40), the right half opaque.
    auto image = MakeImage(20, 10, ISurface::PIXEL_BITS_32,
                           [](int x, int) { return x < 10 ? 0x28ff0000u : 0xffff0000u; });
    CMatrix2D moved;
    moved.Translate(100, 50);
    CMatrix2D doubled = moved;
    doubled.Scale(2, 2);
    struct Case {
        const char* what;
        const CMatrix2D& m;
        int threshold;
        float x, y;
        bool hit;
    } cases[] = {
        {"inside, threshold 0", moved, 0, 102.5f, 52.5f, true},
        {"left of it", moved, 0, 99.5f, 52.5f, false},
        {"its last column", moved, 0, 119.5f, 59.5f, true},
        {"one past it", moved, 0, 120.5f, 52.5f, false},
        {"transparent half under the threshold", moved, 128, 102.5f, 52.5f, false},
        {"opaque half", moved, 128, 112.5f, 52.5f, true},
        {"threshold at the alpha", moved, 40, 102.5f, 52.5f, true},
        {"scaled: the far corner", doubled, 128, 139.5f, 69.5f, true},
        {"scaled: beyond it", doubled, 128, 140.5f, 52.5f, false},
    };
    for (const Case& c : cases) {
        CLayer layer(nullptr);
        layer.SetSurface(image);
        layer.SetClickableThreshold(c.threshold);
        EXPECT_EQ(layer.HitTest(c.m, c.x, c.y), c.hit) << c.what;
    }
    // A clip shows part of the image: its origin moves the pixels read.
    CLayer clipped(nullptr);
    clipped.SetSurface(image);
    // The clip starts at column 10, so the layer's origin shows the opaque half. At 100.5 the test
    // reads column 10 and hits; 110.5 lies past the clip's ten columns and misses.
    clipped.SetClip(CRect{10, 0, 10, 10});
    clipped.SetClickableThreshold(128);
    EXPECT_TRUE(clipped.HitTest(moved, 100.5f, 50.5f));
    EXPECT_FALSE(clipped.HitTest(moved, 110.5f, 50.5f));
}

namespace {

struct Frame {
    int status = -1;
    std::string output;
    std::shared_ptr<CSurface> frame = std::make_shared<CSurface>();
    CSurface& image() { return *frame; }
};

// Runs the engine headless in the game folder with DISPLAY unset, stops it after the given number
// of frames with the screen written to shot, and then loads that PNG. Leak detection is turned off
// only when the switches contain "gl".
Frame PlayFrame(const TempDir& game, const std::string& shot, int frames, const std::string& switches) {
    Frame f;
    const bool gl = switches.find("gl") != std::string::npos;
    f.status = RunCommand("cd '" + game.Path() + "' && env -u DISPLAY " +
                              (gl ? "ASAN_OPTIONS=detect_leaks=0 " : "") + "'" + EngineBinary() + "' '" +
                              game.Path() + "' -headless -maxframes " + std::to_string(frames) + " -shot " +
                              shot + " " + switches,
                          &f.output);
    CFile file;
    CPng png;
    // Open returns true on failure, so the short circuit skips Load in that case; either failure
    // prints the engine's output.
    EXPECT_FALSE(file.Open(game / shot) || png.Load(f.frame.get(), file)) << f.output;
    return f;
}

// Returns the largest difference in any of a pixel's three low bytes; the top byte is never
// compared. The loops walk a's size, so b must be at least as large. For example, 0x102030 against
// 0x112233 differs by 1, 2 and 3, giving 3.
int WorstDifference(ISurface& a, ISurface& b) {
    int worst = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x) {
            const uint32_t p = static_cast<uint32_t>(a.GetPixel(x, y)),
                           q = static_cast<uint32_t>(b.GetPixel(x, y));
            for (int c = 0; c < 24; c += 8)
                worst = std::max(
                    worst, std::abs(static_cast<int>((p >> c) & 0xff) - static_cast<int>((q >> c) & 0xff)));
        }
    return worst;
}

// Writes a 320 × 240 game whose script shows a gradient background, adds a sprite at (100, 80),
// halves the background's alpha and then runs the tag line given in trans.
void WriteScene(const TempDir& game, const std::string& trans) {
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n");
    auto old = MakeImage(320, 240, ISurface::PIXEL_BITS_24, [](int x, int y) {
        return 0xff000000u | (x * 255 / 319) << 16 | (y * 255 / 239) << 8 | 0x40u;
    });
    ASSERT_TRUE(WritePng(*old, game / "old.png"));
    ASSERT_TRUE(WritePng(*MakeSprite(64, 48, true), game / "sprite.png"));
    auto rule =
        MakeImage(100, 70, ISurface::PIXEL_BITS_8, [](int x, int y) { return uint32_t((x * 2 + y) % 256); });
    ASSERT_TRUE(WritePng(*rule, game / "rule.png"));
    game.Write("main.iet", "[lyc id=bg file=old.png]\n[flip]\n[lyc id=s file=sprite.png left=100 top=80]\n"
                           "[lyprop id=bg alpha=128]\n" +
                               trans + "\n[stop]\n");
}

} // namespace

// The same transition frames through OpenGL (the rule mask a grey texture through the layer shader)
// and the software renderer, half way and after the end.
TEST(EngineTransitions, OpenGlFramesMatchTheSoftwareFrames) {
    // Each case pairs a transition with the frame at which both renderers write their shot. Vague
    // 0 gives a hard edge, and the 100 ms case is shot after its transition has ended.
    struct Case {
        const char* trans;
        int frames;
    } cases[] = {{"[trans type=1 time=1000]", 30},
                 {"[trans type=2 rule=rule.png vague=40 time=1000]", 30},
                 {"[trans type=2 rule=rule.png vague=0 time=1000]", 45},
                 {"[trans type=2 rule=rule.png vague=40 time=100]", 20}};
    for (const Case& c : cases) {
        TempDir game;
        WriteScene(game, c.trans);
        Frame soft = PlayFrame(game, "soft.png", c.frames, "-renderer soft");
        EXPECT_EQ(soft.status, 3) << soft.output;
        Frame gl = PlayFrame(game, "gl.png", c.frames, "-renderer gl");
        // When OpenGL cannot start, the engine reports it and draws in software, so a comparison
        // would prove nothing and the test is skipped.
        if (gl.output.find("drawing with the software renderer") != std::string::npos)
            GTEST_SKIP() << "no OpenGL through the offscreen driver here:\n" << gl.output;
        // Both widths are checked first because WorstDifference walks the first image's size, and
        // a failed load would leave nothing to compare.
        ASSERT_EQ(gl.image().GetWidth(), 320) << gl.output;
        ASSERT_EQ(soft.image().GetWidth(), 320) << soft.output;
        // The software path truncates the masked blend twice where the shader rounds once.
        EXPECT_LE(WorstDifference(soft.image(), gl.image()), 3) << c.trans;
    }
}

// What takess captures and savess writes is what the screen shows.
TEST(EngineTransitions, ASavedScreenshotHasTheScreensPixels) {
    TempDir game;
    // The wait lets the scene be drawn before takess captures it. Savess gets a name without an
    // extension, so the file appears as shots/full.png in the game folder.
    WriteScene(game, "[wait time=50]\n[takess]\n[savess file=shots/full]");
    Frame shown = PlayFrame(game, "shown.png", 10, "-renderer soft");
    CFile file;
    CPng png;
    CSurface saved;
    ASSERT_FALSE(file.Open(game / "shots/full.png") || png.Load(&saved, file)) << shown.output;
    ASSERT_EQ(saved.GetWidth(), 320);
    ASSERT_EQ(saved.GetHeight(), 240);
    EXPECT_EQ(WorstDifference(saved, shown.image()), 0);
}
