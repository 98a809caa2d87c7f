// The renderer the engine talks to: an ordered list of back ends, each with the layer and surface
// factories that go with it. Init starts them in registration order and the first that starts is
// the active one; every call is forwarded to it (nothing happens while none is active).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "GRAPHICS/IGraphicRenderer.h"
#include "GRAPHICS/ILayerFactory.h"
#include "GRAPHICS/ISurfaceFactory.h"

namespace velmora {

class CGraphicRenderer : public IGraphicRenderer {
public:
    // True when the window could start none of the back ends; GetFailures says why each failed.
    [[nodiscard]] bool Init(Platform::WindowId window) override;
    void RenderStart() override;
    void RenderEnd() override;
    void Clear() override;
    void Invalidate() override;
    bool IsScreenLost() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    ISurface* GetRenderTarget() const override;
    void SetRenderTarget(ISurface* target) override;
    [[nodiscard]] bool CaptureScreen(ISurface& destination) override;
    [[nodiscard]] bool CaptureSurface(ISurface* source, ISurface& destination) override;
    void DrawSurface(const CDrawCommand& command) override;
    [[nodiscard]] bool ChangeMode(Platform::WindowId window) override;
    bool IsSoftware() const override;
    std::string GetName() const override;
    const std::string& GetLastError() const override;

    // True (and nothing registered) when any of the three is null. A renderer already registered
    // is not added twice.
    bool AddRenderer(std::shared_ptr<IGraphicRenderer> renderer, std::shared_ptr<ILayerFactory> layers,
                     std::shared_ptr<ISurfaceFactory> surfaces);
    // -1 while none started.
    int GetActiveIndex() const { return m_active; }
    std::shared_ptr<IGraphicRenderer> GetActiveRenderer() const;
    std::shared_ptr<ILayerFactory> GetLayerFactory() const;
    std::shared_ptr<ISurfaceFactory> GetSurfaceFactory() const;
    size_t GetRendererCount() const { return m_renderers.size(); }
    // One line per back end that failed in the last Init: "NAME: reason".
    const std::vector<std::string>& GetFailures() const { return m_failures; }

private:
    IGraphicRenderer* Active() const { return m_active < 0 ? nullptr : m_renderers[m_active].get(); }

    std::vector<std::shared_ptr<IGraphicRenderer>> m_renderers;
    std::vector<std::shared_ptr<ILayerFactory>> m_layerFactories;
    std::vector<std::shared_ptr<ISurfaceFactory>> m_surfaceFactories;
    int m_active = -1;
    std::vector<std::string> m_failures;
    std::string m_error;
};

} // namespace velmora
