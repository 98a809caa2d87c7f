// Composes one frame on the active renderer: the layer tree, a running transition and the overlays
// (through IFrameScene) drawn with the screen matrix, then the side bars; keeps the screen fit and the
// mouse mapping up to date with the window; writes the last frame as a PNG (-shot).
//
// The engine calls, in this order: the constructor with the started renderer and its surface
// factory, SetLogicalSize (ini.Width/ini.Height, 0 → the renderer's size), SetSideCut,
// LoadSidePicture, UpdateScreenFit; then Compose once per frame and UpdateScreenFit after every
// ChangeMode of the renderer.
#pragma once

#include <memory>
#include <string>

#include "GRAPHICS/CScreenFit.h"
#include "GRAPHICS/IFrameScene.h"
#include "GRAPHICS/IGraphicRenderer.h"
#include "GRAPHICS/ISurfaceFactory.h"

namespace velmora {

class CGraphicLoaders;

class CFrameComposer {
public:
    CFrameComposer(std::shared_ptr<IGraphicRenderer> renderer, std::shared_ptr<ISurfaceFactory> surfaces);
    CFrameComposer(const CFrameComposer&) = delete;
    CFrameComposer& operator=(const CFrameComposer&) = delete;
    ~CFrameComposer();

    // Not owned; null draws nothing but the bars.
    void SetScene(IFrameScene* scene) { m_scene = scene; }
    // A size of 0 takes the renderer's size along that axis.
    void SetLogicalSize(int width, int height);
    int GetLogicalWidth() const { return m_logicalWidth; }
    int GetLogicalHeight() const { return m_logicalHeight; }
    void SetSideCut(bool sideCut) { m_sideCut = sideCut; }
    // The image tiled into the side bars (ini.SidePicture); an empty name removes it. True when the
    // named image cannot be loaded (the bars then stay black).
    bool LoadSidePicture(CGraphicLoaders& loaders, const std::string& name);
    void SetSidePicture(std::shared_ptr<ISurface> picture) { m_sidePicture = std::move(picture); }
    // Reads ini.Width, ini.Height, ini.SideCut and ini.SidePicture, then fits the screen.
    void ConfigureFromIni(CGraphicLoaders* loaders);

    // Recomputes the fit for the renderer's current size and rebuilds the side bars.
    void UpdateScreenFit();
    const CScreenFit& GetScreenFit() const { return m_fit; }
    // What the input object needs to turn window pixels into logical ones (CInput::SetScreenMapping).
    void GetMouseMapping(float& scale, float& offsetX, float& offsetY) const;
    const std::shared_ptr<ISurface>& GetSideBarSurface() const { return m_bar; }

    // One frame. A frame whose scene reports no change is neither drawn nor presented: the window
    // keeps showing the last one, which is what makes an idle game cost next to nothing.
    void Compose();
    // The next Compose draws and presents whatever the scene says.
    void Invalidate() { m_stale = true; }
    // Whether a Compose now would present nothing: what the window shows is the scene as it stands.
    bool IsShowingScene() const;
    // Frames drawn and presented, and frames left out because nothing changed.
    uint64_t GetFrameCount() const { return m_frames; }
    uint64_t GetSkippedFrameCount() const { return m_skipped; }
    // The scene at the logical screen size, as PIXEL_BITS_24. True on failure.
    [[nodiscard]] bool CaptureLogicalFrame(ISurface& out);
    // -shot: the last composed frame as a PNG file, at the logical screen size or, with `outputSize`,
    // as composed for the window. True on failure, with the reason in `error` when given.
    [[nodiscard]] bool SaveLastFrame(const std::string& path, bool outputSize, std::string* error = nullptr);

private:
    void DrawScene(const CDrawMatrix& screen, ISurface* screenTarget);
    // A frame while a full-window movie plays: its picture alone, over the cleared window.
    void ComposeVideo();
    void RebuildSideBars();

    std::shared_ptr<IGraphicRenderer> m_renderer;
    std::shared_ptr<ISurfaceFactory> m_surfaces;
    IFrameScene* m_scene = nullptr;
    int m_logicalWidth = 0, m_logicalHeight = 0;
    bool m_sideCut = false;
    CScreenFit m_fit;
    std::shared_ptr<ISurface> m_sidePicture;
    std::shared_ptr<ISurface> m_bar;
    uint64_t m_frames = 0;
    uint64_t m_skipped = 0;
    bool m_stale = true;
    bool m_videoShown = false; // the last frame presented was a movie's
};

} // namespace velmora
