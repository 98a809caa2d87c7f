#include "GRAPHICS/SOFT/SoftDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "GRAPHICS/CpuFeatures.h"

namespace velmora {
namespace soft {

namespace {

struct Texel {
    int b = 0, g = 0, r = 0, a = 0;
};

// Reads pixels of one surface as B, G, R, A whatever its format: 24-bit pixels are opaque, 8-bit ones
// are black with their byte as alpha (that is how a grey image shows through a mask).
class Reader {
public:
    // The rows are looked up once per draw, not once per pixel.
    Reader(ISurface& s, int x0, int y0, int w, int h) : m_x0(x0), m_w(w), m_h(h), m_bits(s.GetPixelBits()) {
        m_rows.resize(static_cast<size_t>(std::max(0, h)));
        for (int y = 0; y < h; ++y)
            m_rows[static_cast<size_t>(y)] = s.GetLine(y0 + y);
    }
    int Width() const { return m_w; }
    int Height() const { return m_h; }
    // (x, y) relative to the rectangle's origin; the caller keeps them inside.
    Texel At(int x, int y) const {
        const uint8_t* line = m_rows[static_cast<size_t>(y)];
        Texel t;
        if (!line) return t;
        if (m_bits == ISurface::PIXEL_BITS_8) {
            t.a = line[m_x0 + x];
            return t;
        }
        const uint8_t* p = line + static_cast<size_t>(m_x0 + x) * 4;
        t.b = p[0];
        t.g = p[1];
        t.r = p[2];
        t.a = m_bits == ISurface::PIXEL_BITS_24 ? 255 : p[3];
        return t;
    }
    // A mask's coverage: its byte, or the alpha byte of a 32-bit mask.
    int Coverage(int x, int y) const {
        const uint8_t* line = m_rows[static_cast<size_t>(y)];
        if (!line) return 0;
        if (m_bits == ISurface::PIXEL_BITS_8) return line[m_x0 + x];
        return m_bits == ISurface::PIXEL_BITS_24 ? 255 : line[static_cast<size_t>(m_x0 + x) * 4 + 3];
    }

private:
    std::vector<const uint8_t*> m_rows;
    int m_x0, m_w, m_h;
    ISurface::PIXEL_BITS m_bits;
};

// Where one destination pixel samples: a texel and the 8-bit fractions toward its right and lower
// neighbours (both 0 for nearest sampling or at the far edges).
struct Sample {
    int x = 0, y = 0, fx = 0, fy = 0;
    bool right = false, down = false;
};

inline int Mix(int p00, int p10, int p01, int p11, int fx, int fy) {
    int w00 = (((255 - fx) * (256 - fy)) >> 8) + 1;
    int w10 = ((fx * (256 - fy)) >> 8) + 1;
    int w01 = (((255 - fx) * (fy + 1)) >> 8) + 1;
    int w11 = ((fx * (fy + 1)) >> 8) + 1;
    int v = ((p00 * w00) >> 8) + ((p10 * w10) >> 8) + ((p01 * w01) >> 8) + ((p11 * w11) >> 8);
    return v > 255 ? 255 : v;
}

Texel Fetch(const Reader& r, const Sample& s) {
    Texel t00 = r.At(s.x, s.y);
    if (!s.right && !s.down) return t00;
    Texel t10 = s.right ? r.At(s.x + 1, s.y) : t00;
    Texel t01 = s.down ? r.At(s.x, s.y + 1) : t00;
    Texel t11 = s.right && s.down ? r.At(s.x + 1, s.y + 1) : (s.right ? t10 : t01);
    Texel t;
    t.b = Mix(t00.b, t10.b, t01.b, t11.b, s.fx, s.fy);
    t.g = Mix(t00.g, t10.g, t01.g, t11.g, s.fx, s.fy);
    t.r = Mix(t00.r, t10.r, t01.r, t11.r, s.fx, s.fy);
    t.a = Mix(t00.a, t10.a, t01.a, t11.a, s.fx, s.fy);
    return t;
}

int FetchCoverage(const Reader& m, const Sample& s) {
    if (s.x >= m.Width() || s.y >= m.Height()) return 0; // a smaller mask covers nothing beyond itself
    int c00 = m.Coverage(s.x, s.y);
    bool right = s.right && s.x + 1 < m.Width();
    bool down = s.down && s.y + 1 < m.Height();
    if (!right && !down) return c00;
    int c10 = right ? m.Coverage(s.x + 1, s.y) : c00;
    int c01 = down ? m.Coverage(s.x, s.y + 1) : c00;
    int c11 = right && down ? m.Coverage(s.x + 1, s.y + 1) : (right ? c10 : c01);
    return Mix(c00, c10, c01, c11, s.fx, s.fy);
}

inline int Sat(int v) {
    return v > 255 ? 255 : v;
}

// One colour channel of the layer modes; see the table of the software path.
template <int Mode> inline int BlendChannel(bool withAlpha, int k, int s, int d, int sa) {
    switch (Mode) {
    case BLEND_ADD:
        if (withAlpha) return k == 255 ? Sat(d + s * sa / 256) : Sat(d + (((k * s >> 8) * sa) >> 8));
        return k == 255 ? Sat(d + s) : Sat(d + (k * s >> 8));
    case BLEND_MULTIPLY:
        if (withAlpha) {
            int f = k == 255 ? (((255 - s) * sa) >> 8) : ((((k * (255 - s)) >> 8) * sa) >> 8);
            return d * (f ^ 255) >> 8;
        }
        return k == 255 ? d * s >> 8 : d * (((k * (255 - s)) >> 8) ^ 255) >> 8;
    case BLEND_KEY:
        return k == 255 ? s : d + (k * (s - d) >> 8);
    case BLEND_SCREEN:
        if (withAlpha) {
            int o = k == 255 ? (s * sa >> 8) : (((k * s >> 8) * sa) >> 8);
            return Sat(o + d - (o * d >> 8));
        } else {
            int o = k == 255 ? s : (k * s >> 8);
            return Sat(d + o - o * d / 256);
        }
    default:
        if (withAlpha) return k == 255 ? d + ((s - d) * sa >> 8) : d + ((((k * (s - d)) >> 8) * sa) >> 8);
        return k == 255 ? s : d + (k * (s - d) >> 8);
    }
}

constexpr int64_t kOne = 65536;

inline int64_t ToFixed(double v) {
    return static_cast<int64_t>(std::floor(v * kOne + 0.5));
}

// Everything one draw needs, so the pixel loop can be instantiated once per layer mode.
struct Span {
    ISurface& target;
    const Reader& reader;
    const Reader& mask;
    const CDrawMatrix& inv;
    bool masked, filter, withAlpha;
    int k, keyB, keyG, keyR;
    int left, right, top, bottom, w, h;
};

template <int Mode> void DrawSpans(const Span& a) {
    const int64_t du = ToFixed(a.inv.a), dv = ToFixed(a.inv.b);
    const int64_t wFixed = static_cast<int64_t>(a.w) * kOne, hFixed = static_cast<int64_t>(a.h) * kOne;
    for (int y = a.top; y < a.bottom; ++y) {
        uint8_t* line = a.target.GetLine(y);
        if (!line) break;
        // The pixel centre of (left, y) mapped back into the source rectangle.
        int64_t u = ToFixed(a.inv.a * (a.left + 0.5) + a.inv.c * (y + 0.5) + a.inv.tx);
        int64_t v = ToFixed(a.inv.b * (a.left + 0.5) + a.inv.d * (y + 0.5) + a.inv.ty);
        for (int x = a.left; x < a.right; ++x, u += du, v += dv) {
            if (u < 0 || v < 0 || u >= wFixed || v >= hFixed) continue;
            Sample s;
            if (a.filter) {
                // Texel centres sit at half pixels; the edges clamp like a texture's edge does.
                int64_t pu = std::max<int64_t>(0, u - kOne / 2), pv = std::max<int64_t>(0, v - kOne / 2);
                s.x = static_cast<int>(pu >> 16);
                s.y = static_cast<int>(pv >> 16);
                s.right = s.x + 1 < a.w;
                s.down = s.y + 1 < a.h;
                s.fx = s.right ? static_cast<int>((pu >> 8) & 0xff) : 0;
                s.fy = s.down ? static_cast<int>((pv >> 8) & 0xff) : 0;
                if (s.fx == 0) s.right = false;
                if (s.fy == 0) s.down = false;
            } else {
                s.x = static_cast<int>(u >> 16);
                s.y = static_cast<int>(v >> 16);
            }
            Texel t = Fetch(a.reader, s);
            if (a.masked) t.a = (t.a * (FetchCoverage(a.mask, s) + 1)) >> 8;
            if (a.withAlpha && t.a == 0) continue;
            if (Mode == BLEND_KEY && t.b == a.keyB && t.g == a.keyG && t.r == a.keyR) continue;
            uint8_t* d = line + static_cast<size_t>(x) * 4;
            d[0] = static_cast<uint8_t>(BlendChannel<Mode>(a.withAlpha, a.k, t.b, d[0], t.a));
            d[1] = static_cast<uint8_t>(BlendChannel<Mode>(a.withAlpha, a.k, t.g, d[1], t.a));
            d[2] = static_cast<uint8_t>(BlendChannel<Mode>(a.withAlpha, a.k, t.r, d[2], t.a));
        }
    }
}

// d + ((s - d) * w >> 8) for blue, green and red, written as (d * (256 - w) + s * w) >> 8 (the
// same value: 256 * d is a whole multiple of 256), with the alpha byte blended at weight 0, so each
// pixel is four like lanes the compiler can vectorise. An opaque pixel through mask byte m has the
// weight (255 * (m + 1)) >> 8, which is m itself.
inline void BlendOpaquePixel(uint8_t* d, const uint8_t* s, unsigned w) {
    const unsigned iw = 256 - w;
    d[0] = static_cast<uint8_t>((d[0] * iw + s[0] * w) >> 8);
    d[1] = static_cast<uint8_t>((d[1] * iw + s[1] * w) >> 8);
    d[2] = static_cast<uint8_t>((d[2] * iw + s[2] * w) >> 8);
}

void BlendOpaqueRow(uint8_t* __restrict d, const uint8_t* __restrict s, const uint8_t* __restrict mask, int k,
                    int count) {
    int i = 0;
#ifdef __SSE2__
    // Four pixels at a time in 16-bit lanes: (d·(256 − w) + s·w) stays below 65536. The alpha lanes
    // get the weight 0, so they keep the target's byte.
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i full = _mm_set1_epi16(256);
    const __m128i constant = _mm_and_si128(_mm_set1_epi16(static_cast<short>(k)), colour);
    for (; i + 4 <= count; i += 4) {
        __m128i wlo = constant, whi = constant;
        if (mask) {
            uint32_t four;
            std::memcpy(&four, mask + i, 4);
            __m128i m = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);
            m = _mm_unpacklo_epi16(m, m); // m0 m0 m1 m1 m2 m2 m3 m3
            wlo = _mm_and_si128(_mm_unpacklo_epi32(m, m), colour);
            whi = _mm_and_si128(_mm_unpackhi_epi32(m, m), colour);
        }
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i * 4));
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(vd, zero), _mm_sub_epi16(full, wlo)),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(vs, zero), wlo));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(vd, zero), _mm_sub_epi16(full, whi)),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(vs, zero), whi));
        lo = _mm_srli_epi16(lo, 8);
        hi = _mm_srli_epi16(hi, 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < count; ++i)
        BlendOpaquePixel(d + static_cast<size_t>(i) * 4, s + static_cast<size_t>(i) * 4,
                         mask ? mask[i] : static_cast<unsigned>(k));
}

