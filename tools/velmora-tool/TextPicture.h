// Pictures the authoring tools draw with the engine's own code: a run of text set by the engine's
// fonts and layout, straight-alpha compositing, and PNG files. `text` and `new` use them.
#pragma once

#include <string>
#include <vector>

#include "GRAPHICS/CSurface.h"

namespace velmora {
namespace tool {

// Sets TEXT (UTF-8, one line) with the font properties given as "name=value" words into a 32-bit
// picture just large enough for it. True on failure, with the reason in `error`.
[[nodiscard]] bool RenderText(const std::string& text, const std::vector<std::string>& properties,
                              CSurface& out, std::string& error);
// Straight-alpha "over" of a 32-bit picture onto another at (left, top), clipped to the target.
void CompositeOver(CSurface& target, CSurface& picture, int left, int top);
// Writes the picture as a PNG file, making folders as needed. True on failure.
[[nodiscard]] bool WritePng(CSurface& picture, const std::string& path);

} // namespace tool
} // namespace velmora
