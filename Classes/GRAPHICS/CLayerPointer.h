// The pointer as the layer tree's update pass sees it in this frame: set once before the pass (by
// the graphics system), read by every layer and slider the pass visits. Outside a pass `active` is
// false and nothing reacts.
#pragma once

namespace velmora {

struct CLayerPointer {
    bool active = false;
    int x = 0, y = 0;               // logical screen pixels
    float screenX = 0, screenY = 0; // (x + 0.5, y + 0.5) through the screen matrix the pass uses
    bool pressed = false;           // the left button went down in this frame
    bool held = false;              // the left button is down

    static CLayerPointer& Current() {
        static CLayerPointer pointer;
        return pointer;
    }
};

} // namespace velmora
