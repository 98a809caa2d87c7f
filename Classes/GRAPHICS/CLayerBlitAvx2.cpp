// The software layer's AVX2 loops. The build compiles this file alone for AVX2 (on x86); they run
// only where CpuHasAvx2() says the processor has it.
#include "GRAPHICS/BlitSimd.h"

namespace velmora {

template <bool Alpha, bool Full, bool Coverage, bool Under>
int NormalRowAvx2(uint8_t* d, const uint8_t* s, int count, int k, const uint8_t* u) {
#ifdef __AVX2__
    return NormalRowOf<Avx2, Alpha, Full, Coverage, Under>(d, s, count, k, u);
#else
    (void)d, (void)s, (void)count, (void)k, (void)u;
    return 0;
#endif
}

int ColourBytesAvx2(uint8_t* d, const uint8_t* s, int count) {
    int i = 0;
#ifdef __AVX2__
    for (; i + 8 <= count; i += 8) Avx2::Store(d + i * 4, _mm256_and_si256(Avx2::Load(s + i * 4), Avx2::Colour()));
#else
    (void)d, (void)s, (void)count;
#endif
    return i;
}

// Every variant the blit calls.
#define VELMORA_ROWS(ALPHA, FULL)                                                                         \
    template int NormalRowAvx2<ALPHA, FULL, false, false>(uint8_t*, const uint8_t*, int, int, const uint8_t*); \
    template int NormalRowAvx2<ALPHA, FULL, false, true>(uint8_t*, const uint8_t*, int, int, const uint8_t*);  \
    template int NormalRowAvx2<ALPHA, FULL, true, false>(uint8_t*, const uint8_t*, int, int, const uint8_t*);  \
    template int NormalRowAvx2<ALPHA, FULL, true, true>(uint8_t*, const uint8_t*, int, int, const uint8_t*);
VELMORA_ROWS(false, false)
VELMORA_ROWS(false, true)
VELMORA_ROWS(true, false)
VELMORA_ROWS(true, true)
#undef VELMORA_ROWS

} // namespace velmora
