// Text in a window larger than the game: the engine composes at twice the game's size (-scale 2)
// and its text must look like text set at twice the size, not like the game-size text stretched.
// The reference is the same page in a game of twice the size with every length doubled; full-width
// characters advance by exactly their size, so both pages put each glyph at the same place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FILE/CFile.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "support/TestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

struct Shot {
    int status = -1;
    std::string output;
    std::shared_ptr<CSurface> frame = std::make_shared<CSurface>();
};

// A page of text in a game of `width` × `height` at font size `size`, every other length `size`
// based too; played headless with `switches`, its last frame read back.
Shot Play(int width, int height, int size, const std::string& switches) {
    TempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=" + std::to_string(width) +
                                 "\nHEIGHT=" + std::to_string(height) + "\nCHARSET=utf-8\n");
    const std::string at = std::to_string(size), area = std::to_string(size * 18);
    game.Write("main.iet", "[&linetag allow=0][font left=" + at + " top=" + at + " width=" + area +
                               " height=" + area + " size=" + at + " rubysize=" + std::to_string(size / 4) +
                               " color=0xFFFFFF]\n永字あ漢\n@\n");
    Shot shot;
    // Other tests may have started an Xvfb and named it in DISPLAY; headless runs need none.
    shot.status = RunCommand("cd '" + game.Path() + "' && env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 '" +
                                 EngineBinary() + "' '" + game.Path() +
                                 "' -headless -maxframes 20 -shot shot.png " + switches,
                             &shot.output);
    CFile file;
    CPng png;
    EXPECT_FALSE(file.Open(game / "shot.png") || png.Load(shot.frame.get(), file)) << "no shot:\n"
                                                                                   << shot.output;
    return shot;
}

int Channel(uint32_t pixel, int c) {
    return static_cast<int>(pixel >> (8 * c) & 0xFF);
}

// Pixels of `actual` that no pixel of `expected` within one pixel matches to `tolerance` per
// channel: glyph edges that are not where, or not as sharp as, the reference's.
int Mismatches(CSurface& actual, CSurface& expected, int tolerance) {
    int count = 0;
    const int w = actual.GetWidth(), h = actual.GetHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto a = static_cast<uint32_t>(actual.GetPixel(x, y));
            bool matched = false;
            for (int v = std::max(0, y - 1); v <= std::min(h - 1, y + 1) && !matched; ++v)
                for (int u = std::max(0, x - 1); u <= std::min(w - 1, x + 1) && !matched; ++u) {
                    const auto e = static_cast<uint32_t>(expected.GetPixel(u, v));
                    int worst = 0;
                    for (int c = 0; c < 3; ++c)
                        worst = std::max(worst, std::abs(Channel(a, c) - Channel(e, c)));
                    matched = worst <= tolerance;
                }
            count += !matched;
        }
    return count;
}

// The game-size frame stretched to twice its size, as a window that only scales pictures shows it.
void Stretch(CSurface& small, CSurface& out) {
    ASSERT_FALSE(out.Init(small.GetWidth() * 2, small.GetHeight() * 2, ISurface::PIXEL_BITS_32, 0));
    for (int y = 0; y < out.GetHeight(); ++y) {
        uint8_t* line = out.GetLine(y);
        for (int x = 0; x < out.GetWidth(); ++x) {
            const auto pixel = static_cast<uint32_t>(small.GetPixel(x / 2, y / 2));
            for (int c = 0; c < 3; ++c)
                line[x * 4 + c] = static_cast<uint8_t>(Channel(pixel, c));
            line[x * 4 + 3] = 255;
        }
    }
}

} // namespace

TEST(SharpText, TwiceTheGameSizeDrawsTextAsIfSetAtTwiceTheSize) {
    struct Case {
        const char* renderer;
        int tolerance; // per channel: OpenGL's blending rounds apart from the software renderer's
    };
    const Case cases[] = {{"soft", 8}, {"gl", 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer);
        const std::string renderer = std::string("-renderer ") + c.renderer;
        Shot scaled = Play(320, 240, 16, renderer + " -scale 2");
        if (scaled.output.find("drawing with the software renderer") != std::string::npos &&
            std::string(c.renderer) == "gl") {
            std::printf("no OpenGL through the offscreen driver here; skipped\n");
            continue;
        }
        Shot reference = Play(640, 480, 32, renderer);
        Shot small = Play(320, 240, 16, renderer);
        EXPECT_EQ(scaled.status, 3) << scaled.output;
        ASSERT_EQ(scaled.frame->GetWidth(), 640) << "-shot writes the frame as composed";
        ASSERT_EQ(scaled.frame->GetHeight(), 480);
        ASSERT_EQ(reference.frame->GetWidth(), 640);
        ASSERT_EQ(small.frame->GetWidth(), 320);
        CSurface stretched;
        Stretch(*small.frame, stretched);
        const int sharp = Mismatches(*scaled.frame, *reference.frame, c.tolerance) +
                          Mismatches(*reference.frame, *scaled.frame, c.tolerance);
        const int blurred = Mismatches(stretched, *reference.frame, c.tolerance) +
                            Mismatches(*reference.frame, stretched, c.tolerance);
        // The stretched page is the fault this guards against: it must be far off, the sharp one not.
        std::printf("%s: %d pixels off when sharp, %d when stretched\n", c.renderer, sharp, blurred);
        EXPECT_GT(blurred, 400);
        EXPECT_LT(sharp * 20, blurred) << "sharp " << sharp << ", stretched " << blurred;
    }
}
