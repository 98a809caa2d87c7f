// The integer blend table of the software layer: one loop per layer mode, source kind and
// whether the layer's alpha is full, so the per-pixel work carries no branches on those.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "GRAPHICS/CLayer.h"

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
};

// Coverage: an opaque image whose alpha byte 0 marks pixels outside the transformed source.
template <int Mode, bool Alpha, bool Full, bool Coverage> void BlitRows(const Rows& r) {
    for (int y = r.visible.y; y < r.visible.y + r.visible.height; ++y) {
        uint8_t* d = r.target->GetLine(y) + r.visible.x * 4;
        const uint8_t* s = r.image->GetLine(y - r.originY) + (r.visible.x - r.originX) * 4;
        if constexpr (Mode == LAYER_MODE_NORMAL && !Alpha && Full && !Coverage) {
            // A plain copy of the colour bytes keeping the target's alpha byte: whole pixels at a
            // time, which the compiler turns into vector code (backgrounds are this case).
            for (int i = 0; i < r.visible.width; ++i) {
                uint32_t sp, dp;
                std::memcpy(&sp, s + i * 4, 4);
                std::memcpy(&dp, d + i * 4, 4);
                dp = (dp & 0xFF000000u) | (sp & 0x00FFFFFFu);
                std::memcpy(d + i * 4, &dp, 4);
            }
            continue;
        }
        for (int i = 0; i < r.visible.width; ++i, d += 4, s += 4) {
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
                    int mode, int alpha, bool sourceAlpha, bool coverageMarked, int keyColour) {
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
           static_cast<uint32_t>(keyColour) & 0xFFFFFF};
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
                   b.coverageMarked, b.keyColour);
}

void IRenderTarget::Blit(const CLayerBlit& b) {
    ISurface* target = GetRenderTarget();
    if (!target) return;
    target->Lock();
    if (target->GetLine(0)) BlitLayerImage(*target, b, b.visible);
    target->Unlock();
}

} // namespace velmora
