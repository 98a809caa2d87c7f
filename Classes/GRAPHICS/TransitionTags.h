// The tags of screen transitions and screenshots: trans, takess, savess (TransitionTags.cpp). `flip`
// is a layer tag (LayerTags.cpp); both end a running transition through the layer system.
#pragma once

#include <functional>
#include <string>

namespace velmora {

class CGraphicLoaders;
class CLayerSystem;
class CTransition;
class CVelmora;
class ISurface;

struct CTransitionContext {
    CVelmora* engine = nullptr;
    CLayerSystem* layers = nullptr;
    CTransition* transition = nullptr;
    CGraphicLoaders* loaders = nullptr; // rule images, read past the surface cache
    // The whole screen as the back end shows it (side bars included) into a PIXEL_BITS_24 surface;
    // true on failure.
    std::function<bool(ISurface&)> capture;
    // Where the game area starts on that screen (the side bars' width and height).
    std::function<void(int&, int&)> gameOffset;
    std::function<int()> logicalWidth, logicalHeight;
};

// Installs trans, takess and savess; everything in `context` must outlive the engine's use of them.
void RegisterTransitionTags(const CTransitionContext& context);

namespace screenshots {
// The area (x, y, w, h) of `capture` resampled to width × height into `out` (PIXEL_BITS_24):
// halved (rounding up) while the target is under half the source, then bilinear with 8-bit
// weights in 16.16. True on failure.
bool Resample(ISurface& capture, int areaX, int areaY, int areaWidth, int areaHeight, int width, int height,
              ISurface& out);
// A relative name that stays inside the save folder: neither absolute, nor a drive, nor "..".
bool IsSafeSaveName(const std::string& name);
// `name` with ".png" appended when its last component has no extension.
std::string WithPngExtension(const std::string& name);
} // namespace screenshots

} // namespace velmora