#ifdef __SSE2__
__attribute__((target("avx2"))) int CopyColourRowAvx2(uint8_t* __restrict d, const uint8_t* __restrict s, int count) {
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
        const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4),
                            _mm256_or_si256(_mm256_andnot_si256(colour, vd), _mm256_and_si256(colour, vs)));
    }
    return i;
}
#endif

// The colour bytes of `count` pixels, the target's alpha bytes kept.
void CopyColourRow(uint8_t* __restrict d, const uint8_t* __restrict s, int count) {
    int i = 0;
#ifdef __SSE2__
    if (CpuHasAvx2()) i = CopyColourRowAvx2(d, s, count);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 4 <= count; i += 4) {
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i * 4));
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4),
                         _mm_or_si128(_mm_andnot_si128(colour, vd), _mm_and_si128(colour, vs)));
    }
#endif
    for (; i < count; ++i) {
        d[i * 4] = s[i * 4];
        d[i * 4 + 1] = s[i * 4 + 1];
        d[i * 4 + 2] = s[i * 4 + 2];
    }
}

// The common case of a whole-screen blend (a transition, a full-screen layer drawn directly): source
// over, the source placed at whole pixels, opaque or 32-bit, optionally through an 8-bit mask. The
// arithmetic is that of DrawSpans<BLEND_ALPHA> without filtering, row by row.
void DrawTranslatedAlpha(ISurface& target, ISurface& src, ISurface* mask, int x0, int y0, int w, int h,
                         int dx, int dy, int k, int left, int right, int top, int bottom) {
    const bool opaque = src.GetPixelBits() == ISurface::PIXEL_BITS_24;
    const bool withAlpha = !opaque || mask != nullptr;
    const int maskWidth = mask ? mask->GetWidth() - x0 : 0, maskHeight = mask ? mask->GetHeight() - y0 : 0;
    for (int y = top; y < bottom; ++y) {
        const int sy = y - dy;
        uint8_t* line = target.GetLine(y);
        const uint8_t* in = src.GetLine(y0 + sy);
        if (!line || !in || sy < 0 || sy >= h) continue;
        const uint8_t* cover = mask && sy < maskHeight ? mask->GetLine(y0 + sy) : nullptr;
        if (mask && !cover) continue; // below the mask nothing is covered
        const int sx0 = left - dx;
        in += static_cast<size_t>(x0 + sx0) * 4;
        if (cover) cover += x0 + sx0;
        uint8_t* d = line + static_cast<size_t>(left) * 4;
        const int count = std::min(right - left, w - sx0);
        const int covered = mask ? std::clamp(maskWidth - sx0, 0, count) : count;
        if (!withAlpha && k == 255) {
            CopyColourRow(d, in, count);
            continue;
        }
        if (opaque && (!withAlpha || k == 255)) {
            // A constant opacity, or a mask over an opaque image: one weight per pixel.
            if (cover)
                BlendOpaqueRow(d, in, cover, 0, covered);
            else
                BlendOpaqueRow(d, in, nullptr, k, count);
            continue;
        }
        for (int i = 0; i < covered; ++i, d += 4, in += 4) {
            int sa = opaque ? 255 : in[3];
            if (cover) sa = (sa * (cover[i] + 1)) >> 8;
            if (sa == 0) continue;
            if (k == 255) {
                for (int c = 0; c < 3; ++c)
                    d[c] = static_cast<uint8_t>(d[c] + ((in[c] - d[c]) * sa >> 8));
            } else {
                for (int c = 0; c < 3; ++c)
                    d[c] = static_cast<uint8_t>(d[c] + ((((k * (in[c] - d[c])) >> 8) * sa) >> 8));
            }
        }
    }
}

} // namespace

