// How the logical game screen (ini.Width × ini.Height) sits in a window of another size: the screen
// matrix every frame is drawn with, the mapping of window pixels back to logical ones for the mouse,
// and the two bars that fill what the game does not cover.
#pragma once

#include "GRAPHICS/CDrawMatrix.h"

namespace velmora {

struct CScreenFit {
    CDrawMatrix matrix; // logical screen → window
    // Window pixels to logical ones: x' = floor((x − offsetX) × mouseScale + 0.5).
    float mouseScale = 1.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
    // Bars: both barWidth × barHeight, the first at (0, 0), the second at (bar2X, bar2Y).
    bool barsVisible = false;
    int barWidth = 0, barHeight = 0;
    int bar2X = 0, bar2Y = 0;

    // Without side cut the whole game shows and bars fill the rest; with it the game covers the
    // window and its edges are cut. Sizes below 1 give the identity (a minimised window).
    static CScreenFit Compute(int logicalWidth, int logicalHeight, int windowWidth, int windowHeight,
                              bool sideCut);

    // Output pixels per game pixel of the frame being composed now, never below 1: text is
    // rasterised at this scale so that it stays sharp when the window is larger than the game.
    // 1 outside a frame and while a frame is drawn at game size (a screenshot).
    static double GetDrawingScale();
    static void SetDrawingScale(double scale);
};

} // namespace velmora
