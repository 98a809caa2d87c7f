// The integer blend table of the software layer: one loop per layer mode, source kind and
// whether the layer's alpha is full, so the per-pixel work carries no branches on those.
#include <algorithm>
#include <atomic>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CpuFeatures.h"

namespace velmora {

namespace {

inline int Sat(int v) {
    return v > 255 ? 255 : v;
}

// One colour channel. s source, d destination, sa source alpha, k layer alpha.
template <int Mode, bool Alpha, bool Full> inline int Blend(int s, int d, int sa, int k) {
    if constexpr (Mode == LAYER_MODE_ADD) {
        if constexpr (Alpha)
            return Full ? Sat(d + s * sa / 256) : Sat(d + (((k * s) >> 8) * sa >> 8));
        else
            return Full ? Sat(d + s) : Sat(d + ((k * s) >> 8));
    } else if constexpr (Mode == LAYER_MODE_MULTIPLY) {
        if constexpr (Alpha) {
            if constexpr (Full)
                return (d * ((((255 - s) * sa) >> 8) ^ 255)) >> 8;
            else
                return (d * (((((k * (255 - s)) >> 8) * sa) >> 8) ^ 255)) >> 8;
        } else {
            return Full ? (d * s) >> 8 : (d * (((k * (255 - s)) >> 8) ^ 255)) >> 8;
        }
    } else if constexpr (Mode == LAYER_MODE_SCREEN) {
        if constexpr (Alpha) {
            const int o = Full ? (s * sa) >> 8 : (((k * s) >> 8) * sa) >> 8;
            return Sat(o + d - ((o * d) >> 8));
        } else {
            const int t = Full ? s : (k * s) >> 8;
            return Sat(d + t - t * d / 256);
        }
    } else if constexpr (Mode == LAYER_MODE_KEY) {
        return Full ? s : d + ((k * (s - d)) >> 8);
    } else {
        if constexpr (Alpha)
            return Full ? d + (((s - d) * sa) >> 8) : d + ((((k * (s - d)) >> 8) * sa) >> 8);
        else
            return Full ? s : d + ((k * (s - d)) >> 8);
    }
}

struct Rows {
    ISurface* target;
    ISurface* image;
    CRect visible;
    int originX, originY;
    int k;
    uint32_t key;
    bool avx2;
    const CBlitRuns* runs;
};

#ifdef __SSE2__
// The normal mode several pixels at a time. Every variant of the table is a lerp per colour channel,
// lerp(d, s, w) = d + ((s − d)·w >> 8) = (256·d + (s − d)·w) >> 8 exactly (256·d is a whole multiple
// of 256). That sum lies in [0, 65280], so it can be formed modulo 2^16 in 16-bit lanes, where the
// wrapped product (s − d)·w is exact enough:
//   alpha, full:        lerp(d, s, sa)
//   alpha, not full:    u = lerp(d, s, k), then lerp(d, u, sa) (u − d is the table's (k·(s − d)) >> 8)
//                       (both alpha forms add the scaled differences to d instead: see Scale)
//   coverage:           lerp(d, s, k) where sa ≠ 0, else d (full: s where sa ≠ 0)
//   opaque, not full:   lerp(d, s, k)
// The alpha lanes take the weight 0, so the target's alpha byte is kept. The AVX2 form is the SSE2
// one with twice the lanes: unpacking and packing work within each 128-bit half, so the pixels come
// back in their order.
struct Sse2 {
    using V = __m128i;
    static V Zero() { return _mm_setzero_si128(); }
    static V Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    static void Store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
    static V Colour() { return _mm_set1_epi32(0x00FFFFFF); }
    static V Weight(int k) {
        const short w = static_cast<short>(k);
        return _mm_setr_epi16(w, w, w, 0, w, w, w, 0);
    }
    static V Lo(V v) { return _mm_unpacklo_epi8(v, Zero()); }
    static V Hi(V v) { return _mm_unpackhi_epi8(v, Zero()); }
    static V Pack(V lo, V hi) { return _mm_packus_epi16(lo, hi); }
    // (d·256 + (s − d)·w) >> 8 on 16-bit lanes, d256 = d << 8.
    static V Lerp(V d, V d256, V s, V w) {
        return _mm_srli_epi16(_mm_add_epi16(d256, _mm_mullo_epi16(_mm_sub_epi16(s, d), w)), 8);
    }
    static V Shl8(V v) { return _mm_slli_epi16(v, 8); }
    static V Add(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
    // (x·w) >> 8 (a floor) for |x| ≤ 255 and a weight w ≤ 255 given as w2 = 2w: the high half of
    // (x·128)·(2w) = x·w·256, whose factors both fit in 16 bits.
    static V Scale(V x, V w2) { return _mm_mulhi_epi16(_mm_slli_epi16(x, 7), w2); }
    static V Select(V mask, V a, V b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
    // Each pixel's alpha byte in its three colour bytes, its own byte 0.
    static V SpreadAlpha(V s) {
        const V a = _mm_srli_epi32(s, 24);
        return _mm_or_si128(a, _mm_or_si128(_mm_slli_epi32(a, 8), _mm_slli_epi32(a, 16)));
    }
    // The colour bytes of pixels whose alpha byte is not 0.
    static V Inside(V s) { return _mm_andnot_si128(_mm_cmpeq_epi32(_mm_srli_epi32(s, 24), Zero()), Colour()); }
    // Lo and Hi of SpreadAlpha.
    static V AlphaLo(V s) { return Lo(SpreadAlpha(s)); }
    static V AlphaHi(V s) { return Hi(SpreadAlpha(s)); }
};

#define VELMORA_AVX2 __attribute__((target("avx2")))
// NormalPixels<Avx2> passes 256-bit vectors between functions compiled without AVX; all of it is
// inlined into the AVX2 loop (internal linkage, always_inline), so no such call is ever made.
#pragma GCC diagnostic ignored "-Wpsabi"
struct Avx2 {
    using V = __m256i;
    VELMORA_AVX2 static V Zero() { return _mm256_setzero_si256(); }
    VELMORA_AVX2 static V Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    VELMORA_AVX2 static void Store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    VELMORA_AVX2 static V Colour() { return _mm256_set1_epi32(0x00FFFFFF); }
    VELMORA_AVX2 static V Weight(int k) {
        const short w = static_cast<short>(k);
        return _mm256_setr_epi16(w, w, w, 0, w, w, w, 0, w, w, w, 0, w, w, w, 0);
    }
    VELMORA_AVX2 static V Lo(V v) { return _mm256_unpacklo_epi8(v, Zero()); }
    VELMORA_AVX2 static V Hi(V v) { return _mm256_unpackhi_epi8(v, Zero()); }
    VELMORA_AVX2 static V Pack(V lo, V hi) { return _mm256_packus_epi16(lo, hi); }
    VELMORA_AVX2 static V Lerp(V d, V d256, V s, V w) {
        return _mm256_srli_epi16(_mm256_add_epi16(d256, _mm256_mullo_epi16(_mm256_sub_epi16(s, d), w)), 8);
    }
    VELMORA_AVX2 static V Shl8(V v) { return _mm256_slli_epi16(v, 8); }
    VELMORA_AVX2 static V Add(V a, V b) { return _mm256_add_epi16(a, b); }
    VELMORA_AVX2 static V Sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    VELMORA_AVX2 static V Scale(V x, V w2) { return _mm256_mulhi_epi16(_mm256_slli_epi16(x, 7), w2); }
    VELMORA_AVX2 static V Select(V mask, V a, V b) {
        return _mm256_or_si256(_mm256_and_si256(mask, a), _mm256_andnot_si256(mask, b));
    }
    VELMORA_AVX2 static V SpreadAlpha(V s) {
        const V a = _mm256_srli_epi32(s, 24);
        return _mm256_or_si256(a, _mm256_or_si256(_mm256_slli_epi32(a, 8), _mm256_slli_epi32(a, 16)));
    }
    VELMORA_AVX2 static V Inside(V s) {
        return _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), Zero()), Colour());
    }
    // Lo and Hi of SpreadAlpha in one byte shuffle each: every 16-bit colour lane takes its pixel's
    // alpha byte, the alpha lanes take 0 (index bytes with the top bit set give 0).
    VELMORA_AVX2 static V AlphaLo(V s) {
        const char z = -128;
        return _mm256_shuffle_epi8(s, _mm256_setr_epi8(3, z, 3, z, 3, z, z, z, 7, z, 7, z, 7, z, z, z, //
                                                       3, z, 3, z, 3, z, z, z, 7, z, 7, z, 7, z, z, z));
    }
    VELMORA_AVX2 static V AlphaHi(V s) {
        const char z = -128;
        return _mm256_shuffle_epi8(s, _mm256_setr_epi8(11, z, 11, z, 11, z, z, z, 15, z, 15, z, 15, z, z, z, //
                                                       11, z, 11, z, 11, z, z, z, 15, z, 15, z, 15, z, z, z));
    }
};

// One vector of pixels of the normal mode (see above), read from `s` and `d` and written to `d`.
// Inlined into a loop compiled for the instruction set of S (vectors never cross the call, whose
// convention differs between the two). Under: the target's pixels are first those of `u` with alpha
// bytes 0 (an opaque copy under this blit, done in the same pass).
template <class S, bool Alpha, bool Full, bool Coverage, bool Under = false>
__attribute__((always_inline)) inline void NormalPixels(uint8_t* d, const uint8_t* s, int k, const uint8_t* u) {
    using V = typename S::V;
    V vd;
    if constexpr (Under)
        vd = S::Select(S::Colour(), S::Load(u), S::Zero());
    else
        vd = S::Load(d);
    const V vs = S::Load(s);
    if constexpr (!Alpha && !Coverage && Full) {
        S::Store(d, S::Select(S::Colour(), vs, vd));
    } else if constexpr (!Alpha && Coverage && Full) {
        S::Store(d, S::Select(S::Inside(vs), vs, vd));
    } else if constexpr (!Alpha) {
        const V kw = S::Weight(k);
        const V dlo = S::Lo(vd), dhi = S::Hi(vd);
        const V dlo256 = S::Shl8(dlo), dhi256 = S::Shl8(dhi);
        const V mixed = S::Pack(S::Lerp(dlo, dlo256, S::Lo(vs), kw), S::Lerp(dhi, dhi256, S::Hi(vs), kw));
        S::Store(d, Coverage ? S::Select(S::Inside(vs), mixed, vd) : mixed);
    } else {
        // The table's d + ((t·sa) >> 8) with t = s − d (full) or (k·(s − d)) >> 8, each step a Scale.
        const V dlo = S::Lo(vd), dhi = S::Hi(vd);
        V tlo = S::Sub(S::Lo(vs), dlo), thi = S::Sub(S::Hi(vs), dhi);
        if constexpr (!Full) {
            const V k2 = S::Weight(2 * k);
            tlo = S::Scale(tlo, k2);
            thi = S::Scale(thi, k2);
        }
        const V alo = S::AlphaLo(vs), ahi = S::AlphaHi(vs);
        tlo = S::Scale(tlo, S::Add(alo, alo));
        thi = S::Scale(thi, S::Add(ahi, ahi));
        S::Store(d, S::Pack(S::Add(dlo, tlo), S::Add(dhi, thi)));
    }
}

// Pixels of a row from the first, as many as whole vectors hold; returns how many.
template <bool Alpha, bool Full, bool Coverage, bool Under = false>
int NormalRow(uint8_t* d, const uint8_t* s, int count, int k, const uint8_t* u = nullptr) {
    int i = 0;
    for (; i + 4 <= count; i += 4)
        NormalPixels<Sse2, Alpha, Full, Coverage, Under>(d + i * 4, s + i * 4, k, Under ? u + i * 4 : nullptr);
    return i;
}

template <bool Alpha, bool Full, bool Coverage, bool Under = false>
VELMORA_AVX2 int NormalRowAvx2(uint8_t* d, const uint8_t* s, int count, int k, const uint8_t* u = nullptr) {
    int i = 0;
    for (; i + 8 <= count; i += 8)
        NormalPixels<Avx2, Alpha, Full, Coverage, Under>(d + i * 4, s + i * 4, k, Under ? u + i * 4 : nullptr);
    return i;
}
#endif

// `width` pixels of one row from d and s on.
template <int Mode, bool Alpha, bool Full, bool Coverage>
inline void BlitSpan(const Rows& r, uint8_t* d, const uint8_t* s, int width) {
    int done = 0;
#ifdef __SSE2__
    if constexpr (Mode == LAYER_MODE_NORMAL) {
        if (r.avx2) done = NormalRowAvx2<Alpha, Full, Coverage>(d, s, width, r.k);
        done += NormalRow<Alpha, Full, Coverage>(d + done * 4, s + done * 4, width - done, r.k);
    }
    d += done * 4;
    s += done * 4;
#endif
    if constexpr (Mode == LAYER_MODE_NORMAL && !Alpha && Full && !Coverage) {
        // A plain copy of the colour bytes keeping the target's alpha byte: whole pixels at a
        // time, which the compiler turns into vector code (backgrounds are this case).
        for (int i = 0; i < width - done; ++i) {
            uint32_t sp, dp;
            std::memcpy(&sp, s + i * 4, 4);
            std::memcpy(&dp, d + i * 4, 4);
            dp = (dp & 0xFF000000u) | (sp & 0x00FFFFFFu);
            std::memcpy(d + i * 4, &dp, 4);
        }
    } else {
        for (int i = done; i < width; ++i, d += 4, s += 4) {
            const int sa = s[3];
            if constexpr (Alpha || Coverage) {
                if (sa == 0) continue;
            }
            if constexpr (Mode == LAYER_MODE_KEY) {
                const uint32_t rgb = s[0] | (s[1] << 8) | (static_cast<uint32_t>(s[2]) << 16);
                if (rgb == r.key) continue;
            }
            if constexpr (Mode == LAYER_MODE_NORMAL && !Alpha && Full) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                continue;
            }
            d[0] = static_cast<uint8_t>(Blend<Mode, Alpha, Full>(s[0], d[0], sa, r.k));
            d[1] = static_cast<uint8_t>(Blend<Mode, Alpha, Full>(s[1], d[1], sa, r.k));
            d[2] = static_cast<uint8_t>(Blend<Mode, Alpha, Full>(s[2], d[2], sa, r.k));
        }
    }
}

