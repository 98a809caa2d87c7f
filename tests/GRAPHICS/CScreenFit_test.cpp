/*
 * Checks CScreenFit::Compute for an 800 x 600 game against a table of window sizes: the matrix's
 * scale and offsets, the float copies the mouse mapping uses, and the two bars that fill what the
 * scaled game leaves uncovered. Each case also sends the logical corner through the matrix and
 * back through the mouse mapping.
 */
#include <gtest/gtest.h>

#include "GRAPHICS/CScreenFit.h"

using namespace velmora;

namespace {

// One window size and the fit it must give; the bar fields are compared only when bars is true.
struct FitCase {
    const char* what;
    int window[2];
    bool sideCut;
    double factor, offsetX, offsetY;
    float mouseScale;
    bool bars;
    int barWidth, barHeight, bar2X, bar2Y;
};

TEST(CScreenFit, FitsAnEightHundredBySixHundredGame) {
    // Worked wide case: 720 / 600 gives 1.2, so the game is 960 wide, (1280 - 960) / 2 = 160 on
    // each side, and the second bar starts at 160 + 960 = 1120. With the side cut the width rules
    // instead: 1280 / 800 = 1.6, and (720 - 960) / 2 = -120 crops the top and bottom.
    const FitCase cases[] = {
        {"same size", {800, 600}, false, 1, 0, 0, 1.0f, false, 0, 0, 0, 0},
        {"same aspect, larger", {1024, 768}, false, 1.28, 0, 0, 600.0f / 768, false, 0, 0, 0, 0},
        {"wide window: bars left and right",
         {1280, 720},
         false,
         1.2,
         160,
         0,
         600.0f / 720,
         true,
         160,
         720,
         1120,
         0},
        {"tall window: bars above and below", {800, 700}, false, 1, 0, 50, 1.0f, true, 800, 50, 0, 650},
        {"side cut covers the window", {1280, 720}, true, 1.6, 0, -120, 800.0f / 1280, false, 0, 0, 0, 0},
        {"smaller window", {400, 400}, false, 0.5, 0, 50, 2.0f, true, 400, 50, 0, 350},
        {"minimised", {0, 0}, false, 1, 0, 0, 1.0f, false, 0, 0, 0, 0},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        CScreenFit fit = CScreenFit::Compute(800, 600, c.window[0], c.window[1], c.sideCut);
        EXPECT_DOUBLE_EQ(fit.matrix.a, c.factor);
        EXPECT_DOUBLE_EQ(fit.matrix.d, c.factor);
        EXPECT_DOUBLE_EQ(fit.matrix.tx, c.offsetX);
        EXPECT_DOUBLE_EQ(fit.matrix.ty, c.offsetY);
        EXPECT_FLOAT_EQ(fit.mouseScale, c.mouseScale);
        EXPECT_FLOAT_EQ(fit.offsetX, static_cast<float>(c.offsetX));
        EXPECT_FLOAT_EQ(fit.offsetY, static_cast<float>(c.offsetY));
        EXPECT_EQ(fit.barsVisible, c.bars);
        if (c.bars) {
            EXPECT_EQ(fit.barWidth, c.barWidth);
            EXPECT_EQ(fit.barHeight, c.barHeight);
            EXPECT_EQ(fit.bar2X, c.bar2X);
            EXPECT_EQ(fit.bar2Y, c.bar2Y);
        }
        // The logical corner maps to the window point the mouse mapping sends back to it.
        double wx, wy;
        fit.matrix.Map(800, 600, wx, wy);
        // A minimised window has no width to map back into, so the round trip is skipped; for 1280
        // x 720 it gives (1120 - 160) x 600 / 720 = 800.
        if (c.window[0] > 0) {
            EXPECT_NEAR((wx - fit.offsetX) * fit.mouseScale, 800, 1e-3);
        }
    }
}

} // namespace
