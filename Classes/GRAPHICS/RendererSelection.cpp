#include "GRAPHICS/RendererSelection.h"

#include "APP/CDynamicVariables.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/GL/CGlLayer.h"
#include "GRAPHICS/GL/CGlRenderer.h"
#include "GRAPHICS/SOFT/CSoftLayerTarget.h"
#include "GRAPHICS/SOFT/CSoftRenderer.h"
#include "PLATFORM/Platform.h"

namespace velmora {

namespace {

// Stands in until the layer system hands its factory over: the composite refuses a back end
// without one, and the renderer must still start.
class CNoLayerFactory : public ILayerFactory {
public:
    std::shared_ptr<ILayer> Create() override { return nullptr; }
};

std::shared_ptr<ILayerFactory> LayersFor(const LayerFactoryMaker& make,
                                         const std::shared_ptr<IGraphicRenderer>& r) {
    std::shared_ptr<ILayerFactory> layers = make ? make(r) : nullptr;
    return layers ? layers : std::make_shared<CNoLayerFactory>();
}

} // namespace

std::shared_ptr<ILayerFactory> MakeLayerFactory(const std::shared_ptr<IGraphicRenderer>& renderer) {
    if (auto soft = std::dynamic_pointer_cast<CSoftRenderer>(renderer))
        return std::make_shared<CLayerFactory>(std::make_shared<CSoftLayerTarget>(soft));
    if (std::dynamic_pointer_cast<CGlRenderer>(renderer)) return std::make_shared<CGlLayerFactory>(renderer);
    return nullptr;
}

bool IsOpenGLRequested() {
    CDynamicVariables::StringMap args = CDynamicVariables::GetInstance()->GetStringMap("ApplicationArguments");
    auto renderer = args.find("renderer");
    return renderer != args.end() && renderer->second == "gl";
}

bool IsSoftwareRenderForced() {
    CDynamicVariables* vars = CDynamicVariables::GetInstance();
    CDynamicVariables::StringMap args = vars->GetStringMap("ApplicationArguments");
    if (args.count("fsr")) return true;
    auto renderer = args.find("renderer");
    if (renderer != args.end() && renderer->second == "soft") return true;
    return vars->GetBool("ini.ForceSoftwareRender");
}

bool CreateGraphicRenderer(Platform::WindowId window, const LayerFactoryMaker& makeLayers,
                           std::shared_ptr<CGraphicRenderer>& out, bool allowOpenGL) {
    out = std::make_shared<CGraphicRenderer>();
    if (allowOpenGL && !IsSoftwareRenderForced()) {
        auto gl = std::make_shared<CGlRenderer>();
        // Headless runs step a fixed clock as fast as they can; waiting for a blank would only slow them.
        gl->SetVSync(!Platform::IsHeadless());
        // A GPU machine can still hand out a CPU rasteriser (a virtual display, a missing driver).
        gl->SetAcceptCpuRasteriser(IsOpenGLRequested());
        (void)out->AddRenderer(gl, LayersFor(makeLayers, gl), std::make_shared<CGlSurfaceFactory>(gl));
    }
    auto soft = std::make_shared<CSoftRenderer>();
    (void)out->AddRenderer(soft, LayersFor(makeLayers, soft), std::make_shared<CSurfaceFactory>());
    return out->Init(window);
}

} // namespace velmora