// Coverage: an opaque image whose alpha byte 0 marks pixels outside the transformed source.
template <int Mode, bool Alpha, bool Full, bool Coverage> void BlitRows(const Rows& r) {
    const int first = r.visible.x - r.originX, last = first + r.visible.width; // image columns
    for (int y = r.visible.y; y < r.visible.y + r.visible.height; ++y) {
        uint8_t* d = r.target->GetLine(y);
        const uint8_t* s = r.image->GetLine(y - r.originY);
        if constexpr (Alpha) {
            if (r.runs) {
                // Only where the image has alpha: elsewhere every pixel would stay as it is.
                const size_t row = static_cast<size_t>(y - r.originY);
                const int* bounds = r.runs->bounds.data();
                for (uint32_t i = r.runs->rowStarts[row]; i < r.runs->rowStarts[row + 1]; i += 2) {
                    const int a = std::max(bounds[i], first), b = std::min(bounds[i + 1], last);
                    if (a < b) BlitSpan<Mode, Alpha, Full, Coverage>(r, d + (a + r.originX) * 4, s + a * 4, b - a);
                }
                continue;
            }
        }
        BlitSpan<Mode, Alpha, Full, Coverage>(r, d + r.visible.x * 4, s + first * 4, r.visible.width);
    }
}

