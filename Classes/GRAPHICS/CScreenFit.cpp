/*
 * Works out how the logical screen is scaled and centred in the window, for drawing, for mapping
 * the mouse back and for the bars that fill the uncovered area, and keeps the process-wide text
 * drawing scale.
 */
#include "GRAPHICS/CScreenFit.h"

#include <cmath>

namespace velmora {

namespace {
double g_drawingScale = 1.0;
}

double CScreenFit::GetDrawingScale() {
    return g_drawingScale;
}

void CScreenFit::SetDrawingScale(double scale) {
    // Anything not above 1, NaN included, becomes 1.
    g_drawingScale = scale > 1.0 ? scale : 1.0;
}

CScreenFit CScreenFit::Compute(int W, int H, int w, int h, bool sideCut) {
    CScreenFit fit;
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return fit;
    double sx = static_cast<double>(w) / W, sy = static_cast<double>(h) / H;
    if (sx == 1 && sy == 1) return fit;
    // Fitting to the width leaves bars above and below; fitting to the height, left and right.
    bool byWidth = sideCut ? sx >= sy : sx <= sy;
    double factor = byWidth ? sx : sy;
    double offX = byWidth ? 0 : (w - factor * W) / 2;
    double offY = byWidth ? (h - factor * H) / 2 : 0;
    fit.matrix = CDrawMatrix{factor, 0, 0, factor, offX, offY};
    fit.mouseScale = byWidth ? static_cast<float>(static_cast<double>(W) / w)
                             : static_cast<float>(static_cast<double>(H) / h);
    fit.offsetX = static_cast<float>(offX);
    fit.offsetY = static_cast<float>(offY);
    // An exact aspect match leaves no bars.
    if (sideCut || sx == sy) return fit;
    if (byWidth) {
        fit.barWidth = w;
        fit.barHeight = static_cast<int>(std::lround(offY));
        fit.bar2Y = h - fit.barHeight;
    } else {
        // In the example, the bars are 107×800, the second at x 1173.
        fit.barWidth = static_cast<int>(std::lround(offX));
        fit.barHeight = h;
        fit.bar2X = w - fit.barWidth;
    }
    fit.barsVisible = fit.barWidth > 0 && fit.barHeight > 0;
    return fit;
}

} // namespace velmora
