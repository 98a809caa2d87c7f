/*
 * Draws one image layer into a render target through a 2D matrix and sends pointer events to its
 * handler slots. DrawSelf locks the surface and mask, asks Transform for the placed image, and
 * hands it to the target's Blit. A pure translation blits the surface itself; any other matrix
 * resamples only the visible part into m_cache, using 16.16 fixed-point bilinear or nearest
 * sampling, with the mask scaling alpha. The cache is reused while it is clean, the linear part
 * and box size match, and its area covers the one needed. Setters renew m_stamp and raise change
 * flags, and the colour key is applied on the next draw.
 */
#include "GRAPHICS/CLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "GRAPHICS/CLayerPointer.h"
#include "GRAPHICS/CSurface.h"

namespace velmora {

namespace {

// True when inner lies wholly within outer, edges included; it tells whether the cached resampled
// area still covers the area now visible.
bool Contains(const CRect& outer, const CRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The four 8-bit bilinear weights, each product shifted before summing.
inline int Mix(int p00, int p10, int p01, int p11, int w00, int w10, int w01, int w11) {
    // With fx = fy = 0 the weights are 256, 1, 1, 1, so p00 = 200 gives exactly 200 whatever the
    // others hold, since 255·1 >> 8 is 0; the clamp keeps the result within a byte.
    int v = ((p00 * w00) >> 8) + ((p10 * w10) >> 8) + ((p01 * w01) >> 8) + ((p11 * w11) >> 8);
    return v > 255 ? 255 : v;
}

// Reads pixels of a source inside its valid window [lo, hi) of source-rectangle coordinates. The
// surface must stay locked while the sampler is used: its first line and pitch are read once.
struct Sampler {
    const uint8_t* base = nullptr;
    ptrdiff_t pitch = 0;
    int offsetX = 0, offsetY = 0; // source rectangle origin on the surface
    // Window for Inside. A clip reaching left of the surface starts at -source.x, and one reaching
    // past the right edge ends at that edge: source.x = -3 and width 10 on a 5-wide surface give
    // loX = 3 and hiX = min(10, 8) = 8.
    int loX = 0, loY = 0, hiX = 0, hiY = 0;
    int bytes = 4;

    void Init(ISurface* s, const CRect& source) {
        base = s->GetLine(0);
        // A surface whose lines cannot be reached samples as empty.
        pitch = base && s->GetHeight() > 1 ? s->GetLine(1) - base : 0;
        offsetX = source.x;
        offsetY = source.y;
        loX = std::max(0, -source.x);
        loY = std::max(0, -source.y);
        hiX = std::min(source.width, s->GetWidth() - source.x);
        hiY = std::min(source.height, s->GetHeight() - source.y);
        bytes = s->GetBytesPerPixel();
        // lo is never below 0, so hi = 0 makes Inside false everywhere.
        if (!base) hiX = hiY = 0;
    }
    bool Inside(int x, int y) const { return x >= loX && x < hiX && y >= loY && y < hiY; }
    // No bounds test here: callers check Inside first, including Inside(x + 1, y + 1) before
    // reading neighbours.
    const uint8_t* At(int x, int y) const { return base + (y + offsetY) * pitch + (x + offsetX) * bytes; }
};

// A half-open range [first, last) of pixel indexes along a row.
struct Span {
    int first = 0, last = 0;
    // Intersection of two spans; disjoint spans give an empty span at the larger start rather than
    // a reversed one.
    Span Meet(const Span& o) const {
        Span r{std::max(first, o.first), std::min(last, o.last)};
        if (r.last < r.first) r.last = r.first;
        return r;
    }
};

// Floor division for a positive divisor, rounding toward minus infinity where / truncates:
// FloorDiv(-5, 2) is -3, not -2.
int64_t FloorDiv(int64_t n, int64_t d) {
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// The indexes i in [0, n) with lo <= p0 + i·step < hi.
Span StepRange(int64_t p0, int64_t step, int64_t lo, int64_t hi, int n) {
    // p0 + i·step is monotonic in i, so the qualifying indexes form one contiguous range, found by
    // division instead of a scan; with step 0 either every index qualifies or none does.
    int64_t first = 0, last = n;
    if (step == 0) {
        if (p0 < lo || p0 >= hi) last = 0;
    } else if (step > 0) {
        // Example: p0 = -65536, step = 32768 (a 2× zoom), lo = 0 and hi = 4·65536 give first = 2
        // and last = 10, so i = 2..9 land in pixels [0, 4).
        first = -FloorDiv(p0 - lo, step); // ceil((lo - p0) / step)
        last = -FloorDiv(p0 - hi, step);  // ceil((hi - p0) / step)
    } else {
        // With a negative step the positions fall as i grows, so hi bounds the first index and lo
        // the last: i > (p0 - hi)/|step| and i ≤ (p0 - lo)/|step|.
        first = FloorDiv(p0 - hi, -step) + 1;
        last = FloorDiv(p0 - lo, -step) + 1;
    }
    // Clamping to [0, n] with last ≥ first leaves an empty span when the row misses the window.
    first = std::clamp<int64_t>(first, 0, n);
    last = std::clamp<int64_t>(last, first, n);
    return Span{static_cast<int>(first), static_cast<int>(last)};
}

// The weights of Mix for the 16.16 fractions of one position.
struct Weights {
    int w00, w10, w01, w11;
    // fx and fy are the top 8 bits of the 16-bit fractions; each weight is rounded down and then
    // raised by 1, so none is 0 and together they sum to about 256.
    Weights(int64_t px, int64_t py) {
        const int fx = static_cast<int>((px >> 8) & 0xFF), fy = static_cast<int>((py >> 8) & 0xFF);
        w00 = (((255 - fx) * (256 - fy)) >> 8) + 1;
        w10 = ((fx * (256 - fy)) >> 8) + 1;
        w01 = (((255 - fx) * (fy + 1)) >> 8) + 1;
        w11 = ((fx * (fy + 1)) >> 8) + 1;
    }
};

#ifdef __SSE2__
// Mix for the four channels of one pixel whose four neighbours are all inside, in 16-bit lanes
// (each product p·w ≤ 255·256 fits): the upper and lower pairs summed, the halves left to add.
inline __m128i BilinearPair(const uint8_t* p, ptrdiff_t pitch, int64_t px, int64_t py) {
    const Weights w(px, py);
    const __m128i zero = _mm_setzero_si128();
    // Each register starts as two 16-bit weights, the left and then the right neighbour; the
    // unpacks repeat each weight across its pixel's four channel lanes.
    __m128i top = _mm_cvtsi32_si128(w.w00 | w.w10 << 16), bottom = _mm_cvtsi32_si128(w.w01 | w.w11 << 16);
    top = _mm_unpacklo_epi16(top, top);
    bottom = _mm_unpacklo_epi16(bottom, bottom);
    // Eight bytes hold the pixel and its right neighbour, widened to 16-bit lanes; the same load
    // one line down gives the lower pair.
    const __m128i upper = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    const __m128i lower = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch)), zero);
    // Lanes 0–3 hold p00·w00 + p01·w01 and lanes 4–7 hold p10·w10 + p11·w11, each product already
    // shifted by 8 as in Mix.
    return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(upper, _mm_unpacklo_epi32(top, top)), 8),
                         _mm_srli_epi16(_mm_mullo_epi16(lower, _mm_unpacklo_epi32(bottom, bottom)), 8));
}