template <int Mode> void BlitMode(const Rows& r, bool alpha, bool coverage) {
    const bool full = r.k == 255;
    if (alpha) {
        if (full)
            BlitRows<Mode, true, true, false>(r);
        else
            BlitRows<Mode, true, false, false>(r);
    } else if (coverage) {
        if (full)
            BlitRows<Mode, false, true, true>(r);
        else
            BlitRows<Mode, false, false, true>(r);
    } else {
        if (full)
            BlitRows<Mode, false, true, false>(r);
        else
            BlitRows<Mode, false, false, false>(r);
    }
}

} // namespace

void BlitLayerImage(ISurface& target, ISurface& image, const CRect& visible, int originX, int originY,
                    int mode, int alpha, bool sourceAlpha, bool coverageMarked, int keyColour,
                    const CBlitRuns* runs) {
    if (image.GetBytesPerPixel() != 4 || target.GetBytesPerPixel() != 4) return;
    // Never read or write outside either surface, whatever the caller computed.
    CRect v = visible;
    int x0 = std::max({v.x, 0, originX}), y0 = std::max({v.y, 0, originY});
    int x1 = std::min({v.x + v.width, target.GetWidth(), originX + image.GetWidth()});
    int y1 = std::min({v.y + v.height, target.GetHeight(), originY + image.GetHeight()});
    if (x1 <= x0 || y1 <= y0) return;
    Rows r{&target,
           &image,
           CRect{x0, y0, x1 - x0, y1 - y0},
           originX,
           originY,
           std::clamp(alpha, 0, 255),
           static_cast<uint32_t>(keyColour) & 0xFFFFFF,
           CpuHasAvx2(),
           // Runs that do not describe every row of this image are not used.
           runs && runs->rowStarts.size() == static_cast<size_t>(image.GetHeight()) + 1 &&
                   runs->rowStarts.back() <= runs->bounds.size()
               ? runs
               : nullptr};
    switch (mode) {
    case LAYER_MODE_ADD:
        BlitMode<LAYER_MODE_ADD>(r, sourceAlpha, coverageMarked);
        break;
    case LAYER_MODE_MULTIPLY:
        BlitMode<LAYER_MODE_MULTIPLY>(r, sourceAlpha, coverageMarked);
        break;
    case LAYER_MODE_KEY:
        BlitMode<LAYER_MODE_KEY>(r, sourceAlpha, coverageMarked);
        break;
    case LAYER_MODE_SCREEN:
        BlitMode<LAYER_MODE_SCREEN>(r, sourceAlpha, coverageMarked);
        break;
    default:
        BlitMode<LAYER_MODE_NORMAL>(r, sourceAlpha, coverageMarked);
        break;
    }
}

