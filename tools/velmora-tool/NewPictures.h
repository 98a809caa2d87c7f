// The pictures of the starter game (`velmora-tool new`), drawn by the engine's own code.
#pragma once

#include <cstdint>
#include <string>

#include "GRAPHICS/CSurface.h"

namespace velmora {
namespace tool {

struct StarterPicture {
    enum class Kind { Backdrop, Panel, Screen, Button, Slot, Empty, Heading, Track, Knob, Mark };
    std::string file; // below the game folder
    Kind kind;
    int width = 0, height = 0; // not used by Heading, which is as large as its text
    std::string text;          // the label of Button, Slot, Empty and Heading
    int textSize = 0;
    int textLeft = -1;                // Slot: where its label starts
    uint32_t colour = 0, colour2 = 0; // Backdrop: the sky from top to bottom
};

// Draws one picture into S. True on failure (a font that cannot be set).
[[nodiscard]] bool DrawPicture(const StarterPicture& picture, CSurface& s);

} // namespace tool
} // namespace velmora
