#include "GRAPHICS/CGraphicsSystem.h"

#include <cmath>

#include "APP/CDynamicVariables.h"
#include "GRAPHICS/CFrameComposer.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CGraphicRenderer.h"
#include "GRAPHICS/CJpg.h"
#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CLayerEvents.h"
#include "GRAPHICS/CLayerPointer.h"
#include "GRAPHICS/CLayerScene.h"
#include "GRAPHICS/CLayerSystem.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurfaceManager.h"
#include "GRAPHICS/CTransition.h"
#include "GRAPHICS/CTweenRegistry.h"
#include "GRAPHICS/TransitionTags.h"
#include "GRAPHICS/CVideoPlayer.h"
#include "GRAPHICS/LayerTags.h"
#include "GRAPHICS/RendererSelection.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/EngineHosts.h"

namespace velmora {

CGraphicsSystem::CGraphicsSystem() = default;

CGraphicsSystem::~CGraphicsSystem() {
    // The tree gives its images back to the cache, so it goes first.
    m_composer.reset();
    m_scene.reset();
    m_transition.reset(); // stops its tween
    m_video.reset(); // stops the decoder's worker
    m_layers.reset();
    m_surfaces.reset();
}

bool CGraphicsSystem::Init(Platform::WindowId window, CFileFactory& files, CVelmora& engine) {
    // The window was made for OpenGL only when it is wanted and can pay off (see CRunOptions).
    const bool tryOpenGL = Platform::WindowHasOpenGL(window) || IsOpenGLRequested();
    if (CreateGraphicRenderer(window, MakeLayerFactory, m_renderer, tryOpenGL)) {
        for (const std::string& f : m_renderer->GetFailures()) m_error += f + "\n";
        return true;
    }
    m_loaders = std::make_shared<CGraphicLoaders>(files);
    (void)m_loaders->AddLoader(std::make_shared<CPng>());
    (void)m_loaders->AddLoader(std::make_shared<CJpg>());
    auto surfaceFactory = m_renderer->GetSurfaceFactory();
    int64_t limit = static_cast<int64_t>(CDynamicVariables::GetInstance()->GetInt("ini.SurfaceCacheSize"));
    m_surfaces = std::make_unique<CSurfaceManager>(surfaceFactory, m_loaders, limit);
    m_surfaces->SetLogger([&engine](const std::string& message) { engine.Log(1, "%s", message.c_str()); });
    ISurface::SetMaxPixels(int64_t(CDynamicVariables::GetInstance()->GetInt("ini.MaxImageMegapixels")) << 20);
    m_layers = std::make_unique<CLayerSystem>(m_renderer->GetLayerFactory(), *m_surfaces, surfaceFactory);
    m_layers->SetClock([&engine] { return engine.GetFrameTime(); });
    RegisterLayerTags(engine, *m_layers);
    m_video = std::make_unique<CVideoPlayer>(files);
    m_video->SetSurfaceFactory(surfaceFactory, m_renderer->IsSoftware());
    RegisterVideoTags(engine, files, *m_layers, *m_video);
    m_scene = std::make_unique<CLayerScene>(*m_layers);
    m_scene->SetVideo(m_video.get());
    m_composer = std::make_unique<CFrameComposer>(m_renderer->GetActiveRenderer(), surfaceFactory);
    m_composer->SetScene(m_scene.get());
    m_composer->ConfigureFromIni(m_loaders.get());

    m_transition = std::make_unique<CTransition>(surfaceFactory, *m_layers);
    // Without a snapshot target a transition shows nothing but still waits and commits.
    (void)m_transition->Init(m_composer->GetLogicalWidth(), m_composer->GetLogicalHeight());
    CTransition* transition = m_transition.get();
    m_layers->SetEndTransitionHook([transition] { transition->End(); });
    m_layers->SetTransitionHooks([transition] { return transition->IsRunning(); },
                                 [transition] { transition->Finish(); });
    m_scene->SetTransition(transition);
    CTransitionContext context;
    context.engine = &engine;
    context.layers = m_layers.get();
    context.transition = transition;
    context.loaders = m_loaders.get();
    context.capture = [this](ISurface& out) { return m_renderer->CaptureScreen(out); };
    context.gameOffset = [this](int& x, int& y) {
        const CScreenFit& fit = m_composer->GetScreenFit();
        x = static_cast<int>(fit.offsetX);
        y = static_cast<int>(fit.offsetY);
    };
    context.logicalWidth = [this] { return m_composer->GetLogicalWidth(); };
    context.logicalHeight = [this] { return m_composer->GetLogicalHeight(); };
    RegisterTransitionTags(context);
    m_events = std::make_shared<CLayerEvents>(engine, *m_layers);
    m_events->Register();
    return false;
}

bool CGraphicsSystem::IsSoftware() const { return !m_renderer || m_renderer->IsSoftware(); }

std::string CGraphicsSystem::GetRendererName() const { return m_renderer ? m_renderer->GetName() : "none"; }

std::vector<std::string> CGraphicsSystem::GetRendererFailures() const {
    return m_renderer ? m_renderer->GetFailures() : std::vector<std::string>();
}

void CGraphicsSystem::OnWindowSizeChanged(Platform::WindowId window, bool modeChanged) {
    if (!m_composer) return;
    // The software renderer's frame buffer is the window's client area: it follows every new size.
    if (modeChanged || m_renderer->IsSoftware()) (void)m_renderer->ChangeMode(window);
    m_composer->UpdateScreenFit();
    if (m_transition) m_transition->MarkStale();
}

void CGraphicsSystem::GetMouseMapping(float& scale, float& offsetX, float& offsetY) const {
    scale = 1.0f;
    offsetX = offsetY = 0.0f;
    if (m_composer) m_composer->GetMouseMapping(scale, offsetX, offsetY);
}

void CGraphicsSystem::ResetLayers() {
    // A restarted game does not wait for the old one's movie.
    if (m_video) m_video->Stop();
    if (m_transition) m_transition->Reset();
    if (m_layers) m_layers->ResetRoot();
}

std::shared_ptr<ISurfaceFactory> CGraphicsSystem::GetSurfaceFactory() const { return m_renderer->GetSurfaceFactory(); }

std::shared_ptr<ILayerFactory> CGraphicsSystem::GetLayerFactory() const { return m_renderer->GetLayerFactory(); }

void CGraphicsSystem::SetOverlays(std::function<void(const CMatrix2D&)> draw) {
    if (m_scene) m_scene->SetOverlays(std::move(draw));
}

void CGraphicsSystem::UpdateVideo(uint32_t now) {
    if (m_video) m_video->Update(now);
}

CMatrix2D CGraphicsSystem::GetScreenMatrix() const {
    return m_composer ? CLayerScene::ToMatrix(m_composer->GetScreenFit().matrix) : CMatrix2D();
}

void CGraphicsSystem::CollectClickable(std::vector<CFocusSpot>& out) {
    if (!m_layers || (m_transition && m_transition->IsRunning())) return;
    const CMatrix2D screen = GetScreenMatrix();
    CLayerPointer& pointer = CLayerPointer::Current();
    pointer.collect = [&out, &screen](CLayer& layer, const CMatrix2D& m) {
        const int w = layer.GetWidth(), h = layer.GetHeight();
        if (w <= 0 || h <= 0) return;
        CFocusSpot spot;
        spot.kind = CFocusSpot::KIND_LAYER;
        spot.id = &layer;
        spot.bounds = LogicalBounds(m, screen, 0, 0, static_cast<float>(w), static_cast<float>(h));
        spot.areas.push_back(spot.bounds);
        // The middle first; a shape with a hole there (a ring, a clickable threshold) is searched
        // on a coarse grid for a pixel that counts.
        bool found = false;
        for (int step = 0; step <= 64 && !found; ++step) {
            const int gx = step == 0 ? 4 : (step - 1) % 8, gy = step == 0 ? 4 : (step - 1) / 8;
            float sx, sy, lx, ly;
            m.Apply((static_cast<float>(gx) + 0.5f) * static_cast<float>(w) / 8.0f,
                    (static_cast<float>(gy) + 0.5f) * static_cast<float>(h) / 8.0f, sx, sy);
            CMatrix2D toLogical;
            if (!screen.Invert(toLogical)) return;
            toLogical.Apply(sx, sy, lx, ly);
            const int px = static_cast<int>(std::floor(lx)), py = static_cast<int>(std::floor(ly));
            float hx, hy;
            screen.Apply(static_cast<float>(px) + 0.5f, static_cast<float>(py) + 0.5f, hx, hy);
            if (layer.HitTest(m, hx, hy)) {
                spot.pointX = px;
                spot.pointY = py;
                found = true;
            }
        }
        if (found) out.push_back(std::move(spot));
    };
    m_layers->GetRoot().Update(screen, 255.0f);
    pointer.collect = nullptr;
}

void CGraphicsSystem::UpdateLayerEvents(IRoleInput& input) {
    // Events wait while a transition runs: the remembered hits keep their values across it.
    if (!m_layers || !m_events || (m_transition && m_transition->IsRunning())) {
        m_lastPass.valid = false;
        return;
    }
    CEventPass pass;
    input.GetMousePoint(pass.x, pass.y);
    pass.pressed = input.IsKeyPressed(1);
    pass.held = input.IsKeyDown(1);
    // The tree is walked with the matrix it is drawn with (so no layer rebuilds its image for the
    // pass); the pointer goes the same way.
    pass.screen = GetScreenMatrix();
    pass.scene = CDisplayObject::GetSceneRevision();
    pass.handlers = CLayer::GetEventRevision();
    pass.valid = true;
    // Every reaction of the pass (enter, leave, click, drag, a slider's knob) follows from the
    // pointer, the button and the tree: with none of them changed, no press, no button held (a drag
    // reports every frame) and no animation that could move a frame under the pointer, it would
    // find exactly what the last pass found.
    if (pass == m_lastPass && !pass.pressed && !pass.held && IPlayable::GetLiveCount() == 0) return;
    CLayerPointer& pointer = CLayerPointer::Current();
    pointer.x = pass.x;
    pointer.y = pass.y;
    pass.screen.Apply(static_cast<float>(pass.x) + 0.5f, static_cast<float>(pass.y) + 0.5f, pointer.screenX,
                      pointer.screenY);
    pointer.pressed = pass.pressed;
    pointer.held = pass.held;
    pointer.active = true;
    m_events->BeginFrame();
    m_layers->GetRoot().Update(pass.screen, 255.0f);
    if (m_overlayUpdate) m_overlayUpdate(pass.screen);
    pointer.active = false;
    m_events->EndFrame();
    // What the pass and the handlers it ran changed is the next pass's starting point.
    pass.scene = CDisplayObject::GetSceneRevision();
    pass.handlers = CLayer::GetEventRevision();
    m_lastPass = pass;
}

void CGraphicsSystem::Render() {
    if (m_composer) m_composer->Compose();
}

uint64_t CGraphicsSystem::GetPresentedFrames() const { return m_composer ? m_composer->GetFrameCount() : 0; }

bool CGraphicsSystem::IsSettled() const {
    if (!m_composer || !m_composer->IsShowingScene()) return false;
    if (CTweenRegistry::GetInstance().GetCount() != 0 || IPlayable::IsAnyMoving()) return false;
    if ((m_transition && m_transition->IsRunning()) || (m_video && m_video->IsVideoPlaying())) return false;
    // A script step after the pass may have changed the tree under a pointer that did not move: the
    // next pass would find an enter or a leave.
    if (m_layers && m_events)
        return m_lastPass.valid && m_lastPass.scene == CDisplayObject::GetSceneRevision() &&
               m_lastPass.handlers == CLayer::GetEventRevision() && m_lastPass.screen == GetScreenMatrix();
    return true;
}

void CGraphicsSystem::Invalidate() {
    if (m_composer) m_composer->Invalidate();
}

bool CGraphicsSystem::SaveShot(const std::string& path, bool outputSize, std::string* error) {
    if (!m_composer) return true;
    return m_composer->SaveLastFrame(path, outputSize, error);
}

void CGraphicsSystem::TrackImageChanges(bool on) {
    if (m_surfaces) m_surfaces->SetTrackChanges(on);
}

void CGraphicsSystem::DropChangedImages() {
    if (m_surfaces) m_surfaces->DropChanged();
}

} // namespace velmora
