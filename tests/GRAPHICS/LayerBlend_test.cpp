// The layer blit's integer blend table, pixel by pixel against the formulas written out one channel
// at a time: every mode, source kind (32-bit, opaque, coverage-marked) and layer alpha, over rows of
// every length a vector loop splits (whole groups, tails, a single pixel) and random pixels that
// include the alpha extremes 0 and 255.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CSurface.h"

using namespace velmora;

namespace {

int Sat(int v) {
    return v > 255 ? 255 : v;
}

// One colour channel as the table defines it (s source, d target, sa source alpha, k layer alpha).
int Reference(int mode, bool alpha, int s, int d, int sa, int k) {
    const bool full = k == 255;
    switch (mode) {
    case LAYER_MODE_ADD:
        if (alpha) return full ? Sat(d + s * sa / 256) : Sat(d + (((k * s) >> 8) * sa >> 8));
        return full ? Sat(d + s) : Sat(d + ((k * s) >> 8));
    case LAYER_MODE_MULTIPLY:
        if (alpha)
            return full ? (d * ((((255 - s) * sa) >> 8) ^ 255)) >> 8
                        : (d * (((((k * (255 - s)) >> 8) * sa) >> 8) ^ 255)) >> 8;
        return full ? (d * s) >> 8 : (d * (((k * (255 - s)) >> 8) ^ 255)) >> 8;
    case LAYER_MODE_SCREEN:
        if (alpha) {
            const int o = full ? (s * sa) >> 8 : (((k * s) >> 8) * sa) >> 8;
            return Sat(o + d - ((o * d) >> 8));
        } else {
            const int t = full ? s : (k * s) >> 8;
            return Sat(d + t - t * d / 256);
        }
    case LAYER_MODE_KEY:
        return full ? s : d + ((k * (s - d)) >> 8);
    default:
        if (alpha) return full ? d + (((s - d) * sa) >> 8) : d + ((((k * (s - d)) >> 8) * sa) >> 8);
        return full ? s : d + ((k * (s - d)) >> 8);
    }
}

} // namespace

TEST(LayerBlend, EveryVariantMatchesTheTableExactly) {
    std::mt19937 random(24);
    auto byte = [&] {
        // A third of the bytes are 0 or 255, where the table has its special cases.
        const int r = static_cast<int>(random() % 768);
        return r < 128 ? 0 : r < 256 ? 255 : r % 256;
    };
    const int kWidths[] = {1, 3, 4, 7, 8, 9, 16, 33, 67};
    const int kAlphas[] = {1, 77, 128, 254, 255};
    const struct {
        bool sourceAlpha, coverage;
    } kKinds[] = {{true, false}, {false, false}, {false, true}};
    for (int mode = LAYER_MODE_NORMAL; mode <= LAYER_MODE_SCREEN; ++mode)
        for (const auto& kind : kKinds)
            for (int k : kAlphas)
                for (int width : kWidths) {
                    SCOPED_TRACE(testing::Message() << "mode " << mode << " alpha " << kind.sourceAlpha
                                                    << " coverage " << kind.coverage << " k " << k << " width "
                                                    << width);
                    const int height = 3;
                    CSurface target, image;
                    ASSERT_FALSE(target.Init(width + 2, height, ISurface::PIXEL_BITS_32, 0));
                    ASSERT_FALSE(image.Init(width, height, ISurface::PIXEL_BITS_32, 0));
                    for (int y = 0; y < height; ++y) {
                        for (int x = 0; x < (width + 2) * 4; ++x) target.GetLine(y)[x] = static_cast<uint8_t>(byte());
                        for (int x = 0; x < width * 4; ++x) image.GetLine(y)[x] = static_cast<uint8_t>(byte());
                    }
                    CSurface before;
                    ASSERT_FALSE(before.Init(width + 2, height, ISurface::PIXEL_BITS_32, 0));
                    for (int y = 0; y < height; ++y)
                        std::memcpy(before.GetLine(y), target.GetLine(y), static_cast<size_t>(width + 2) * 4);
                    const uint32_t key = image.GetLine(1)[0] | image.GetLine(1)[1] << 8 | image.GetLine(1)[2] << 16;
                    BlitLayerImage(target, image, CRect{1, 0, width, height}, 1, 0, mode, k, kind.sourceAlpha,
                                   kind.coverage, static_cast<int>(key));
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width + 2; ++x) {
                            const uint8_t* d = before.GetLine(y) + x * 4;
                            const uint8_t* got = target.GetLine(y) + x * 4;
                            uint8_t want[4] = {d[0], d[1], d[2], d[3]};
                            const uint8_t* s = x >= 1 && x <= width ? image.GetLine(y) + (x - 1) * 4 : nullptr;
                            const uint32_t rgb = s ? (s[0] | s[1] << 8 | static_cast<uint32_t>(s[2]) << 16) : 0;
                            const bool skipped = !s || ((kind.sourceAlpha || kind.coverage) && s[3] == 0) ||
                                                 (mode == LAYER_MODE_KEY && rgb == key);
                            if (!skipped)
                                for (int c = 0; c < 3; ++c)
                                    want[c] = static_cast<uint8_t>(
                                        Reference(mode, kind.sourceAlpha, s[c], d[c], s[3], k));
                            ASSERT_EQ(0, std::memcmp(want, got, 4)) << "pixel " << x << "," << y;
                        }
                }
}

