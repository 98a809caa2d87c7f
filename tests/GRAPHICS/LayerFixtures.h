// Small images and scenes for the layer tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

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
    return MakeImage(width, height, alpha ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24,
                     [=](int x, int y) {
                         uint32_t a = alpha ? static_cast<uint32_t>(x * 255 / (width - 1)) : 255;
                         if ((x / 4 + y / 4) % 3 == 0) return (a << 24) | kKeyColour;
                         uint32_t r = static_cast<uint32_t>(x * 255 / width),
                                  g = static_cast<uint32_t>(255 - y * 255 / height);
                         uint32_t b = static_cast<uint32_t>((x + y) * 6 & 0xFF);
                         if (x < 3 && y < 3) r = g = b = 255; // marks the top-left corner for mirroring
                         return (a << 24) | (r << 16) | (g << 8) | b;
                     });
}

inline std::shared_ptr<CSurface> MakeMask(int width, int height) {
    return MakeImage(width, height, ISurface::PIXEL_BITS_8, [=](int x, int y) {
        return static_cast<uint32_t>((y * 255 / (height - 1) + x * 4) & 0xFF);
    });
}

// Where the golden layer scenes draw: a screen already holding FillBackground, layers of one back
// end, and images turned into that back end's surfaces.
class LayerCanvas {
public:
    virtual ~LayerCanvas() = default;
    virtual std::shared_ptr<ISurface> Image(const std::shared_ptr<CSurface>& pixels) = 0;
    virtual std::shared_ptr<CLayer> NewLayer() = 0;
};

// The CPU layers drawing into a plain 32-bit surface.
class SoftCanvas : public LayerCanvas {
public:
    SoftCanvas(int width, int height) {
        EXPECT_FALSE(screen->Init(width, height, ISurface::PIXEL_BITS_32, 0));
        FillBackground(*screen);
    }
    std::shared_ptr<ISurface> Image(const std::shared_ptr<CSurface>& pixels) override { return pixels; }
    std::shared_ptr<CLayer> NewLayer() override { return std::make_shared<CLayer>(target); }

    std::shared_ptr<CSurface> screen = std::make_shared<CSurface>();
    std::shared_ptr<CSurfaceRenderTarget> target = std::make_shared<CSurfaceRenderTarget>(screen);
};

// A layer showing `surface` at (left, top), anchored at its centre as `lyc` does.
inline std::shared_ptr<CLayer> PlaceLayer(LayerCanvas& canvas, std::shared_ptr<ISurface> surface, int left,
                                          int top) {
    auto layer = canvas.NewLayer();
    layer->SetSurface(std::move(surface));
    layer->SetLeft(left);
    layer->SetTop(top);
    layer->SetAnchorX(layer->GetWidth() / 2);
    layer->SetAnchorY(layer->GetHeight() / 2);
    return layer;
}

// One cell per layer mode (rows) and source kind at full and partial alpha (columns): opaque,
// 32-bit alpha, opaque through a mask, a grey image (black coverage) through a mask.
constexpr int kModeCellWidth = 16, kModeCellHeight = 12;
constexpr int kModesWidth = 8 * (kModeCellWidth + 2) + 2, kModesHeight = 5 * (kModeCellHeight + 2) + 2;

inline void DrawLayerModes(LayerCanvas& canvas) {
    const int w = kModeCellWidth, h = kModeCellHeight;
    auto mask = canvas.Image(MakeMask(w, h));
    const int modes[] = {LAYER_MODE_NORMAL, LAYER_MODE_ADD, LAYER_MODE_MULTIPLY, LAYER_MODE_KEY,
                         LAYER_MODE_SCREEN};
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 8; ++column) {
            const int kind = column / 2;
            // Layers keep their own copy: the colour key writes the alpha bytes of the image.
            auto pixels =
                kind == 3 ? MakeImage(w, h, ISurface::PIXEL_BITS_8,
                                      [](int x, int y) { return static_cast<uint32_t>(255 - x * 12 - y); })
                          : MakeSprite(w, h, kind == 1);
            auto layer = PlaceLayer(canvas, canvas.Image(pixels), 2 + column * (w + 2), 2 + row * (h + 2));
            if (kind >= 2) layer->SetMask(mask);
            layer->SetLayerMode(modes[row]);
            layer->SetKeyColour(static_cast<int>(kKeyColour));
            layer->Draw(CMatrix2D(), column % 2 == 0 ? 255.0f : 160.0f);
        }
    }
}

// Rotation and mirroring about the anchor, scaling up and down, clip (also reaching left of and
// above the image, or past its right and lower edges), a rotated masked opaque image, and partial
// alpha with a mode on a rotated layer.
constexpr int kTransformsWidth = 200, kTransformsHeight = 72;

inline void DrawLayerTransforms(LayerCanvas& canvas) {
    auto sprite = canvas.Image(MakeSprite(24, 16, true));
    auto opaque = canvas.Image(MakeSprite(24, 16, false));
    auto mask = canvas.Image(MakeMask(24, 16));
    struct Case {
        std::shared_ptr<ISurface> image;
        int left, top, rotate, xscale, yscale;
        bool reverseX, reverseY;
        CRect clip;
        bool masked;
        int mode;
        float alpha;
    } cases[] = {
        {sprite, 8, 8, 30, 0x10000, 0x10000, false, false, {}, false, 0, 255},
        {sprite, 48, 8, -45, 0x18000, 0x10000, false, false, {}, false, 0, 255},
        {sprite, 88, 8, 0, 0x10000, 0x10000, true, false, {}, false, 0, 255},
        {sprite, 124, 8, 90, 0x10000, 0x10000, false, true, {}, false, 0, 255},
        {sprite, 8, 44, 0, 0x10000, 0x10000, false, false, {4, 2, 12, 10}, false, 0, 255},
        {opaque, 40, 44, 20, 0x10000, 0x10000, false, false, {}, true, 0, 255},
        {opaque, 80, 44, 0, 0x8000, 0xC000, false, false, {}, false, 0, 255},
        {sprite, 120, 44, 10, 0x10000, 0x10000, false, false, {}, false, LAYER_MODE_ADD, 128},
        {sprite, 164, 8, 0, 0x10000, 0x10000, false, false, {-4, -3, 20, 14}, false, 0, 255},
        {sprite, 164, 44, 15, 0x10000, 0x10000, false, false, {10, 8, 24, 16}, false, 0, 255},
    };
    for (const Case& c : cases) {
        auto layer = PlaceLayer(canvas, c.image, c.left, c.top);
        layer->SetRotate(c.rotate);
        layer->SetXScale(c.xscale);
        layer->SetYScale(c.yscale);
        layer->SetReverseX(c.reverseX);
        layer->SetReverseY(c.reverseY);
        layer->SetClip(c.clip);
        if (c.masked) layer->SetMask(mask);
        layer->SetLayerMode(c.mode);
        layer->Draw(CMatrix2D(), c.alpha);
    }
}

} // namespace test
} // namespace velmora
