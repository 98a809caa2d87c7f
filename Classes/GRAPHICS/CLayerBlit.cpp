// The integer blend table of the software layer: one loop per layer mode, source kind and
// whether the layer's alpha is full, so the per-pixel work carries no branches on those.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "GRAPHICS/BlitSimd.h"
#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CpuFeatures.h"

namespace velmora {

namespace {

// Only the upper bound is clamped: the add and screen formulas below give sums of non-negative
// terms (screen's o + d - o*d/256 stays at or above zero for inputs in 0..255), so nothing can go
// negative.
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
        // For x in 0..255, x ^ 255 equals 255 - x, so each branch scales d by 255 minus the
        // weakened darkening. Example, full with sa = 128 and s = 0: ((255 * 128) >> 8) = 127, 127
        // ^ 255 = 128, and d becomes about d / 2.
        if constexpr (Alpha) {
            if constexpr (Full)
                return (d * ((((255 - s) * sa) >> 8) ^ 255)) >> 8;
            else
                return (d * (((((k * (255 - s)) >> 8) * sa) >> 8) ^ 255)) >> 8;
        } else {
            return Full ? (d * s) >> 8 : (d * (((k * (255 - s)) >> 8) ^ 255)) >> 8;
        }
    } else if constexpr (Mode == LAYER_MODE_SCREEN) {
        // Screen is o + d - o*d/256 on the weakened source. Example, o = 128, d = 128: 128 + 128 -
        // 64 = 192.
        if constexpr (Alpha) {
            const int o = Full ? (s * sa) >> 8 : (((k * s) >> 8) * sa) >> 8;
            return Sat(o + d - ((o * d) >> 8));
        } else {
            const int t = Full ? s : (k * s) >> 8;
            return Sat(d + t - t * d / 256);
        }
    } else if constexpr (Mode == LAYER_MODE_KEY) {
        // The key mode ignores source alpha; key-coloured pixels are skipped before this is
        // reached, and the rest are copied or mixed by k.
        return Full ? s : d + ((k * (s - d)) >> 8);
    } else {
        // Normal mode is a linear mix d + (s - d) * weight; with sa = 0 it returns d unchanged,
        // which matches the early skip of such pixels.
        if constexpr (Alpha)
            return Full ? d + (((s - d) * sa) >> 8) : d + ((((k * (s - d)) >> 8) * sa) >> 8);
        else
            return Full ? s : d + ((k * (s - d)) >> 8);
    }
}

// One blit's parameters, shared by every row loop: `visible` is already clipped to both surfaces,
// k is the layer alpha clamped to 0..255, key is masked to 24 bits, and runs is null unless
// UsableRuns accepted them.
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
// The SSE2 row loop; the AVX2 one (NormalRowAvx2) takes the first pixels where the processor has it.
template <bool Alpha, bool Full, bool Coverage, bool Under = false>
int NormalRow(uint8_t* d, const uint8_t* s, int count, int k, const uint8_t* u = nullptr) {
    // Returns how many leading pixels the vector loop handled; the caller finishes the rest with
    // scalar code.
    return NormalRowOf<Sse2, Alpha, Full, Coverage, Under>(d, s, count, k, u);
}
#endif

// `width` pixels of one row from d and s on.
template <int Mode, bool Alpha, bool Full, bool Coverage>
inline void BlitSpan(const Rows& r, uint8_t* d, const uint8_t* s, int width) {
    // `done` counts the pixels the vector loops wrote; d and s are advanced past them so both
    // scalar loops below handle only the remaining width - done pixels.
    int done = 0;
#ifdef __SSE2__
    if constexpr (Mode == LAYER_MODE_NORMAL) {
        if (r.avx2) done = NormalRowAvx2<Alpha, Full, Coverage, false>(d, s, width, r.k, nullptr);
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
            // The top byte is the target's alpha, so it is kept.
            dp = (dp & 0xFF000000u) | (sp & 0x00FFFFFFu);
            std::memcpy(d + i * 4, &dp, 4);
        }
    } else {
        for (int i = done; i < width; ++i, d += 4, s += 4) {
            // Byte 3 is the source alpha; in a coverage-marked image 0 there means the pixel lies
            // outside the transformed source.
            const int sa = s[3];
            if constexpr (Alpha || Coverage) {
                if (sa == 0) continue;
            }
            if constexpr (Mode == LAYER_MODE_KEY) {
                // Bytes 0, 1, 2 assembled low to high into the 24-bit value that r.key was masked
                // to.
                const uint32_t rgb = s[0] | (s[1] << 8) | (static_cast<uint32_t>(s[2]) << 16);
                if (rgb == r.key) continue;
            }
            // Opaque normal blending at full alpha is a straight copy of the three colour bytes.
            if constexpr (Mode == LAYER_MODE_NORMAL && !Alpha && Full) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                continue;
            }
            // Only the three colour bytes are written, so the target's alpha byte is left as it
            // was.
            d[0] = static_cast<uint8_t>(Blend<Mode, Alpha, Full>(s[0], d[0], sa, r.k));
            d[1] = static_cast<uint8_t>(Blend<Mode, Alpha, Full>(s[1], d[1], sa, r.k));
            d[2] = static_cast<uint8_t>(Blend<Mode, Alpha, Full>(s[2], d[2], sa, r.k));
        }
    }
}