// Pixels [first, last) of a row whose four neighbours are all inside a 32-bit source, four at a time;
// returns where it stopped.
int BilinearRow(const uint8_t* base, ptrdiff_t pitch, int offsetX, int offsetY, int64_t px0, int64_t py0,
                int64_t stepX, int64_t stepY, int first, int last, bool opaque, uint8_t* out) {
    // For an opaque source, byte 3 of every output pixel is forced to 255, as the scalar path does
    // with o[3].
    const __m128i alpha = opaque ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setzero_si128();
    // Top-left neighbour from the integer parts of the 16.16 position plus the source origin, at
    // four bytes per pixel, so only four-byte sources may come here.
    auto at = [&](int64_t px, int64_t py) {
        return base + (static_cast<ptrdiff_t>(py >> 16) + offsetY) * pitch +
               (static_cast<ptrdiff_t>(px >> 16) + offsetX) * 4;
    };
    int i = first;
    // At most three pixels are left over; Resample's scalar loop finishes them from the returned
    // index.
    for (; i + 4 <= last; i += 4) {
        __m128i pair[4];
        for (int j = 0; j < 4; ++j) {
            const int64_t px = px0 + (i + j) * stepX, py = py0 + (i + j) * stepY;
            pair[j] = BilinearPair(at(px, py), pitch, px, py);
        }
        // Adding the low and high halves of two pairs gives two finished pixels; packus then
        // saturates each lane to 255, the same cap Mix applies.
        const __m128i ab = _mm_add_epi16(_mm_unpacklo_epi64(pair[0], pair[1]), _mm_unpackhi_epi64(pair[0], pair[1]));
        const __m128i cd = _mm_add_epi16(_mm_unpacklo_epi64(pair[2], pair[3]), _mm_unpackhi_epi64(pair[2], pair[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_or_si128(_mm_packus_epi16(ab, cd), alpha));
    }
    return i;
}
#endif

} // namespace

CLayer::CLayer(std::shared_ptr<IRenderTarget> target) : m_target(std::move(target)) {}

CLayer::~CLayer() = default;

// A clip with both sizes nonzero sets the layer's size; otherwise the surface does, and a layer
// without a surface is 0 wide.
int CLayer::GetWidth() const {
    CRect clip = GetClip();
    if (clip.width != 0 && clip.height != 0) return clip.width;
    return m_surface ? m_surface->GetWidth() : 0;
}

int CLayer::GetHeight() const {
    CRect clip = GetClip();
    if (clip.width != 0 && clip.height != 0) return clip.height;
    return m_surface ? m_surface->GetHeight() : 0;
}

// With copyProperties the copy shares the same surface and mask objects and takes the handlers,
// hover state and drag state. The cache is not copied, so the copy builds its own cache when it
// first needs one.
std::shared_ptr<IDisplayObject> CLayer::Clone(bool copyProperties) const {
    std::shared_ptr<CLayer> copy = NewLayer();
    if (copyProperties) {
        copy->CopyPropertiesFrom(*this);
        copy->m_surface = m_surface;
        copy->m_mask = m_mask;
        copy->m_keyColour = m_keyColour;
        copy->m_clickableThreshold = m_clickableThreshold;
        copy->m_draggable = m_draggable;
        copy->m_handlers = m_handlers;
        copy->m_wasHit = m_wasHit;
        copy->m_dragging = m_dragging;
        copy->m_dragX = m_dragX;
        copy->m_dragY = m_dragY;
        copy->m_dragLeft = m_dragLeft;
        copy->m_dragTop = m_dragTop;
    }
    return copy;
}

// A slot outside [0, EVENT_HANDLER_COUNT) reads as an empty handler instead of indexing past the
// array.
ILayer::EventHandler CLayer::GetEventHandler(int slot) const {
    if (slot < 0 || slot >= EVENT_HANDLER_COUNT) return EventHandler();
    return m_handlers[static_cast<size_t>(slot)];
}

// An out-of-range slot is ignored without bumping s_eventRevision; every accepted call bumps it,
// even one that stores the same handler.
void CLayer::SetEventHandler(int slot, EventHandler handler) {
    if (slot < 0 || slot >= EVENT_HANDLER_COUNT) return;
    ++s_eventRevision;
    m_handlers[static_cast<size_t>(slot)] = std::move(handler);
}

// Maps the screen point back into layer coordinates; a matrix that cannot be inverted, such as a
// zero scale, never hits.
bool CLayer::HitTest(const CMatrix2D& m, float screenX, float screenY) const {
    if (!m_surface) return false;
    CMatrix2D inverse;
    if (!m.Invert(inverse)) return false;
    float x, y;
    inverse.Apply(screenX, screenY, x, y);
    if (!(x >= 0.0f && y >= 0.0f && x < static_cast<float>(GetWidth()) &&
          y < static_cast<float>(GetHeight())))
        return false;
    // With no positive threshold, any point inside the layer's rectangle hits, whatever its pixel
    // holds.
    if (m_clickableThreshold <= 0) return true;
    const CRect clip = GetClip();
    const bool clipped = clip.width > 0 && clip.height > 0;
    // Layer coordinates are relative to the clip, so the clip origin is added to reach the surface
    // pixel; x and y are not negative here, so truncation is flooring.
    const int sx = static_cast<int>(x) + (clipped ? clip.x : 0),
              sy = static_cast<int>(y) + (clipped ? clip.y : 0);
    m_surface->Lock();
    const int64_t pixel = m_surface->GetPixel(sx, sy);
    m_surface->Unlock();
    if (pixel < 0) return false; // beyond the image (a clip reaching past it) or a render target
    // Alpha depends on the format: the grey byte itself for 8-bit, 255 for 24-bit, and byte 3
    // otherwise. Threshold 128 with the 32-bit pixel 0x80FFFFFF gives alpha 128, which is a hit.
    int alpha;
    switch (m_surface->GetPixelBits()) {
    case ISurface::PIXEL_BITS_8:
        alpha = static_cast<int>(pixel & 0xFF);
        break;
    case ISurface::PIXEL_BITS_24:
        alpha = 255; // opaque, whatever its filler byte holds
        break;
    default:
        alpha = static_cast<int>((pixel >> 24) & 0xFF);
        break;
    }
    return alpha >= m_clickableThreshold;
}

// Fires slot 3 before m_dragging is set, so that handler still sees the layer as not dragging. It
// then records the pointer position and the layer's left and top, which UpdateSelf measures the
// drag from.
void CLayer::StartDrag(int x, int y) {
    if (!m_draggable) return;
    ++s_eventRevision;
    // Copied first: the handler may replace this layer's handlers.
    if (EventHandler handler = m_handlers[3]) handler(3);
    m_dragging = true;
    m_dragX = x;
    m_dragY = y;
    m_dragLeft = GetLeft();
    m_dragTop = GetTop();
}

// Slots fired here: 0 is a press on a non-draggable layer, 1 is enter, 2 is leave, 4 is a drag
// move and 5 is a drag end; slot 3 comes from StartDrag.
void CLayer::UpdateSelf(const CMatrix2D& m, float, int) {
    const CLayerPointer& pointer = CLayerPointer::Current();
    // A collect pass only reports layers that would take a press, with their matrix; it neither
    // hit-tests, fires nor updates m_wasHit.
    if (pointer.collect) {
        if (m_handlers[0] && !m_draggable) pointer.collect(*this, m);
        return;
    }
    if (!pointer.active) return;
    bool any = m_draggable;
    for (const EventHandler& handler : m_handlers)
        any = any || static_cast<bool>(handler);
    // A layer with no handler that is not draggable skips the hit test, which can lock the surface
    // to read a pixel.
    if (!any) return;
    const bool hit = HitTest(m, pointer.screenX, pointer.screenY);
    // The handler is copied before the call, as in StartDrag, so it may replace itself.
    auto fire = [this](int slot) {
        if (EventHandler handler = m_handlers[static_cast<size_t>(slot)]) handler(slot);
    };
    if (m_handlers[0] && hit && !m_draggable && pointer.pressed) fire(0);
    // Enter and leave compare against m_wasHit from the previous active update, so each fires once
    // per crossing.
    if (m_handlers[1] && hit && !m_wasHit) fire(1);
    if (m_handlers[2] && !hit && m_wasHit) fire(2);
    if (m_draggable) {
        if (IsDragging()) {
            // The layer moves by the pointer's offset from where the drag began. Begun at pointer
            // (100, 50) with left 10, a pointer at (130, 45) puts left at 40 and top 5 above its
            // start.
            SetLeft(m_dragLeft + (pointer.x - m_dragX));
            SetTop(m_dragTop + (pointer.y - m_dragY));
            if (pointer.held) {
                fire(4);
            } else {
                // Releasing ends the drag before slot 5 fires, so that handler sees the drag
                // stopped.
                m_dragging = false;
                fire(5);
            }
        } else if (hit && pointer.pressed) {
            StartDrag(pointer.x, pointer.y);
        }
    }
    m_wasHit = hit;
}

// A new surface drops the mask and the cache, and raises CHANGE_KEY_MODE so the next DrawSelf keys
// it when in key mode.
void CLayer::SetSurface(std::shared_ptr<ISurface> surface) {
    TouchScene();
    m_stamp = NextImageStamp();
    m_surface = std::move(surface);
    m_mask.reset();
    m_cache.reset();
    m_cacheDirty = true;
    AddChangeFlags(CHANGE_CONTENT | CHANGE_KEY_MODE);
}

// The cache object is kept for reuse but marked dirty, so the next resampling draw uses the new
// mask.
void CLayer::SetMask(std::shared_ptr<ISurface> mask) {
    TouchScene();
    m_stamp = NextImageStamp();
    m_mask = std::move(mask);
    m_cacheDirty = true;
    AddChangeFlags(CHANGE_CONTENT);
}

// For pixels changed in place: the surface object stays, but the stamp, the edit epoch and the
// cache's validity are renewed.
void CLayer::OnSurfaceModified() {
    TouchScene();
    m_stamp = NextImageStamp();
    MarkImagesEdited();
    m_cacheDirty = true;
    AddChangeFlags(CHANGE_CONTENT);
}

// The key is not applied here; CHANGE_KEY_MODE makes the next DrawSelf apply it through
// UpdateColourKey.
void CLayer::SetKeyColour(int colour) {
    TouchScene();
    m_stamp = NextImageStamp();
    m_keyColour = colour;
    AddChangeFlags(CHANGE_KEY_MODE);
}

// Dereferences m_surface; it is reached only through DrawSelf, which returns early without a
// surface.
CRect CLayer::SourceRect() const {
    CRect clip = GetClip();
    // A clip with a negative size would walk backwards through memory: treat it as no clip.
    if (clip.width > 0 && clip.height > 0) return clip;
    return CRect{0, 0, m_surface->GetWidth(), m_surface->GetHeight()};
}

// Rewrites byte 3 of every pixel of a four-byte surface, replacing whatever alpha was there: 0
// where B, G and R equal the key, 255 elsewhere. Key 0xFF00FF matches the bytes FF, 00, FF.
void CLayer::ApplyColourKey() {
    if (m_surface->GetBytesPerPixel() != 4) return;
    const uint32_t key = static_cast<uint32_t>(m_keyColour) & 0xFFFFFF;
    m_surface->Lock();
    for (int y = 0; y < m_surface->GetHeight(); ++y) {
        uint8_t* p = m_surface->GetLine(y);
        if (!p) break;
        for (int x = 0; x < m_surface->GetWidth(); ++x, p += 4) {
            uint32_t rgb = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
            p[3] = rgb == key ? 0 : 255;
        }
    }
    m_surface->Unlock();
    m_cacheDirty = true;
    m_stamp = NextImageStamp();
    MarkImagesEdited();
}

// The flag is cleared only when the key is applied, so it stays raised in any other layer mode.
void CLayer::UpdateColourKey(int flags) {
    if ((flags & CHANGE_KEY_MODE) && GetLayerMode() == LAYER_MODE_KEY) {
        ApplyColourKey();
        ClearChangeFlags(CHANGE_KEY_MODE);
    }
}

// A grey image without a mask is not drawn, and only four-byte targets are drawn into.
void CLayer::DrawSelf(const CMatrix2D& m, float alpha, int flags) {
    // A grey image is coverage without colour: it shows only through a mask.
    if (!m_surface || (m_surface->GetPixelBits() == ISurface::PIXEL_BITS_8 && !m_mask)) return;
    UpdateColourKey(flags);
    if (flags & CHANGE_CONTENT) m_cacheDirty = true;
    ISurface* target = m_target ? m_target->GetRenderTarget() : nullptr;
    if (!target || target->GetBytesPerPixel() != 4) return;
    // alpha is rounded to the nearest byte: 0.4 gives 0 and draws nothing, and 254.6 gives 255.
    const int k = std::clamp(static_cast<int>(std::floor(alpha + 0.5f)), 0, 255);
    if (k == 0) return;

    CRect visible;
    ISurface* image = nullptr;
    int originX = 0, originY = 0;
    bool coverage = false;
    // Both surfaces stay locked while Transform may resample them, since Sampler reads their lines
    // directly. They are unlocked before the blit.
    m_surface->Lock();
    if (m_mask) m_mask->Lock();
    bool ok = Transform(m, flags, target->GetWidth(), target->GetHeight(), visible, image, originX, originY,
                        coverage);
    if (m_mask) m_mask->Unlock();
    m_surface->Unlock();
    if (ok) {
        CLayerBlit blit;
        blit.image = image;
        // keep holds shared ownership of whichever image the blit points to, the surface or the
        // cache.
        blit.keep = image == m_surface.get() ? m_surface : m_cache;
        blit.visible = visible;
        blit.originX = originX;
        blit.originY = originY;
        blit.mode = GetLayerMode();
        blit.alpha = k;
        blit.sourceAlpha = image->GetPixelBits() == ISurface::PIXEL_BITS_32 || m_mask != nullptr;
        blit.coverageMarked = coverage;
        blit.keyColour = m_keyColour;
        blit.stamp = m_stamp;
        blit.editEpoch = GetImageEditEpoch();
        m_target->Blit(blit);
    }
}

// Finds the target pixels the transformed image covers and the image to blit there; false means
// there is nothing to draw.
bool CLayer::Transform(const CMatrix2D& m, int /*flags*/, int targetWidth, int targetHeight, CRect& visible,
                       ISurface*& image, int& originX, int& originY, bool& coverageMarked) {
    const CRect source = SourceRect();
    const float w = static_cast<float>(source.width), h = static_cast<float>(source.height);
    // The box around the centres of the corner pixels, as target pixels whose centres it covers.
    const float cx[4] = {0.5f, w - 0.5f, 0.5f, w - 0.5f}, cy[4] = {0.5f, 0.5f, h - 0.5f, h - 0.5f};
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        float x, y;
        m.Apply(cx[i], cy[i], x, y);
        if (i == 0 || x < minX) minX = x;
        if (i == 0 || x > maxX) maxX = x;
        if (i == 0 || y < minY) minY = y;
        if (i == 0 || y > maxY) maxY = y;
    }
    // Far outside the screen is nowhere: keep the integer conversions below in range.
    const float limit = 1 << 28;
    if (minX > limit || minY > limit || maxX < -limit || maxY < -limit) return false;
    minX = std::max(minX, -limit);
    minY = std::max(minY, -limit);
    maxX = std::min(maxX, limit);
    maxY = std::min(maxY, limit);
    // A target pixel is covered when its centre x + 0.5 lies in [minX, maxX]. Identity on a
    // 10-wide source gives x0 = 0 and x1 = 10; shifted by 0.3 it gives x0 = 1 and x1 = 10, nine
    // columns.
    const int x0 = static_cast<int>(std::ceil(minX - 0.5f)), y0 = static_cast<int>(std::ceil(minY - 0.5f));
    const int x1 = static_cast<int>(std::floor(maxX - 0.5f)) + 1,
              y1 = static_cast<int>(std::floor(maxY - 0.5f)) + 1;
    // An image so small that it covers no pixel centre is not drawn.
    if (x1 <= x0 || y1 <= y0) return false;
    const CRect box{x0, y0, x1 - x0, y1 - y0};
    visible = Intersect(box, CRect{0, 0, targetWidth, targetHeight});
    if (visible.IsEmpty()) return false;

    const CRect clip = GetClip();
    const bool clipped = clip.width > 0 && clip.height > 0;
    // A pure translation needs no resampling: the surface is blitted where it lands. With a clip
    // (a glyph of a text page, a part of a sheet) only at whole pixels, where nearest sampling of the
    // clipped source is exactly the surface shifted; the parts of a clip beyond the surface stay
    // transparent either way, since the blit never reads outside the image.
    if (m.IsLinearIdentity() && !m_mask &&
        (!clipped || (m.tx == std::floor(m.tx) && m.ty == std::floor(m.ty)))) {
        // Nothing is resampled, so the cache is released; the origin puts the clip's top-left at
        // (x0, y0) on the target.
        m_cache.reset();
        image = m_surface.get();
        originX = x0 - (clipped ? source.x : 0);
        originY = y0 - (clipped ? source.y : 0);
        coverageMarked = false;
        return true;
    }

    // area is the visible part in box coordinates, where (0, 0) is the box's top-left target
    // pixel.
    const CRect area{visible.x - x0, visible.y - y0, visible.width, visible.height};
    // Reuse compares only the linear part of the matrix, not its translation, along with the box
    // size and whether the cached area still contains the area now needed.
    const bool reusable = m_cache && !m_cacheDirty && m.IsSameLinear(m_cacheMatrix) &&
                          box.width == m_cacheBoxWidth && box.height == m_cacheBoxHeight &&
                          Contains(m_cacheArea, area);
    if (!reusable) {
        if (!Resample(m, box, area)) return false;
        m_cacheMatrix = m;
        m_cacheArea = area;
        m_stamp = NextImageStamp();
        m_cacheBoxWidth = box.width;
        m_cacheBoxHeight = box.height;
        m_cacheDirty = false;
    }
    image = m_cache.get();
    // The cached area may be larger than the visible one, so the origin places the cache's
    // top-left corner.
    originX = x0 + m_cacheArea.x;
    originY = y0 + m_cacheArea.y;
    // A 24-bit cache still marks coverage in byte 3: Resample writes 255 inside the image and 0
    // outside it.
    coverageMarked = image->GetPixelBits() != ISurface::PIXEL_BITS_32;
    return true;
}

