// Everything the engine draws with, created in order and owned in one place: the renderer chosen for
// the window, the image loaders and the surface cache, the layer tree with its tags, and the frame
// composer that shows the committed tree with the side bars.
#pragma once

#include "GRAPHICS/CFocusSpot.h"

#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GRAPHICS/CMatrix2D.h"
#include "PLATFORM/PlatformWindow.h"

namespace velmora {

class CFileFactory;
class CFrameComposer;
class CGraphicLoaders;
class CGraphicRenderer;
class CLayerScene;
class CLayerSystem;
class ILayerFactory;
class CSurfaceManager;
class CLayerEvents;
class IRoleInput;
class CTransition;
class CVelmora;
class CVideoPlayer;
class ISurfaceFactory;

class CGraphicsSystem {
public:
    CGraphicsSystem();
    ~CGraphicsSystem();
    CGraphicsSystem(const CGraphicsSystem&) = delete;
    CGraphicsSystem& operator=(const CGraphicsSystem&) = delete;

    // Starts a renderer on `window`, loads images through `files` (which must outlive this object)
    // and registers the layer tags on `engine`. True when no renderer starts; the reasons are in
    // GetError().
    [[nodiscard]] bool Init(Platform::WindowId window, CFileFactory& files, CVelmora& engine);
    const std::string& GetError() const { return m_error; }

    bool IsSoftware() const;
    // The back end that draws ("OpenGL", "software"), and why the ones tried before it did not start.
    std::string GetRendererName() const;
    std::vector<std::string> GetRendererFailures() const;
    // The window changed size or mode: fit the screen again.
    void OnWindowSizeChanged(Platform::WindowId window, bool modeChanged);
    // What the input object needs to map window pixels to logical ones.
    void GetMouseMapping(float& scale, float& offsetX, float& offsetY) const;
    // Resets the layer tree and stops a movie (boot and `reset`).
    void ResetLayers();
    // Composes and presents a frame, unless nothing on screen would change.
    void Render();
    // How many frames Render presented so far (a settled screen presents none).
    uint64_t GetPresentedFrames() const;
    // The next Render presents a frame whatever changed (the window lost its contents).
    void Invalidate();
    // Nothing here moves by itself: the screen shows the scene as it stands, no transition, movie,
    // animation or tween runs, and the last layer-event pass saw the tree as it is now. Frames then
    // change nothing until input arrives or the script moves on.
    bool IsSettled() const;
    // -shot: the last composed frame at the logical screen size, or as the window shows it when
    // `outputSize`; true on failure.
    [[nodiscard]] bool SaveShot(const std::string& path, bool outputSize, std::string* error);

    CLayerSystem& Layers() { return *m_layers; }
    // What the text system builds on: the image loaders (pre-rendered fonts), the active renderer's
    // surface and layer factories, and a drawing pass over the layer tree (valid after Init).
    CGraphicLoaders& Loaders() { return *m_loaders; }
    // The author's reload: images whose files changed are decoded again at their next use. Tracking
    // is off unless asked, as it costs a file look-up per decoded image.
    void TrackImageChanges(bool on);
    void DropChangedImages();
    std::shared_ptr<ISurfaceFactory> GetSurfaceFactory() const;
    std::shared_ptr<ILayerFactory> GetLayerFactory() const;
    void SetOverlays(std::function<void(const CMatrix2D&)> draw);
    // The full-window movie player (the `video` tag); valid after a successful Init.
    CVideoPlayer& Video() { return *m_video; }
    // Once a frame before the engine step: the movie takes its picture and feeds its sound.
    void UpdateVideo(uint32_t now);
    // Once a frame after UpdateVideo and before the engine step, except while a transition runs:
    // the update pass over the committed layer tree, then the overlay objects (sliders), which
    // detects the layer events with the pointer and left button of `input`.
    void UpdateLayerEvents(IRoleInput& input);
    // Every visible layer that reacts to a click (a click handler, not draggable), top-most first,
    // with a point inside it that passes its hit test. Nothing fires.
    void CollectClickable(std::vector<CFocusSpot>& out);
    // What the update pass visits after the tree (the sliders), with the screen matrix.
    void SetOverlayUpdate(std::function<void(const CMatrix2D&)> update) {
        m_overlayUpdate = std::move(update);
    }
    // The screen matrix the frame is composed with (logical screen to window).
    CMatrix2D GetScreenMatrix() const;

private:
    // What an update pass of the layer events saw; an equal one finds nothing new.
    struct CEventPass {
        bool valid = false;
        int32_t x = 0, y = 0;
        bool pressed = false, held = false;
        CMatrix2D screen;
        uint64_t scene = 0, handlers = 0;
        bool operator==(const CEventPass& o) const {
            return valid && o.valid && x == o.x && y == o.y && pressed == o.pressed && held == o.held &&
                   screen == o.screen && scene == o.scene && handlers == o.handlers;
        }
    };

    std::shared_ptr<CGraphicRenderer> m_renderer;
    std::shared_ptr<CGraphicLoaders> m_loaders;
    std::unique_ptr<CSurfaceManager> m_surfaces;
    std::unique_ptr<CLayerSystem> m_layers;
    std::unique_ptr<CVideoPlayer> m_video;
    std::unique_ptr<CTransition> m_transition;
    std::shared_ptr<CLayerEvents> m_events;
    std::function<void(const CMatrix2D&)> m_overlayUpdate;
    CEventPass m_lastPass;
    std::unique_ptr<CLayerScene> m_scene;
    std::unique_ptr<CFrameComposer> m_composer;
    std::string m_error;
};

} // namespace velmora