uint64_t NextImageStamp() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {
std::atomic<uint64_t> g_editEpoch{0};
}

void MarkImagesEdited() {
    g_editEpoch.store(NextImageStamp(), std::memory_order_relaxed);
}

uint64_t GetImageEditEpoch() {
    return g_editEpoch.load(std::memory_order_relaxed);
}

void BlitLayerImage(ISurface& target, const CLayerBlit& b, const CRect& area) {
    const CRect part = Intersect(area, b.visible);
    if (!b.image || part.IsEmpty()) return;
    BlitLayerImage(target, *b.image, part, b.originX, b.originY, b.mode, b.alpha, b.sourceAlpha,
                   b.coverageMarked, b.keyColour, b.runs.get());
}

namespace {

#ifdef __SSE2__
VELMORA_AVX2 int ColourBytesAvx2(uint8_t* d, const uint8_t* s, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) Avx2::Store(d + i * 4, _mm256_and_si256(Avx2::Load(s + i * 4), Avx2::Colour()));
    return i;
}
#endif

// `count` pixels' colour bytes from s with alpha bytes 0.
void ColourBytes(uint8_t* d, const uint8_t* s, int count, bool avx2) {
    int i = 0;
#ifdef __SSE2__
    if (avx2) i = ColourBytesAvx2(d, s, count);
    for (; i + 4 <= count; i += 4) Sse2::Store(d + i * 4, _mm_and_si128(Sse2::Load(s + i * 4), Sse2::Colour()));
#else
    (void)avx2;
#endif
    for (; i < count; ++i) {
        uint32_t p;
        std::memcpy(&p, s + i * 4, 4);
        p &= 0x00FFFFFFu;
        std::memcpy(d + i * 4, &p, 4);
    }
}

