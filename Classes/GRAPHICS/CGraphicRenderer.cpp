/*
 * Forwards each IGraphicRenderer call to the back end that Init chose. That back end is kept as an
 * index into three parallel vectors that AddRenderer grows together, so one index also picks its
 * layer and surface factories. With no active back end, queries return neutral values (0 size, a
 * null target, "none"), and calls that report failure return true.
 */
#include "GRAPHICS/CGraphicRenderer.h"

#include <algorithm>

namespace velmora {

bool CGraphicRenderer::Init(Platform::WindowId window) {
    // Each Init starts over: a back end that was active before is forgotten, and the failure list
    // describes only this attempt.
    m_active = -1;
    m_failures.clear();
    for (size_t i = 0; i < m_renderers.size(); ++i) {
        if (!m_renderers[i]->Init(window)) {
            m_active = static_cast<int>(i);
            m_error.clear();
            return false;
        }
        // Failures of earlier back ends stay listed even when a later one starts.
        m_failures.push_back(m_renderers[i]->GetName() + ": " + m_renderers[i]->GetLastError());
    }
    // Before any Init this text is empty. After a failed Init, GetLastError returns it.
    m_error = m_renderers.empty() ? "no renderer registered" : "no renderer could start";
    return true;
}

void CGraphicRenderer::RenderStart() {
    if (IGraphicRenderer* r = Active()) r->RenderStart();
}

void CGraphicRenderer::RenderEnd() {
    if (IGraphicRenderer* r = Active()) r->RenderEnd();
}

void CGraphicRenderer::Invalidate() {
    if (IGraphicRenderer* r = Active()) r->Invalidate();
}

bool CGraphicRenderer::IsScreenLost() const {
    const IGraphicRenderer* r = Active();
    return r && r->IsScreenLost();
}

void CGraphicRenderer::Clear() {
    if (IGraphicRenderer* r = Active()) r->Clear();
}

int CGraphicRenderer::GetWidth() const {
    return Active() ? Active()->GetWidth() : 0;
}

int CGraphicRenderer::GetHeight() const {
    return Active() ? Active()->GetHeight() : 0;
}

ISurface* CGraphicRenderer::GetRenderTarget() const {
    return Active() ? Active()->GetRenderTarget() : nullptr;
}

void CGraphicRenderer::SetRenderTarget(ISurface* target) {
    if (IGraphicRenderer* r = Active()) r->SetRenderTarget(target);
}

bool CGraphicRenderer::CaptureScreen(ISurface& destination) {
    // With no active back end, the capture counts as failed.
    return Active() ? Active()->CaptureScreen(destination) : true;
}

bool CGraphicRenderer::CaptureSurface(ISurface* source, ISurface& destination) {
    return Active() ? Active()->CaptureSurface(source, destination) : true;
}

void CGraphicRenderer::DrawSurface(const CDrawCommand& command) {
    if (IGraphicRenderer* r = Active()) r->DrawSurface(command);
}

bool CGraphicRenderer::ChangeMode(Platform::WindowId window) {
    return Active() ? Active()->ChangeMode(window) : true;
}

bool CGraphicRenderer::IsSoftware() const {
    return Active() && Active()->IsSoftware();
}

std::string CGraphicRenderer::GetName() const {
    return Active() ? Active()->GetName() : std::string("none");
}

const std::string& CGraphicRenderer::GetLastError() const {
    return Active() ? Active()->GetLastError() : m_error;
}

bool CGraphicRenderer::AddRenderer(std::shared_ptr<IGraphicRenderer> renderer,
                                   std::shared_ptr<ILayerFactory> layers,
                                   std::shared_ptr<ISurfaceFactory> surfaces) {
    if (!renderer || !layers || !surfaces) return true;
    // Only the renderer is checked for duplicates. Its factories are pushed in the same step, so
    // index i of all three vectors is one back end.
    if (std::find(m_renderers.begin(), m_renderers.end(), renderer) != m_renderers.end()) return false;
    m_renderers.push_back(std::move(renderer));
    m_layerFactories.push_back(std::move(layers));
    m_surfaceFactories.push_back(std::move(surfaces));
    return false;
}

std::shared_ptr<IGraphicRenderer> CGraphicRenderer::GetActiveRenderer() const {
    // Only Init sets m_active, to an index that existed at the time, and the vectors never shrink.
    return m_active < 0 ? nullptr : m_renderers[m_active];
}

std::shared_ptr<ILayerFactory> CGraphicRenderer::GetLayerFactory() const {
    return m_active < 0 ? nullptr : m_layerFactories[m_active];
}

std::shared_ptr<ISurfaceFactory> CGraphicRenderer::GetSurfaceFactory() const {
    return m_active < 0 ? nullptr : m_surfaceFactories[m_active];
}

} // namespace velmora
