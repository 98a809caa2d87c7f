/*
 * Turns a layer's state into a single renderer draw command, or into none when nothing would show.
 */
#include "GRAPHICS/GL/CGlLayer.h"

#include <algorithm>
#include <cmath>

#include "GRAPHICS/IGraphicRenderer.h"

namespace velmora {

CGlLayer::CGlLayer(std::shared_ptr<IGraphicRenderer> renderer)
    : CLayer(nullptr), m_renderer(std::move(renderer)) {}

bool CGlLayer::BuildDrawCommand(const CMatrix2D& m, float alpha, CDrawCommand& out) const {
    ISurface* surface = GetSurface().get();
    ISurface* mask = GetMask().get();
    if (!surface || (surface->GetPixelBits() == ISurface::PIXEL_BITS_8 && !mask)) return false;
    // Alpha is rounded to the nearest integer: 127.6 gives 128, and anything under 0.5 gives 0,
    // which draws nothing.
    const int k = std::clamp(static_cast<int>(std::floor(alpha + 0.5f)), 0, 255);
    if (k == 0) return false;
    // Our matrix maps x' = a·x + b·y + tx, the renderer's x' = a·x + c·y + tx.
    out.matrix = CDrawMatrix{m.a, m.c, m.b, m.d, m.tx, m.ty};
    if (out.matrix.Determinant() == 0) return false;
    const CRect source = SourceRect();
    out.surface = surface;
    out.mask = mask;
    out.srcX = source.x;
    out.srcY = source.y;
    out.srcWidth = source.width;
    out.srcHeight = source.height;
    out.alpha = k;
    out.mode = GetLayerMode();
    // Only the low 24 bits, the colour itself, are passed on.
    out.keyColour = static_cast<uint32_t>(GetKeyColour()) & 0xFFFFFF;
    return true;
}

void CGlLayer::DrawSelf(const CMatrix2D& m, float alpha, int flags) {
    if (!m_renderer || !GetSurface()) return;
    // The colour key is refreshed before the command reads it.
    UpdateColourKey(flags);
    CDrawCommand command;
    if (BuildDrawCommand(m, alpha, command)) m_renderer->DrawSurface(command);
}

} // namespace velmora