// Coverage: an opaque image whose alpha byte 0 marks pixels outside the transformed source.
template <int Mode, bool Alpha, bool Full, bool Coverage> void BlitRows(const Rows& r) {
    // Example: visible.x = 10, originX = 4, width 20 gives image columns 6 to 26.
    const int first = r.visible.x - r.originX, last = first + r.visible.width; // image columns
    for (int y = r.visible.y; y < r.visible.y + r.visible.height; ++y) {
        uint8_t* d = r.target->GetLine(y);
        const uint8_t* s = r.image->GetLine(y - r.originY);
        if constexpr (Alpha) {
            if (r.runs) {
                // Only where the image has alpha: elsewhere every pixel would stay as it is.
                const size_t row = static_cast<size_t>(y - r.originY);
                const int* bounds = r.runs->bounds.data();
                // The bounds hold [start, end) pairs of image columns for this row, hence the step
                // of two; each pair is clipped to the visible columns before blending.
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

// `runs` when they describe every row of `image`, else null (they are not used).
const CBlitRuns* UsableRuns(const CBlitRuns* runs, const ISurface& image) {
    // A height of 3 needs 4 row starts, and the last must not index past the end of bounds.
    return runs && runs->rowStarts.size() == static_cast<size_t>(image.GetHeight()) + 1 &&
                   runs->rowStarts.back() <= runs->bounds.size()
               ? runs
               : nullptr;
}

// Picks one of six instantiations; source alpha takes precedence over coverage, so an image with
// both is blended by its alpha.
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
    // Surfaces that are not 4 bytes per pixel are left untouched.
    if (image.GetBytesPerPixel() != 4 || target.GetBytesPerPixel() != 4) return;
    // Never read or write outside either surface, whatever the caller computed.
    CRect v = visible;
    // Clip against the visible rectangle, the target and the placed image. Example: originX = -5,
    // image width 20, target width 100, visible x = 0 width 50 gives x0 = 0, x1 = min(50, 100, 15)
    // = 15.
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
           UsableRuns(runs, image)};
    // Any mode value not listed is drawn as normal.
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

// Starts at 1, so a stamp is never 0; relaxed order is enough because only distinct values are
// needed.
uint64_t NextImageStamp() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {
// Holds the stamp of the latest MarkImagesEdited call, 0 before the first one.
std::atomic<uint64_t> g_editEpoch{0};
}

void MarkImagesEdited() {
    g_editEpoch.store(NextImageStamp(), std::memory_order_relaxed);
}

uint64_t GetImageEditEpoch() {
    return g_editEpoch.load(std::memory_order_relaxed);
}

// The blit is drawn only where `area` meets its own visible part.
void BlitLayerImage(ISurface& target, const CLayerBlit& b, const CRect& area) {
    const CRect part = Intersect(area, b.visible);
    if (!b.image || part.IsEmpty()) return;
    BlitLayerImage(target, *b.image, part, b.originX, b.originY, b.mode, b.alpha, b.sourceAlpha,
                   b.coverageMarked, b.keyColour, b.runs.get());
}

namespace {

// `count` pixels' colour bytes from s with alpha bytes 0.
void ColourBytes(uint8_t* d, const uint8_t* s, int count, bool avx2) {
    // Groups of 8 pixels on AVX2, then groups of 4 on SSE2, then single pixels, each clearing the
    // alpha byte.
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
        // `under` covers all of r.visible, so its row exists and every column read from it lies
        // inside it.
        const uint8_t* u = under.image->GetLine(y - under.originY);
        // Target columns [x0, x1).
        auto copy = [&](int x0, int x1) {
            // Target columns outside the blit's runs get only the copy's colour bytes with alpha
            // 0.
            if (x1 > x0) ColourBytes(d + x0 * 4, u + (x0 - under.originX) * 4, x1 - x0, r.avx2);
        };
        auto blend = [&](int x0, int x1) {
            uint8_t* dd = d + x0 * 4;
            const uint8_t* ss = s + (x0 - r.originX) * 4;
            const uint8_t* uu = u + (x0 - under.originX) * 4;
            const int n = x1 - x0;
            int done = 0;
#ifdef __SSE2__
            // With Under set, the vector loops take the destination pixel from uu (the copy)
            // rather than from dd, so the target is written once without being read.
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
                // Gaps between runs, and the parts before the first run and after the last, are
                // filled with the copy alone.
                int at = r.visible.x; // target column drawn up to
                for (uint32_t i = r.runs->rowStarts[row]; i < r.runs->rowStarts[row + 1]; i += 2) {
                    const int a = std::max(bounds[i], first), b = std::min(bounds[i + 1], last);
                    if (a >= b) continue;
                    copy(at, a + r.originX);
                    blend(a + r.originX, b + r.originX);
                    at = b + r.originX;
                }
                // Fills whatever follows the last run up to the row's visible end.
                copy(at, r.visible.x + r.visible.width);
                continue;
            }
        }
        // Without runs the whole visible row is blended over the copy.
        blend(r.visible.x, r.visible.x + r.visible.width);
    }
}

} // namespace

void CopyLayerImageOverCleared(ISurface& target, const CLayerBlit& b, const CRect& area) {
    if (!b.image || b.image->GetBytesPerPixel() != 4 || target.GetBytesPerPixel() != 4) return;
    // Clipped to the area, the blit's visible part, the target and the placed image, so no line
    // outside either surface is touched.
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

// `part` stays empty unless both images and the target are 32-bit and `over` is normal mode, which
// sends every other case to the two-pass path.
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
    // The key colour is 0 because normal mode never reads it; runs are used only when the image
    // carries alpha, as in BlitRows.
    Rows r{&target,
           over.image,
           part,
           over.originX,
           over.originY,
           std::clamp(over.alpha, 0, 255),
           0,
           CpuHasAvx2(),
           over.sourceAlpha ? UsableRuns(over.runs.get(), *over.image) : nullptr};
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
    // The target is locked around the blit; a null first line means no pixels are available, so
    // nothing is drawn, but the unlock still runs.
    target->Lock();
    if (target->GetLine(0)) BlitLayerImage(*target, b, b.visible);
    target->Unlock();
}

} // namespace velmora