// Fills m_cache for the area of the box by mapping each target pixel centre back through the
// inverse matrix.
bool CLayer::Resample(const CMatrix2D& m, const CRect& box, const CRect& area) {
    CMatrix2D inverse;
    if (!m.Invert(inverse)) return false;
    const bool sourceAlpha = m_surface->GetPixelBits() == ISurface::PIXEL_BITS_32 || m_mask;
    const ISurface::PIXEL_BITS bits = sourceAlpha ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24;
    // A new surface is made when there is none, when the cache aliases the layer's surface, or
    // when another owner such as a blit's keep still holds it, so rewriting never changes pixels
    // held elsewhere.
    if (!m_cache || m_cache == m_surface || m_cache.use_count() > 1) m_cache = std::make_shared<CSurface>();
    // On failure the cache is dropped, so no later draw can reuse a half-made one.
    if (m_cache->Init(area.width, area.height, bits, 0)) {
        m_cache.reset();
        return false;
    }
    const CRect source = SourceRect();
    Sampler src, mask;
    src.Init(m_surface.get(), source);
    if (m_mask) mask.Init(m_mask.get(), source);
    // A grey image is black with its bytes as coverage (it is drawn only through a mask).
    const bool greySource = m_surface->GetPixelBits() == ISurface::PIXEL_BITS_8;
    const bool opaqueSource = m_surface->GetPixelBits() == ISurface::PIXEL_BITS_24;
    // Nearest sampling applies only to pure translations, which reach this point only with a mask
    // or with a clip at a fractional offset.
    const bool nearest = m.IsLinearIdentity();
    // Source advance per target column in 16.16: a 2× zoom has inverse.a = 0.5 and stepX = 32768,
    // while stepY is the source y change per column under rotation or shear.
    const int64_t stepX = std::llround(static_cast<double>(inverse.a) * 65536.0);
    const int64_t stepY = std::llround(static_cast<double>(inverse.c) * 65536.0);

    // One destination pixel from the source position (px, py) in 16.16: every case (edges, masks,
    // grey images, nearest sampling).
    auto pixel = [&](int64_t px, int64_t py, uint8_t* out) {
        const int ix = static_cast<int>(px >> 16), iy = static_cast<int>(py >> 16);
        // Positions beyond about ±32767 pixels count as outside, so px >> 16 fits an int; outside
        // the window a pixel is transparent black.
        if (px < INT64_C(-0x7fff0000) || py < INT64_C(-0x7fff0000) || px > INT64_C(0x7fff0000) ||
            py > INT64_C(0x7fff0000) || !src.Inside(ix, iy)) {
            out[0] = out[1] = out[2] = out[3] = 0;
            return;
        }
        const int fx = static_cast<int>((px >> 8) & 0xFF), fy = static_cast<int>((py >> 8) & 0xFF);
        // Bilinear sampling needs the right and lower neighbours inside too, so the last row and
        // column fall back to nearest.
        const bool bilinear = !nearest && src.Inside(ix + 1, iy + 1);
        const uint8_t* p = src.At(ix, iy);
        int w00 = 0, w10 = 0, w01 = 0, w11 = 0;
        if (bilinear) {
            w00 = (((255 - fx) * (256 - fy)) >> 8) + 1;
            w10 = ((fx * (256 - fy)) >> 8) + 1;
            w01 = (((255 - fx) * (fy + 1)) >> 8) + 1;
            w11 = ((fx * (fy + 1)) >> 8) + 1;
            const uint8_t* p10 = p + src.bytes;
            const uint8_t* p01 = src.At(ix, iy + 1);
            const uint8_t* p11 = p01 + src.bytes;
            if (greySource) {
                out[0] = out[1] = out[2] = 0;
                out[3] = static_cast<uint8_t>(Mix(p[0], p10[0], p01[0], p11[0], w00, w10, w01, w11));
            } else {
                for (int c = 0; c < 4; ++c)
                    out[c] = static_cast<uint8_t>(Mix(p[c], p10[c], p01[c], p11[c], w00, w10, w01, w11));
            }
        } else if (greySource) {
            out[0] = out[1] = out[2] = 0;
            out[3] = p[0];
        } else {
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            out[3] = p[3];
        }
        // A 24-bit source's filler byte is ignored, and its inside pixels are opaque.
        if (opaqueSource) out[3] = 255;
        if (m_mask) {
            int maskValue = 0;
            // The mask is sampled at the same source position, one byte per pixel, with q[1] as
            // the right neighbour; outside its window the value is 0.
            if (mask.Inside(ix, iy)) {
                const uint8_t* q = mask.At(ix, iy);
                if (bilinear && mask.Inside(ix + 1, iy + 1)) {
                    const uint8_t* q01 = mask.At(ix, iy + 1);
                    maskValue = Mix(q[0], q[1], q01[0], q01[1], w00, w10, w01, w11);
                } else {
                    maskValue = q[0];
                }
            }
            // Alpha scales by (mask + 1)/256: mask 255 keeps it, mask 127 turns 255 into 127, and
            // mask 0 makes it 0.
            out[3] = static_cast<uint8_t>((out[3] * (maskValue + 1)) >> 8);
        }
    };
    // Rows are split into the part whose source positions fall outside the source (zero), the part
    // where all four bilinear neighbours are inside (the common case, without per-pixel tests) and
    // the edges in between, which take the general path.
    const bool fastRows = !nearest && !m_mask && !greySource && src.bytes == 4;
    // fast is a subrange of inside and both are contiguous, so the parts written below tile [0, n)
    // in order, each index exactly once.
    for (int j = 0; j < area.height; ++j) {
        uint8_t* out = m_cache->GetLine(j);
        // X and Y are the centre of the row's first target pixel. The -0.5 below puts integer
        // source positions on pixel centres, so the fraction is the weight toward the next pixel.
        const double X = box.x + area.x + 0.5, Y = box.y + area.y + j + 0.5;
        // Source positions of pixel centres, shifted so that integer positions are pixel centres.
        const int64_t px0 = std::llround((inverse.a * X + inverse.b * Y + inverse.tx - 0.5) * 65536.0);
        const int64_t py0 = std::llround((inverse.c * X + inverse.d * Y + inverse.ty - 0.5) * 65536.0);
        const int n = area.width;
        Span inside = StepRange(px0, stepX, int64_t{src.loX} * 65536, int64_t{src.hiX} * 65536, n)
                          .Meet(StepRange(py0, stepY, int64_t{src.loY} * 65536, int64_t{src.hiY} * 65536, n));
        Span fast{inside.first, inside.first};
        // Lowering hi by one pixel keeps ix + 1 and iy + 1 inside, so the fast loops need no
        // tests.
        if (fastRows)
            fast = StepRange(px0, stepX, int64_t{src.loX} * 65536, int64_t{src.hiX - 1} * 65536, n)
                       .Meet(StepRange(py0, stepY, int64_t{src.loY} * 65536, int64_t{src.hiY - 1} * 65536, n))
                       .Meet(inside);
        // An empty fast part is placed at inside.first, so the two general loops cover all of
        // inside.
        if (fast.last <= fast.first) fast = Span{inside.first, inside.first};
        std::memset(out, 0, static_cast<size_t>(std::max(inside.first, 0)) * 4);
        for (int i = inside.first; i < fast.first; ++i)
            pixel(px0 + i * stepX, py0 + i * stepY, out + i * 4);
        int fastFirst = fast.first;
#ifdef __SSE2__
        // SSE2 handles groups of four; the scalar loop below takes the remainder, or the whole
        // fast part without SSE2.
        if (fast.last > fast.first)
            fastFirst = BilinearRow(src.base, src.pitch, src.offsetX, src.offsetY, px0, py0, stepX, stepY, fast.first,
                                    fast.last, opaqueSource, out);
#endif
        for (int i = fastFirst; i < fast.last; ++i) {
            const int64_t px = px0 + i * stepX, py = py0 + i * stepY;
            const int ix = static_cast<int>(px >> 16), iy = static_cast<int>(py >> 16);
            const int fx = static_cast<int>((px >> 8) & 0xFF), fy = static_cast<int>((py >> 8) & 0xFF);
            const int w00 = (((255 - fx) * (256 - fy)) >> 8) + 1, w10 = ((fx * (256 - fy)) >> 8) + 1;
            const int w01 = (((255 - fx) * (fy + 1)) >> 8) + 1, w11 = ((fx * (fy + 1)) >> 8) + 1;
            const uint8_t* p = src.At(ix, iy);
            // q is the same pixel one line down and p[c + 4] is its right neighbour, which holds
            // because fastRows requires four bytes per pixel.
            const uint8_t* q = p + src.pitch;
            uint8_t* o = out + i * 4;
            for (int c = 0; c < 4; ++c)
                o[c] = static_cast<uint8_t>(Mix(p[c], p[c + 4], q[c], q[c + 4], w00, w10, w01, w11));
            if (opaqueSource) o[3] = 255;
        }
        for (int i = std::max(fast.last, inside.first); i < inside.last; ++i)
            pixel(px0 + i * stepX, py0 + i * stepY, out + i * 4);
        // With the memset before the loops, an empty inside still clears the whole row.
        const int tail = std::max(inside.last, inside.first);
        std::memset(out + tail * 4, 0, static_cast<size_t>(n - tail) * 4);
    }
    return true;
}

} // namespace velmora
