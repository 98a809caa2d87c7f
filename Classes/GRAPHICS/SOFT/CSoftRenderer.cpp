#include "GRAPHICS/SOFT/CSoftRenderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/SOFT/SoftDraw.h"
#include "PLATFORM/Platform.h"

namespace velmora {

namespace {

// The target pixels a draw command can touch.
CRect Bounds(const CDrawCommand& c) {
    double w = c.srcWidth, h = c.srcHeight;
    if (w <= 0 || h <= 0) {
        w = c.surface ? c.surface->GetWidth() : 0;
        h = c.surface ? c.surface->GetHeight() : 0;
    }
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    const double xs[4] = {0, w, 0, w}, ys[4] = {0, 0, h, h};
    for (int i = 0; i < 4; ++i) {
        double x, y;
        c.matrix.Map(xs[i], ys[i], x, y);
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    const double limit = 1 << 28;
    minX = std::clamp(std::floor(minX) - 1, -limit, limit), minY = std::clamp(std::floor(minY) - 1, -limit, limit);
    maxX = std::clamp(std::ceil(maxX) + 1, -limit, limit), maxY = std::clamp(std::ceil(maxY) + 1, -limit, limit);
    return CRect{static_cast<int>(minX), static_cast<int>(minY), static_cast<int>(maxX - minX),
                 static_cast<int>(maxY - minY)};
}

} // namespace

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
    m_queue.clear();
    m_drawn.clear();
    m_flushed = 0;
    m_composed = false;
    m_direct = m_lastDirect = CRect();
    m_damage = CRect{0, 0, width, height};
    return false;
}

void CSoftRenderer::AddDamage(const CRect& area) {
    m_damage = Union(m_damage, Intersect(area, CRect{0, 0, GetWidth(), GetHeight()}));
}

void CSoftRenderer::Clear() {
    m_target = nullptr;
    if (m_flushed < m_queue.size()) DrawQueuedBlits(true);
    m_frame.Clear();
    AddDamage(CRect{0, 0, GetWidth(), GetHeight()});
}

void CSoftRenderer::DrawQueuedBlits(bool everything) {
    const CRect screen{0, 0, GetWidth(), GetHeight()};
    if (m_composed) {
        // Queued after something drawn directly: the screen below was recomposed in full already.
        for (size_t i = m_flushed; i < m_queue.size(); ++i) {
            BlitLayerImage(m_frame, m_queue[i], m_queue[i].visible);
            AddDamage(m_queue[i].visible);
        }
        m_flushed = m_queue.size();
        return;
    }
    CRect redraw = screen;
    // Rows of `redraw` to draw again, by their offset from its top; empty: all of them.
    std::vector<uint8_t> rows;
    if (!everything) {
        // Where this frame's list and the last one's differ: entries in the same place that draw
        // something else, and every entry between the common head and tail of the two lists. An entry
        // that tells where its image has alpha (its runs) changes only the rows holding some.
        CRect changed, sparseArea;
        std::vector<const CLayerBlit*> sparse;
        auto add = [&](const CLayerBlit& b) {
            if (b.sourceAlpha && b.runs && !b.runs->rowStarts.empty()) {
                sparse.push_back(&b);
                sparseArea = Union(sparseArea, b.visible);
            } else {
                changed = Union(changed, b.visible);
            }
        };
        const size_t n = m_queue.size(), m = m_drawn.size();
        size_t head = 0;
        while (head < n && head < m && m_queue[head].SameAs(m_drawn[head])) ++head;
        size_t tail = 0;
        while (tail < n - head && tail < m - head && m_queue[n - 1 - tail].SameAs(m_drawn[m - 1 - tail])) ++tail;
        if (n == m) {
            for (size_t i = head; i < n - tail; ++i)
                if (!m_queue[i].SameAs(m_drawn[i])) {
                    add(m_queue[i]);
                    add(m_drawn[i]);
                }
        } else {
            for (size_t i = head; i < n - tail; ++i) add(m_queue[i]);
            for (size_t i = head; i < m - tail; ++i) add(m_drawn[i]);
        }
        // What was drawn over the last frame directly is not part of the layers' picture.
        const CRect whole = Intersect(Union(Union(m_damage, changed), m_lastDirect), screen);
        AddDamage(changed);
        AddDamage(m_lastDirect);
        AddDamage(sparseArea);
        redraw = m_damage;
        if (!sparse.empty() && !redraw.IsEmpty()) {
            rows.assign(static_cast<size_t>(redraw.height), 0);
            for (int y = whole.y; y < whole.y + whole.height; ++y) rows[static_cast<size_t>(y - redraw.y)] = 1;
            for (const CLayerBlit* b : sparse) {
                const CRect v = Intersect(b->visible, redraw);
                const std::vector<uint32_t>& starts = b->runs->rowStarts;
                for (int y = v.y; y < v.y + v.height; ++y) {
                    // A row the runs do not describe counts as holding alpha.
                    const long iy = static_cast<long>(y) - b->originY;
                    const bool any = iy < 0 || static_cast<size_t>(iy) + 1 >= starts.size() ||
                                     starts[static_cast<size_t>(iy)] != starts[static_cast<size_t>(iy) + 1];
                    if (any) rows[static_cast<size_t>(y - redraw.y)] = 1;
                }
            }
        }
    }
    // Blending over what the last frame left there would keep its picture under every pixel that
    // is not opaque: start from transparent black, as a full composition does.
    redraw = Intersect(redraw, screen);
    // Clearing and then copying an opaque picture over all of it is one pass: the copy's colour
    // bytes with alpha bytes 0 (a background, a full-screen picture under a tween).
    const size_t copy = FirstOpaqueCopy(redraw);
    AddDamage(redraw);
    auto draw = [&](const CRect& part) {
        if (copy == m_queue.size())
            for (int y = part.y; y < part.y + part.height; ++y)
                std::memset(m_frame.GetLine(y) + static_cast<size_t>(part.x) * 4, 0,
                            static_cast<size_t>(part.width) * 4);
        for (size_t i = 0; i < m_queue.size(); ++i) {
            const CRect area = Intersect(m_queue[i].visible, part);
            if (area.IsEmpty()) continue;
            if (i != copy) {
                BlitLayerImage(m_frame, m_queue[i], area);
            } else if (i + 1 < m_queue.size() && !Intersect(m_queue[i + 1].visible, area).IsEmpty()) {
                // The copy and the blit over it in one pass (a picture fading over the background).
                CopyAndBlitLayerImages(m_frame, m_queue[i], m_queue[i + 1], area);
                ++i;
            } else {
                CopyLayerImageOverCleared(m_frame, m_queue[i], area);
            }
        }
    };
    // Band by band, so that the target's rows stay in the cache from the clear through the last
    // blit instead of going out to memory once per layer. Each pixel still sees the same steps in
    // the same order.
    const int kBand = 32;
    for (int top = redraw.y; top < redraw.y + redraw.height; top += kBand) {
        const CRect band = Intersect(redraw, CRect{redraw.x, top, redraw.width, kBand});
        if (rows.empty()) {
            draw(band);
            continue;
        }
        for (int y = band.y; y < band.y + band.height;) {
            if (!rows[static_cast<size_t>(y - redraw.y)]) {
                ++y;
                continue;
            }
            int end = y + 1;
            while (end < band.y + band.height && rows[static_cast<size_t>(end - redraw.y)]) ++end;
            draw(CRect{band.x, y, band.width, end - y});
            y = end;
        }
    }
    m_flushed = m_queue.size();
    m_composed = true;
}

size_t CSoftRenderer::FirstOpaqueCopy(const CRect& area) const {
    for (size_t i = 0; i < m_queue.size(); ++i) {
        const CLayerBlit& b = m_queue[i];
        if (Intersect(b.visible, area).IsEmpty()) continue;
        // The first blit that reaches the area must copy opaque pixels over all of it.
        if (!b.image || b.mode != LAYER_MODE_NORMAL || b.alpha != 255 || b.sourceAlpha || b.coverageMarked ||
            b.image->GetBytesPerPixel() != 4)
            break;
        const CRect copied =
            Intersect(b.visible, CRect{b.originX, b.originY, b.image->GetWidth(), b.image->GetHeight()});
        const CRect covered = Intersect(copied, area);
        if (covered.width == area.width && covered.height == area.height) return i;
        break;
    }
    return m_queue.size();
}

void CSoftRenderer::RenderEnd() {
    if (!m_composed || m_flushed < m_queue.size()) DrawQueuedBlits(false);
    m_lastDamage = m_damage;
    if (!m_damage.IsEmpty()) Present(&m_damage);
    for (CLayerBlit& b : m_queue) b.keep.reset();
    m_drawn.swap(m_queue);
    m_queue.clear();
    m_flushed = 0;
    m_composed = false;
    m_damage = CRect();
    m_lastDirect = m_direct;
    m_direct = CRect();
}

void CSoftRenderer::SetRenderTarget(ISurface* target) {
    m_target = target == &m_frame ? nullptr : target;
}

bool CSoftRenderer::CaptureScreen(ISurface& destination) {
    return CaptureSurface(nullptr, destination);
}

bool CSoftRenderer::CaptureSurface(ISurface* source, ISurface& destination) {
    if (!source && m_flushed < m_queue.size()) DrawQueuedBlits(true);
    if (soft::CopyToBgrx(source ? *source : m_frame, destination)) {
        m_error = "cannot copy the surface";
        return true;
    }
    return false;
}

void CSoftRenderer::DrawSurface(const CDrawCommand& command) {
    if (!m_target) {
        // Queued layers were meant to be below this, and so was a screen recomposed from nothing.
        if (!m_composed || m_flushed < m_queue.size()) DrawQueuedBlits(true);
        CRect area = Intersect(Bounds(command), CRect{0, 0, GetWidth(), GetHeight()});
        AddDamage(area);
        m_direct = Union(m_direct, area);
    }
    soft::DrawSurface(m_target ? *m_target : m_frame, command);
}

bool CSoftRenderer::ChangeMode(Platform::WindowId window) {
    // The frame buffer is the client area; the composer scales the game into it (side bars and all).
    int32_t w = 0, h = 0;
    Platform::GetWindowClientSize(window, w, h);
    // A minimised window has no client area; the frame buffer waits for it to come back.
    if (window == m_window && ((w == GetWidth() && h == GetHeight()) || w <= 0 || h <= 0)) return false;
    return Init(window);
}

bool CSoftRenderer::Present(const CRect* area) {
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
    SDL_Rect rect{0, 0, GetWidth(), GetHeight()};
    if (area) rect = SDL_Rect{area->x, area->y, area->width, area->height};
    SDL_Rect to = rect;
    bool failed = !screen || !frame || SDL_BlitSurface(frame, &rect, screen, &to) != 0 ||
                  SDL_UpdateWindowSurfaceRects(window, &rect, 1) != 0;
    if (failed) m_error = std::string("CSoftRenderer::Present: ") + SDL_GetError();
    if (frame) SDL_FreeSurface(frame);
    return failed;
}

} // namespace velmora