// The rows of a normal-mode blit (r) over an opaque copy (`under`, covering all of r.visible), each
// target pixel written once: where the blit draws, its blend of the copy's pixel; elsewhere the copy.
template <bool Alpha, bool Full, bool Coverage> void RowsOverCopy(const Rows& r, const CLayerBlit& under) {
    const int first = r.visible.x - r.originX, last = first + r.visible.width; // image columns
    for (int y = r.visible.y; y < r.visible.y + r.visible.height; ++y) {
        uint8_t* d = r.target->GetLine(y);
        const uint8_t* s = r.image->GetLine(y - r.originY);
        const uint8_t* u = under.image->GetLine(y - under.originY);
        // Target columns [x0, x1).
        auto copy = [&](int x0, int x1) {
            if (x1 > x0) ColourBytes(d + x0 * 4, u + (x0 - under.originX) * 4, x1 - x0, r.avx2);
        };
        auto blend = [&](int x0, int x1) {
            uint8_t* dd = d + x0 * 4;
            const uint8_t* ss = s + (x0 - r.originX) * 4;
            const uint8_t* uu = u + (x0 - under.originX) * 4;
            const int n = x1 - x0;
            int done = 0;
#ifdef __SSE2__
            if (r.avx2) done = NormalRowAvx2<Alpha, Full, Coverage, true>(dd, ss, n, r.k, uu);
            done += NormalRow<Alpha, Full, Coverage, true>(dd + done * 4, ss + done * 4, n - done, r.k, uu + done * 4);
#endif
            if (done < n) {
                // The last few: the copy, then the blend as drawn alone.
                ColourBytes(dd + done * 4, uu + done * 4, n - done, r.avx2);
                BlitSpan<LAYER_MODE_NORMAL, Alpha, Full, Coverage>(r, dd + done * 4, ss + done * 4, n - done);
            }
        };
        if constexpr (Alpha) {
            if (r.runs) {
                const size_t row = static_cast<size_t>(y - r.originY);
                const int* bounds = r.runs->bounds.data();
                int at = r.visible.x; // target column drawn up to
                for (uint32_t i = r.runs->rowStarts[row]; i < r.runs->rowStarts[row + 1]; i += 2) {
                    const int a = std::max(bounds[i], first), b = std::min(bounds[i + 1], last);
                    if (a >= b) continue;
                    copy(at, a + r.originX);
                    blend(a + r.originX, b + r.originX);
                    at = b + r.originX;
                }
                copy(at, r.visible.x + r.visible.width);
                continue;
            }
        }
        blend(r.visible.x, r.visible.x + r.visible.width);
    }
}

} // namespace