void DrawSurface(ISurface& target, const CDrawCommand& cmd) {
    if (!cmd.surface || target.GetPixelBits() == ISurface::PIXEL_BITS_8) return;
    ISurface& src = *cmd.surface;
    bool eightBit = src.GetPixelBits() == ISurface::PIXEL_BITS_8;
    if (eightBit && !cmd.mask) return;

    // The source rectangle, kept inside the surface whatever the caller asked.
    int x0 = 0, y0 = 0, w = src.GetWidth(), h = src.GetHeight();
    if (cmd.srcWidth > 0 && cmd.srcHeight > 0) {
        x0 = std::clamp(cmd.srcX, 0, w);
        y0 = std::clamp(cmd.srcY, 0, h);
        w = std::min(cmd.srcX + cmd.srcWidth, w) - x0;
        h = std::min(cmd.srcY + cmd.srcHeight, h) - y0;
    }
    if (w <= 0 || h <= 0) return;
    const CDrawMatrix matrix = VisiblePartMatrix(cmd, x0, y0);

    CDrawMatrix inv;
    if (!matrix.Invert(inv)) return;
    // The box around the whole transformed rectangle; a pixel is drawn when its centre maps back
    // inside the source, as a GPU rasterises the same quad. (A box around the mapped centres of the
    // outer texels would lose the first row and column of an image scaled up by 2 or more.)
    const double cx[4] = {0, static_cast<double>(w), 0, static_cast<double>(w)};
    const double cy[4] = {0, 0, static_cast<double>(h), static_cast<double>(h)};
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (int i = 0; i < 4; ++i) {
        double px, py;
        matrix.Map(cx[i], cy[i], px, py);
        minX = std::min(minX, px), maxX = std::max(maxX, px);
        minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
    const double limit = ISurface::MAX_DIMENSION * 4.0;
    minX = std::max(minX, -limit), minY = std::max(minY, -limit);
    maxX = std::min(maxX, limit), maxY = std::min(maxY, limit);
    int left = std::max(0, static_cast<int>(std::floor(minX)));
    int top = std::max(0, static_cast<int>(std::floor(minY)));
    int right = std::min(target.GetWidth(), static_cast<int>(std::ceil(maxX)));
    int bottom = std::min(target.GetHeight(), static_cast<int>(std::ceil(maxY)));
    if (left >= right || top >= bottom) return;

    target.Lock();
    src.Lock();
    if (cmd.mask) cmd.mask->Lock();
    const int mode = cmd.mode >= BLEND_ALPHA && cmd.mode <= BLEND_SCREEN ? cmd.mode : BLEND_ALPHA;
    if (mode == BLEND_ALPHA && !eightBit && matrix.IsLinearIdentity() && matrix.tx == std::floor(matrix.tx) &&
        matrix.ty == std::floor(matrix.ty) &&
        (!cmd.mask || cmd.mask->GetPixelBits() == ISurface::PIXEL_BITS_8)) {
        DrawTranslatedAlpha(target, src, cmd.mask, x0, y0, w, h, static_cast<int>(matrix.tx),
                            static_cast<int>(matrix.ty), std::clamp(cmd.alpha, 0, 255), left, right, top,
                            bottom);
        if (cmd.mask) cmd.mask->Unlock();
        src.Unlock();
        target.Unlock();
        return;
    }
    Reader reader(src, x0, y0, w, h);
    Reader maskReader(cmd.mask ? *cmd.mask : src, x0, y0,
                      cmd.mask ? std::max(0, cmd.mask->GetWidth() - x0) : 0,
                      cmd.mask ? std::max(0, cmd.mask->GetHeight() - y0) : 0);
    bool filter = !matrix.IsLinearIdentity();
    bool withAlpha = src.GetPixelBits() == ISurface::PIXEL_BITS_32 || cmd.mask != nullptr;
    int k = std::clamp(cmd.alpha, 0, 255);
    int keyB = cmd.keyColour & 0xff, keyG = (cmd.keyColour >> 8) & 0xff, keyR = (cmd.keyColour >> 16) & 0xff;

    Span span{target, reader,    maskReader, inv,  cmd.mask != nullptr,
              filter, withAlpha, k,          keyB, keyG,
              keyR,   left,      right,      top,  bottom,
              w,      h};
    switch (mode) {
    case BLEND_ADD:
        DrawSpans<BLEND_ADD>(span);
        break;
    case BLEND_MULTIPLY:
        DrawSpans<BLEND_MULTIPLY>(span);
        break;
    case BLEND_KEY:
        DrawSpans<BLEND_KEY>(span);
        break;
    case BLEND_SCREEN:
        DrawSpans<BLEND_SCREEN>(span);
        break;
    default:
        DrawSpans<BLEND_ALPHA>(span);
        break;
    }
    if (cmd.mask) cmd.mask->Unlock();
    src.Unlock();
    target.Unlock();
}

bool CopyToBgrx(ISurface& source, ISurface& destination) {
    if (&source == &destination) return true;
    int w = source.GetWidth(), h = source.GetHeight();
    if (destination.Init(w, h, ISurface::PIXEL_BITS_24, 0)) return true;
    source.Lock();
    destination.Lock();
    bool failed = false;
    for (int y = 0; y < h && !failed; ++y) {
        const uint8_t* in = source.GetLine(y);
        uint8_t* out = destination.GetLine(y);
        if (!in || !out) {
            failed = true;
            break;
        }
        if (source.GetPixelBits() != ISurface::PIXEL_BITS_8) {
            std::memcpy(out, in, static_cast<size_t>(w) * 4);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = in[x];
            out[x * 4 + 3] = 255;
        }
    }
    destination.Unlock();
    source.Unlock();
    return failed;
}

} // namespace soft
} // namespace velmora
