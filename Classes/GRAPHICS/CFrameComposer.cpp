#include "GRAPHICS/CFrameComposer.h"

#include <cstdio>
#include <cstring>

#include "APP/CDynamicVariables.h"
#include "FILE/CBinaryStream.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"

namespace velmora {

CFrameComposer::CFrameComposer(std::shared_ptr<IGraphicRenderer> renderer,
                               std::shared_ptr<ISurfaceFactory> surfaces)
    : m_renderer(std::move(renderer)), m_surfaces(std::move(surfaces)) {
    SetLogicalSize(0, 0);
}

CFrameComposer::~CFrameComposer() = default;

void CFrameComposer::SetLogicalSize(int width, int height) {
    m_logicalWidth = width > 0 ? width : m_renderer->GetWidth();
    m_logicalHeight = height > 0 ? height : m_renderer->GetHeight();
}

bool CFrameComposer::LoadSidePicture(CGraphicLoaders& loaders, const std::string& name) {
    m_sidePicture.reset();
    if (name.empty()) return false;
    auto picture = std::make_shared<CSurface>();
    if (loaders.LoadFile(picture.get(), name)) return true;
    m_sidePicture = std::move(picture);
    return false;
}

void CFrameComposer::ConfigureFromIni(CGraphicLoaders* loaders) {
    CDynamicVariables* vars = CDynamicVariables::GetInstance();
    SetLogicalSize(vars->GetInt("ini.Width"), vars->GetInt("ini.Height"));
    SetSideCut(vars->GetBool("ini.SideCut"));
    if (loaders) (void)LoadSidePicture(*loaders, vars->GetString("ini.SidePicture"));
    UpdateScreenFit();
}

void CFrameComposer::UpdateScreenFit() {
    int w = m_renderer->GetWidth(), h = m_renderer->GetHeight();
    // A minimised window reports no size; keep the last fit until it comes back.
    if (w <= 0 || h <= 0) return;
    m_fit = CScreenFit::Compute(m_logicalWidth, m_logicalHeight, w, h, m_sideCut);
    RebuildSideBars();
    m_stale = true;
}

void CFrameComposer::GetMouseMapping(float& scale, float& offsetX, float& offsetY) const {
    scale = m_fit.mouseScale;
    offsetX = m_fit.offsetX;
    offsetY = m_fit.offsetY;
}

void CFrameComposer::RebuildSideBars() {
    if (!m_fit.barsVisible) return;
    if (!m_bar) m_bar = m_surfaces->Create();
    if (!m_bar || m_bar->Init(m_fit.barWidth, m_fit.barHeight, ISurface::PIXEL_BITS_24, 0)) {
        m_fit.barsVisible = false;
        return;
    }
    m_bar->Lock();
    m_bar->Clear();
    ISurface* pic = m_sidePicture.get();
    int pw = pic ? pic->GetWidth() : 0, ph = pic ? pic->GetHeight() : 0;
    if (pw > 0 && ph > 0) {
        // Tiled from the top-left corner, unscaled.
        pic->Lock();
        bool grey = pic->GetPixelBits() == ISurface::PIXEL_BITS_8;
        for (int y = 0; y < m_fit.barHeight; ++y) {
            uint8_t* out = m_bar->GetLine(y);
            const uint8_t* in = pic->GetLine(y % ph);
            if (!out || !in) break;
            for (int x = 0; x < m_fit.barWidth; ++x) {
                int sx = x % pw;
                if (grey) {
                    out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = in[sx];
                    out[x * 4 + 3] = 255;
                } else {
                    std::memcpy(out + x * 4, in + sx * 4, 4);
                }
            }
        }
        pic->Unlock();
    }
    m_bar->Unlock();
    m_bar->OnDecoded();
}

void CFrameComposer::DrawScene(const CDrawMatrix& screen, ISurface* screenTarget) {
    if (!m_scene) return;
    // The fit scales both axes alike; a frame drawn at game size (a screenshot) has the identity.
    CScreenFit::SetDrawingScale(screen.a);
    m_scene->DrawRoot(*m_renderer, screen);
    m_scene->DrawTransition(*m_renderer, screen, screenTarget);
    m_scene->DrawOverlays(*m_renderer, screen);
    CScreenFit::SetDrawingScale(1.0);
}

void CFrameComposer::ComposeVideo() {
    IGraphicRenderer& r = *m_renderer;
    // Pictures come at the movie's rate: frames between them present nothing.
    if (!m_stale && m_videoShown && !r.IsScreenLost() && !m_scene->HasNewVideoFrame()) {
        ++m_skipped;
        return;
    }
    if (m_stale) r.Invalidate();
    m_stale = false;
    m_videoShown = true;
    r.RenderStart();
    r.Clear();
    r.SetRenderTarget(nullptr);
    m_scene->DrawVideo(r, r.GetWidth(), r.GetHeight(), true);
    r.RenderEnd();
    ++m_frames;
}

void CFrameComposer::Compose() {
    if (m_scene && m_scene->IsVideoPlaying()) {
        ComposeVideo();
        return;
    }
    if (m_videoShown) {
        // The movie covered everything: the game's screen comes back whole.
        m_videoShown = false;
        m_stale = true;
    }
    // The first frames also clear whatever the window held before, so they are always drawn.
    if (!m_stale && m_frames >= 2 && !m_renderer->IsScreenLost() && m_scene &&
        !m_scene->IsChanged(m_fit.matrix)) {
        ++m_skipped;
        return;
    }
    IGraphicRenderer& r = *m_renderer;
    if (m_stale) r.Invalidate();
    m_stale = false;
    r.RenderStart();
    // Each back end composes every frame from transparent black where it draws (the software one
    // only where the frame changed), so no frame shows what an earlier one left. The first frames and
    // a screen the back end had to re-create are also cleared whole, for what the window held before.
    // An empty layer tree is no reason to clear: a message window over it would otherwise make the
    // software back end recompose the whole screen every frame its text changes.
    if (m_frames < 2 || r.IsScreenLost() || !m_scene) r.Clear();
    r.SetRenderTarget(nullptr);
    DrawScene(m_fit.matrix, nullptr);
    if (m_fit.barsVisible && m_bar) {
        CDrawCommand bar;
        bar.surface = m_bar.get();
        r.DrawSurface(bar);
        bar.matrix = CDrawMatrix::Translation(m_fit.bar2X, m_fit.bar2Y);
        r.DrawSurface(bar);
    }
    r.RenderEnd();
    ++m_frames;
}

bool CFrameComposer::IsShowingScene() const {
    // The same test Compose makes before it leaves the screen alone, and a movie never settles.
    return !m_stale && m_frames >= 2 && !m_renderer->IsScreenLost() &&
           (!m_scene || (!m_scene->IsVideoPlaying() && !m_videoShown && !m_scene->IsChanged(m_fit.matrix)));
}

bool CFrameComposer::CaptureLogicalFrame(ISurface& out) {
    IGraphicRenderer& r = *m_renderer;
    // A frame already at the logical size is taken as it is on screen.
    if (m_frames > 0 && r.GetWidth() == m_logicalWidth && r.GetHeight() == m_logicalHeight)
        return r.CaptureScreen(out);
    std::shared_ptr<ISurface> target = m_surfaces->Create();
    if (!target ||
        target->Init(m_logicalWidth, m_logicalHeight, ISurface::PIXEL_BITS_32, ISurface::FLAG_RENDER_TARGET))
        return true;
    ISurface* previous = r.GetRenderTarget();
    target->Fill(0);
    r.SetRenderTarget(target.get());
    if (m_scene && m_scene->IsVideoPlaying())
        m_scene->DrawVideo(r, m_logicalWidth, m_logicalHeight, false);
    else
        DrawScene(CDrawMatrix{}, target.get());
    r.SetRenderTarget(previous);
    return r.CaptureSurface(target.get(), out);
}

bool CFrameComposer::SaveLastFrame(const std::string& path, bool outputSize, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return true;
    };
    CSurface frame;
    const bool unread =
        outputSize && m_frames > 0 ? m_renderer->CaptureScreen(frame) : CaptureLogicalFrame(frame);
    if (unread) return fail("cannot read the frame back: " + m_renderer->GetLastError());
    CPng png;
    CBinaryStream stream;
    if (png.Save(frame, stream, 6)) return fail("cannot encode the frame: " + png.GetLastError());
    const CMemoryInfo& bytes = stream.Flatten();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return fail("cannot create " + path);
    bool failed = std::fwrite(bytes.GetData(), 1, bytes.GetSize(), file) != bytes.GetSize();
    failed = std::fclose(file) != 0 || failed;
    if (failed) {
        std::remove(path.c_str());
        return fail("cannot write " + path);
    }
    return false;
}

} // namespace velmora
