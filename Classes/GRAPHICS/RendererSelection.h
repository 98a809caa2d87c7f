// The one place the drawing back end is chosen. Candidates, in the order they are tried:
//   1. OpenGL (CGlRenderer)  — unless software rendering is forced;
//   2. software (CSoftRenderer) — always, as the fallback that starts on any window.
// Each candidate that fails leaves its reason in CGraphicRenderer::GetFailures for the log.
#pragma once

#include <functional>
#include <memory>

#include "GRAPHICS/CGraphicRenderer.h"

namespace velmora {

// Makes the layer factory that goes with one back end (the layer system provides it). Without one,
// layers cannot be created through the composite until the layer system is wired in.
using LayerFactoryMaker =
    std::function<std::shared_ptr<ILayerFactory>(const std::shared_ptr<IGraphicRenderer>&)>;

// The layers that go with a back end: CGlLayer for OpenGL, the CPU CLayer for the software renderer.
std::shared_ptr<ILayerFactory> MakeLayerFactory(const std::shared_ptr<IGraphicRenderer>& renderer);

// "-renderer gl": OpenGL is tried even where the window could not be made for it, so that the
// reason it did not start is reported.
bool IsOpenGLRequested();

// The `fsr` switch (also "-renderer soft") or ini.ForceSoftwareRender.
bool IsSoftwareRenderForced();

// Builds the composite with the candidates above and starts it on the window. `out` is set even on
// failure (its failures say why). True when no back end started.
// `allowOpenGL` false leaves OpenGL out of the candidates (for callers whose drawing needs the CPU path).
[[nodiscard]] bool CreateGraphicRenderer(Platform::WindowId window, const LayerFactoryMaker& makeLayers,
                                         std::shared_ptr<CGraphicRenderer>& out, bool allowOpenGL = true);

} // namespace velmora
