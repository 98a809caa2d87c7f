// The GPU layer: hands its surface, mask, matrix, alpha and mode to the renderer as one draw command
// each frame instead of resampling on the CPU. The renderer's shader does the layer modes, the mask
// and the filtering (linear only when the matrix scales, rotates or mirrors), so nothing is cached
// between frames beyond the surface's own texture.
//
// Made by CGlLayerFactory for the OpenGL renderer; its surfaces come from that renderer's surface
// factory, so they are textures the renderer can draw.
#pragma once

#include <memory>

#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/ILayerFactory.h"

namespace velmora {

class IGraphicRenderer;
struct CDrawCommand;

class CGlLayer : public CLayer {
public:
    explicit CGlLayer(std::shared_ptr<IGraphicRenderer> renderer);

    // What DrawSelf asks the renderer to draw for matrix `m` and effective alpha; false when the
    // layer shows nothing (no surface, a grey image without mask, a degenerate matrix, alpha 0).
    bool BuildDrawCommand(const CMatrix2D& m, float alpha, CDrawCommand& out) const;

protected:
    std::shared_ptr<CLayer> NewLayer() const override { return std::make_shared<CGlLayer>(m_renderer); }
    void DrawSelf(const CMatrix2D& m, float alpha, int flags) override;

private:
    std::shared_ptr<IGraphicRenderer> m_renderer;
};

class CGlLayerFactory : public ILayerFactory {
public:
    explicit CGlLayerFactory(std::shared_ptr<IGraphicRenderer> renderer) : m_renderer(std::move(renderer)) {}
    std::shared_ptr<ILayer> Create() override { return std::make_shared<CGlLayer>(m_renderer); }

private:
    std::shared_ptr<IGraphicRenderer> m_renderer;
};

} // namespace velmora
