// The pointer as the layer tree's update pass sees it in this frame: set once before the pass (by
// the graphics system), read by every layer and slider the pass visits. Outside a pass `active` is
// false and nothing reacts.
#pragma once

#include <functional>

namespace velmora {

class CLayer;
class CMatrix2D;

struct CLayerPointer {
    bool active = false;
    int x = 0, y = 0;               // logical screen pixels
    float screenX = 0, screenY = 0; // (x + 0.5, y + 0.5) through the screen matrix the pass uses
    bool pressed = false;           // the left button went down in this frame
    bool held = false;              // the left button is down
    // Set for a pass that only looks: every visible layer with a click handler is handed over with
    // the matrix it is drawn with, and nothing reacts.
    std::function<void(CLayer&, const CMatrix2D&)> collect;

    static CLayerPointer& Current() {
        static CLayerPointer pointer;
        return pointer;
    }
};

} // namespace velmora
