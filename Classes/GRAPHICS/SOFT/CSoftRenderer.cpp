#include "GRAPHICS/SOFT/CSoftRenderer.h"

#include <SDL.h>

#include "GRAPHICS/SOFT/SoftDraw.h"
#include "PLATFORM/Platform.h"

namespace velmora {

CSoftRenderer::~CSoftRenderer() = default;

bool CSoftRenderer::Init(Platform::WindowId window) {
    m_target = nullptr;
    if (!Platform::WindowExists(window)) {
        m_error = "no window to draw into";
        return true;
    }
    int32_t w = 0, h = 0;
    Platform::GetWindowClientSize(window, w, h);
    if (InitSize(w, h)) return true;
    m_window = window;
    return false;
}

bool CSoftRenderer::InitSize(int width, int height) {
    m_window = 0;
    m_target = nullptr;
    if (m_frame.Init(width, height, ISurface::PIXEL_BITS_32, 0)) {
        m_error = "cannot allocate a frame buffer of " + std::to_string(width) + "x" + std::to_string(height);
        return true;
    }
    m_frame.Clear();
    m_error.clear();
    return false;
}

void CSoftRenderer::Clear() {
    m_target = nullptr;
    m_frame.Clear();
}

void CSoftRenderer::SetRenderTarget(ISurface* target) {
    m_target = target == &m_frame ? nullptr : target;
}

bool CSoftRenderer::CaptureScreen(ISurface& destination) {
    return CaptureSurface(nullptr, destination);
}

bool CSoftRenderer::CaptureSurface(ISurface* source, ISurface& destination) {
    if (soft::CopyToBgrx(source ? *source : m_frame, destination)) {
        m_error = "cannot copy the surface";
        return true;
    }
    return false;
}

void CSoftRenderer::DrawSurface(const CDrawCommand& command) {
    soft::DrawSurface(m_target ? *m_target : m_frame, command);
}

bool CSoftRenderer::ChangeMode(Platform::WindowId window) {
    // The software path does not scale the window's contents, so only a new client size matters.
    int32_t w = 0, h = 0;
    Platform::GetWindowClientSize(window, w, h);
    if (window == m_window && w == GetWidth() && h == GetHeight()) return false;
    return Init(window);
}

bool CSoftRenderer::Present() {
    // Nobody sees a headless window: the frame stays readable in the frame buffer, and copying it
    // into the dummy driver's surface would cost more than composing it.
    if (Platform::IsHeadless() && m_window && m_frame.GetLine(0)) return false;
    SDL_Window* window = static_cast<SDL_Window*>(Platform::GetNativeWindow(m_window));
    if (!window || !m_frame.GetLine(0)) {
        m_error = "no window to present to";
        return true;
    }
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    // The frame buffer's alpha byte is never written by drawing, so it is read as padding.
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(m_frame.GetLine(0), GetWidth(), GetHeight(), 32,
                                                            m_frame.GetPitch(), SDL_PIXELFORMAT_RGB888);
    bool failed = !screen || !frame || SDL_BlitSurface(frame, nullptr, screen, nullptr) != 0 ||
                  SDL_UpdateWindowSurface(window) != 0;
    if (failed) m_error = std::string("CSoftRenderer::Present: ") + SDL_GetError();
    if (frame) SDL_FreeSurface(frame);
    return failed;
}

} // namespace velmora
