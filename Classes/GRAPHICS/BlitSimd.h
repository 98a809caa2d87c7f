// The normal layer mode several pixels a vector, shared by the SSE2 loops and the AVX2 ones.
// Private to the software layer's blit: only CLayerBlit.cpp and CLayerBlitAvx2.cpp include it.
//
// The AVX2 loops live in a file of their own compiled for AVX2 as a whole: a function given the
// AVX2 target alone cannot call helpers that pass 256-bit vectors unless they are compiled for it
// too, which some compilers refuse for templates shared with the SSE2 form. Everything here has
// internal linkage, so each of the two files keeps the code compiled for its own instruction set.
#ifndef VELMORA_GRAPHICS_BLITSIMD_H
#define VELMORA_GRAPHICS_BLITSIMD_H

#include <cstdint>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace velmora {

// The normal-mode row loops for AVX2 processors (CLayerBlitAvx2.cpp): as many pixels from the first
// as whole vectors hold, blended as NormalPixels below; returns how many. Under: `u` gives the
// opaque copy under the blit. They do nothing (return 0) where the build has no AVX2 form.
template <bool Alpha, bool Full, bool Coverage, bool Under>
int NormalRowAvx2(uint8_t* d, const uint8_t* s, int count, int k, const uint8_t* u);
// `count` pixels' colour bytes from s with alpha bytes 0, as many as whole vectors hold.
int ColourBytesAvx2(uint8_t* d, const uint8_t* s, int count);

#ifdef __SSE2__
namespace {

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

#ifdef __AVX2__
struct Avx2 {
    using V = __m256i;
    static V Zero() { return _mm256_setzero_si256(); }
    static V Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static void Store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    static V Colour() { return _mm256_set1_epi32(0x00FFFFFF); }
    static V Weight(int k) {
        const short w = static_cast<short>(k);
        return _mm256_setr_epi16(w, w, w, 0, w, w, w, 0, w, w, w, 0, w, w, w, 0);
    }
    static V Lo(V v) { return _mm256_unpacklo_epi8(v, Zero()); }
    static V Hi(V v) { return _mm256_unpackhi_epi8(v, Zero()); }
    static V Pack(V lo, V hi) { return _mm256_packus_epi16(lo, hi); }
    static V Lerp(V d, V d256, V s, V w) {
        return _mm256_srli_epi16(_mm256_add_epi16(d256, _mm256_mullo_epi16(_mm256_sub_epi16(s, d), w)), 8);
    }
    static V Shl8(V v) { return _mm256_slli_epi16(v, 8); }
    static V Add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V Scale(V x, V w2) { return _mm256_mulhi_epi16(_mm256_slli_epi16(x, 7), w2); }
    static V Select(V mask, V a, V b) {
        return _mm256_or_si256(_mm256_and_si256(mask, a), _mm256_andnot_si256(mask, b));
    }
    static V SpreadAlpha(V s) {
        const V a = _mm256_srli_epi32(s, 24);
        return _mm256_or_si256(a, _mm256_or_si256(_mm256_slli_epi32(a, 8), _mm256_slli_epi32(a, 16)));
    }
    static V Inside(V s) {
        return _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), Zero()), Colour());
    }
    // Lo and Hi of SpreadAlpha in one byte shuffle each: every 16-bit colour lane takes its pixel's
    // alpha byte, the alpha lanes take 0 (index bytes with the top bit set give 0).
    static V AlphaLo(V s) {
        const char z = -128;
        return _mm256_shuffle_epi8(s, _mm256_setr_epi8(3, z, 3, z, 3, z, z, z, 7, z, 7, z, 7, z, z, z, //
                                                       3, z, 3, z, 3, z, z, z, 7, z, 7, z, 7, z, z, z));
    }
    static V AlphaHi(V s) {
        const char z = -128;
        return _mm256_shuffle_epi8(s, _mm256_setr_epi8(11, z, 11, z, 11, z, z, z, 15, z, 15, z, 15, z, z, z, //
                                                       11, z, 11, z, 11, z, z, z, 15, z, 15, z, 15, z, z, z));
    }
};
#endif

// One vector of pixels of the normal mode (see above), read from `s` and `d` and written to `d`.
// Under: the target's pixels are first those of `u` with alpha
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

// The row loop of instruction set S: as many pixels from the first as whole vectors hold.
template <class S, bool Alpha, bool Full, bool Coverage, bool Under>
inline int NormalRowOf(uint8_t* d, const uint8_t* s, int count, int k, const uint8_t* u) {
    constexpr int kStep = static_cast<int>(sizeof(typename S::V) / 4);
    int i = 0;
    for (; i + kStep <= count; i += kStep)
        NormalPixels<S, Alpha, Full, Coverage, Under>(d + i * 4, s + i * 4, k, Under ? u + i * 4 : nullptr);
    return i;
}

} // namespace
#endif // __SSE2__

} // namespace velmora

#endif
