// Small images and scenes for the layer tests.
#pragma once

#include <functional>
#include <memory>

#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CSurface.h"

namespace velmora {
namespace test {

// A surface filled pixel by pixel; `colour` gives 0xAARRGGBB (or the grey byte for 8 bits).
inline std::shared_ptr<CSurface> MakeImage(int width, int height, ISurface::PIXEL_BITS bits,
                                           const std::function<uint32_t(int, int)>& colour) {
    auto s = std::make_shared<CSurface>();
    if (s->Init(width, height, bits, 0)) return nullptr;
    for (int y = 0; y < height; ++y) {
        uint8_t* line = s->GetLine(y);
        for (int x = 0; x < width; ++x) {
            uint32_t c = colour(x, y);
            if (bits == ISurface::PIXEL_BITS_8) {
                line[x] = static_cast<uint8_t>(c);
                continue;
            }
            line[x * 4] = static_cast<uint8_t>(c);
            line[x * 4 + 1] = static_cast<uint8_t>(c >> 8);
            line[x * 4 + 2] = static_cast<uint8_t>(c >> 16);
            line[x * 4 + 3] = static_cast<uint8_t>(c >> 24);
        }
    }
    return s;
}

// A busy background, so that every blend mode shows what it does to different colours.
inline void FillBackground(ISurface& target) {
    for (int y = 0; y < target.GetHeight(); ++y) {
        uint8_t* line = target.GetLine(y);
        for (int x = 0; x < target.GetWidth(); ++x) {
            line[x * 4] = static_cast<uint8_t>(((x ^ y) & 8) ? 200 : 40);
            line[x * 4 + 1] = static_cast<uint8_t>(y * 3);
            line[x * 4 + 2] = static_cast<uint8_t>(x * 2);
            line[x * 4 + 3] = 0;
        }
    }
}

const uint32_t kKeyColour = 0x00FF00FF;

// A colourful image with key-coloured squares; with alpha a ramp from 0 (left) to 255.
inline std::shared_ptr<CSurface> MakeSprite(int width, int height, bool alpha) {
    return MakeImage(width, height, alpha ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24, [=](int x, int y) {
        uint32_t a = alpha ? static_cast<uint32_t>(x * 255 / (width - 1)) : 255;
        if ((x / 4 + y / 4) % 3 == 0) return (a << 24) | kKeyColour;
        uint32_t r = static_cast<uint32_t>(x * 255 / width), g = static_cast<uint32_t>(255 - y * 255 / height);
        uint32_t b = static_cast<uint32_t>((x + y) * 6 & 0xFF);
        if (x < 3 && y < 3) r = g = b = 255; // marks the top-left corner for mirroring
        return (a << 24) | (r << 16) | (g << 8) | b;
    });
}

inline std::shared_ptr<CSurface> MakeMask(int width, int height) {
    return MakeImage(width, height, ISurface::PIXEL_BITS_8,
                     [=](int x, int y) { return static_cast<uint32_t>((y * 255 / (height - 1) + x * 4) & 0xFF); });
}

} // namespace test
} // namespace velmora