// Runs limit the blend to parts of the rows: there it is the table's, elsewhere the target stays as
// it was, also where a run reaches past the drawn part. Runs that do not describe the image are not
// used.
TEST(LayerBlend, RunsLimitTheBlendToTheirColumns) {
    const int width = 40, height = 3;
    std::mt19937 random(7);
    CSurface image, target, before;
    ASSERT_FALSE(image.Init(width, height, ISurface::PIXEL_BITS_32, 0));
    ASSERT_FALSE(target.Init(width, height, ISurface::PIXEL_BITS_32, 0));
    ASSERT_FALSE(before.Init(width, height, ISurface::PIXEL_BITS_32, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x) {
            image.GetLine(y)[x] = static_cast<uint8_t>(random() | 1); // no alpha 0: every pixel blends
            before.GetLine(y)[x] = static_cast<uint8_t>(random());
        }
    CBlitRuns runs;
    runs.rowStarts = {0, 4, 4, 6}; // row 0: [0, 8) and [16, 40); row 1: none; row 2: [3, 5)
    runs.bounds = {0, 8, 16, 40, 3, 5};
    CBlitRuns wrong = runs;
    wrong.rowStarts.pop_back();
    for (const CBlitRuns* given : {&runs, &wrong}) {
        for (int y = 0; y < height; ++y) std::memcpy(target.GetLine(y), before.GetLine(y), width * 4);
        // The image's column 0 lands on target column 2; the blit is cut at target column 34.
        BlitLayerImage(target, image, CRect{2, 0, 32, height}, 2, 0, LAYER_MODE_NORMAL, 150, true, false, 0, given);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int ix = x - 2;
                bool inRun = given == &wrong;
                for (uint32_t i = runs.rowStarts[y]; i < runs.rowStarts[y + 1]; i += 2)
                    inRun = inRun || (ix >= runs.bounds[i] && ix < runs.bounds[i + 1]);
                const bool drawn = x >= 2 && x < 34 && inRun;
                const uint8_t* d = before.GetLine(y) + x * 4;
                uint8_t want[4] = {d[0], d[1], d[2], d[3]};
                if (drawn) {
                    const uint8_t* s = image.GetLine(y) + ix * 4;
                    for (int c = 0; c < 3; ++c)
                        want[c] = static_cast<uint8_t>(Reference(LAYER_MODE_NORMAL, true, s[c], d[c], s[3], 150));
                }
                ASSERT_EQ(0, std::memcmp(want, target.GetLine(y) + x * 4, 4))
                    << "pixel " << x << "," << y << (given == &wrong ? " (runs not used)" : "");
            }
    }
}

// The copy under a blit and the blit in one pass give what the two give in turn: every source kind
// and alpha, a blit that covers only part of the area (cut by its image's edge too), with runs, and
// another mode (which takes the two steps).
TEST(LayerBlend, CopyAndBlitInOnePassEqualsTheTwoInTurn) {
    std::mt19937 random(11);
    const int width = 45, height = 6;
    auto image = [&](int w, int h, ISurface::PIXEL_BITS bits) {
        auto s = std::make_shared<CSurface>();
        EXPECT_FALSE(s->Init(w, h, bits, 0));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 4; ++x) s->GetLine(y)[x] = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
        return s;
    };
    auto under = image(width, height, ISurface::PIXEL_BITS_24);
    auto runs = std::make_shared<CBlitRuns>();
    for (int y = 0; y < 5; ++y) {
        runs->rowStarts.push_back(static_cast<uint32_t>(runs->bounds.size()));
        if (y % 2 == 0) runs->bounds.insert(runs->bounds.end(), {y, 9 + y, 16, 37});
    }
    runs->rowStarts.push_back(static_cast<uint32_t>(runs->bounds.size()));
    const struct {
        bool sourceAlpha, coverage;
    } kKinds[] = {{true, false}, {false, false}, {false, true}};
    for (int mode : {LAYER_MODE_NORMAL, LAYER_MODE_ADD})
        for (const auto& kind : kKinds)
            for (int k : {1, 100, 255})
                for (bool withRuns : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "mode " << mode << " alpha " << kind.sourceAlpha << " coverage "
                                                    << kind.coverage << " k " << k << " runs " << withRuns);
                    auto over = image(37, 5, kind.sourceAlpha ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24);
                    CLayerBlit u, o;
                    u.image = under.get();
                    u.visible = CRect{0, 0, width, height};
                    o.image = over.get();
                    o.visible = CRect{3, 1, 40, 5}; // the image ends at column 40
                    o.originX = 3;
                    o.originY = 1;
                    o.mode = mode;
                    o.alpha = k;
                    o.sourceAlpha = kind.sourceAlpha;
                    o.coverageMarked = kind.coverage;
                    if (withRuns) o.runs = runs;
                    CSurface fused, apart;
                    ASSERT_FALSE(fused.Init(width + 3, height, ISurface::PIXEL_BITS_32, 0));
                    ASSERT_FALSE(apart.Init(width + 3, height, ISurface::PIXEL_BITS_32, 0));
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < (width + 3) * 4; ++x)
                            fused.GetLine(y)[x] = apart.GetLine(y)[x] = static_cast<uint8_t>(random());
                    const CRect area{1, 0, width - 1, height};
                    CopyAndBlitLayerImages(fused, u, o, area);
                    CopyLayerImageOverCleared(apart, u, area);
                    BlitLayerImage(apart, o, area);
                    for (int y = 0; y < height; ++y)
                        ASSERT_EQ(0, std::memcmp(fused.GetLine(y), apart.GetLine(y), static_cast<size_t>(width + 3) * 4))
                            << "row " << y;
                }
}