void CopyLayerImageOverCleared(ISurface& target, const CLayerBlit& b, const CRect& area) {
    if (!b.image || b.image->GetBytesPerPixel() != 4 || target.GetBytesPerPixel() != 4) return;
    const CRect part = Intersect(Intersect(area, b.visible),
                                 Intersect(CRect{0, 0, target.GetWidth(), target.GetHeight()},
                                           CRect{b.originX, b.originY, b.image->GetWidth(), b.image->GetHeight()}));
    if (part.IsEmpty()) return;
    const bool avx2 = CpuHasAvx2();
    for (int y = part.y; y < part.y + part.height; ++y) {
        uint8_t* d = target.GetLine(y) + static_cast<size_t>(part.x) * 4;
        const uint8_t* s = b.image->GetLine(y - b.originY) + static_cast<size_t>(part.x - b.originX) * 4;
        ColourBytes(d, s, part.width, avx2);
    }
}

void CopyAndBlitLayerImages(ISurface& target, const CLayerBlit& under, const CLayerBlit& over, const CRect& area) {
    CRect part;
    if (over.image && over.image->GetBytesPerPixel() == 4 && target.GetBytesPerPixel() == 4 && under.image &&
        under.image->GetBytesPerPixel() == 4 && over.mode == LAYER_MODE_NORMAL)
        part = Intersect(Intersect(Intersect(area, over.visible),
                                   CRect{over.originX, over.originY, over.image->GetWidth(), over.image->GetHeight()}),
                         Intersect(CRect{0, 0, target.GetWidth(), target.GetHeight()},
                                   CRect{under.originX, under.originY, under.image->GetWidth(),
                                         under.image->GetHeight()}));
    if (part.IsEmpty()) {
        CopyLayerImageOverCleared(target, under, area);
        BlitLayerImage(target, over, area);
        return;
    }
    // Around the part the blit draws: the copy alone.
    const CRect around[] = {
        CRect{area.x, area.y, area.width, part.y - area.y},
        CRect{area.x, part.y + part.height, area.width, area.y + area.height - part.y - part.height},
        CRect{area.x, part.y, part.x - area.x, part.height},
        CRect{part.x + part.width, part.y, area.x + area.width - part.x - part.width, part.height}};
    for (const CRect& r : around)
        if (r.width > 0 && r.height > 0) CopyLayerImageOverCleared(target, under, r);
    const CBlitRuns* runs = over.runs.get();
    Rows r{&target,
           over.image,
           part,
           over.originX,
           over.originY,
           std::clamp(over.alpha, 0, 255),
           0,
           CpuHasAvx2(),
           over.sourceAlpha && runs && runs->rowStarts.size() == static_cast<size_t>(over.image->GetHeight()) + 1 &&
                   runs->rowStarts.back() <= runs->bounds.size()
               ? runs
               : nullptr};
    const bool full = r.k == 255;
    if (over.sourceAlpha) {
        if (full) RowsOverCopy<true, true, false>(r, under);
        else RowsOverCopy<true, false, false>(r, under);
    } else if (over.coverageMarked) {
        if (full) RowsOverCopy<false, true, true>(r, under);
        else RowsOverCopy<false, false, true>(r, under);
    } else {
        if (full) RowsOverCopy<false, true, false>(r, under);
        else RowsOverCopy<false, false, false>(r, under);
    }
}

void IRenderTarget::Blit(const CLayerBlit& b) {
    ISurface* target = GetRenderTarget();
    if (!target) return;
    target->Lock();
    if (target->GetLine(0)) BlitLayerImage(*target, b, b.visible);
    target->Unlock();
}

} // namespace velmora
