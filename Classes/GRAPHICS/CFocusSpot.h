// Something on screen a player can point at and press, as the keyboard and pad focus sees it.
// Each subsystem that draws clickable things reports its own (text links, layers with a click
// handler, slider knobs); the focus orders them and moves the pointer onto them, so that a focused
// item reacts exactly as it does under the mouse.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GRAPHICS/CMatrix2D.h"
#include "GRAPHICS/IDisplayObject.h"

namespace velmora {

struct CFocusSpot {
    enum Kind : int { KIND_LINK, KIND_LAYER, KIND_SLIDER };
    Kind kind = KIND_LAYER;
    const void* id = nullptr;   // the same thing from frame to frame
    CRect bounds;               // logical screen pixels: where it stands, for the reading order
    int pointX = 0, pointY = 0; // a logical point the pointer hits it at
    std::vector<CRect> areas;   // the logical rectangles it covers
    std::string text;           // what it says (a link's text in the game's character set, a slider's id)
    std::function<void(int direction)> adjust; // a slider: one step towards its end (> 0) or start

    bool Contains(int x, int y) const {
        for (const CRect& r : areas)
            if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return true;
        return false;
    }
};

// The logical rectangle that the local rectangle (x0, y0, w, h) covers once drawn with `world`, a matrix
// that ends in the screen matrix `screen`.
inline CRect LogicalBounds(const CMatrix2D& world, const CMatrix2D& screen, float x0, float y0, float w,
                           float h) {
    CMatrix2D toLogical;
    if (!screen.Invert(toLogical)) return CRect{};
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    const float xs[] = {x0, x0 + w}, ys[] = {y0, y0 + h};
    bool first = true;
    for (float px : xs)
        for (float py : ys) {
            float sx, sy, lx, ly;
            world.Apply(px, py, sx, sy);
            toLogical.Apply(sx, sy, lx, ly);
            if (first || lx < minX) minX = lx;
            if (first || ly < minY) minY = ly;
            if (first || lx > maxX) maxX = lx;
            if (first || ly > maxY) maxY = ly;
            first = false;
        }
    const int left = static_cast<int>(std::floor(minX + 0.5f)),
              top = static_cast<int>(std::floor(minY + 0.5f));
    return CRect{left, top, static_cast<int>(std::floor(maxX + 0.5f)) - left,
                 static_cast<int>(std::floor(maxY + 0.5f)) - top};
}

} // namespace velmora
