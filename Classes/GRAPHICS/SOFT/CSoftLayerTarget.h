// Where software layers (CLayer) draw when the software renderer is active: its current render
// target, or its frame buffer while the screen is the target. Blits into the frame buffer are handed
// to the renderer, which draws them at the end of the frame only where they differ from the last
// frame's. Give it to CLayerFactory.
#pragma once

#include <memory>

#include "GRAPHICS/ILayer.h"
#include "GRAPHICS/SOFT/CSoftRenderer.h"

namespace velmora {

class CSoftLayerTarget : public IRenderTarget {
public:
    explicit CSoftLayerTarget(std::shared_ptr<CSoftRenderer> renderer) : m_renderer(std::move(renderer)) {}
    ISurface* GetRenderTarget() override {
        if (!m_renderer) return nullptr;
        ISurface* target = m_renderer->GetRenderTarget();
        return target ? target : &m_renderer->GetFrameBuffer();
    }
    void Blit(const CLayerBlit& blit) override {
        if (m_renderer && !m_renderer->GetRenderTarget())
            m_renderer->QueueLayerBlit(blit);
        else
            IRenderTarget::Blit(blit);
    }

private:
    std::shared_ptr<CSoftRenderer> m_renderer;
};

} // namespace velmora
