// The software path's drawing: a surface mapped through an affine matrix (nearest pixel for pure
// translations, bilinear otherwise, 16.16 fixed point), masked, and blended into a CPU target with
// the integer arithmetic of the layer modes. The target's alpha byte is never written.
#pragma once

#include "GRAPHICS/IGraphicRenderer.h"

namespace velmora {
namespace soft {

// Draws into `target` (24 or 32 bits with reachable pixels; anything else is left alone).
void DrawSurface(ISurface& target, const CDrawCommand& command);

// Copies `source` into `destination` re-created as PIXEL_BITS_24 at the same size (an 8-bit source
// becomes grey). True on failure.
[[nodiscard]] bool CopyToBgrx(ISurface& source, ISurface& destination);

} // namespace soft
} // namespace velmora
