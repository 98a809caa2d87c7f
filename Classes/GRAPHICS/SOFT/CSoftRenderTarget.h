// Lets layers that blit themselves on the CPU (CLayer) draw wherever the software renderer draws
// now: its current render target, or its frame buffer.
#pragma once

#include <memory>

#include "GRAPHICS/ILayer.h"
#include "GRAPHICS/SOFT/CSoftRenderer.h"

namespace velmora {

class CSoftRenderTarget : public IRenderTarget {
public:
    explicit CSoftRenderTarget(std::shared_ptr<CSoftRenderer> renderer) : m_renderer(std::move(renderer)) {}
    ISurface* GetRenderTarget() override { return m_renderer->GetDrawSurface(); }

private:
    std::shared_ptr<CSoftRenderer> m_renderer;
};

} // namespace velmora
