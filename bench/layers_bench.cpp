// Composition of a 1280x720 frame on the software path: an opaque background, three full-screen
// 32-bit layers at opacity 200, one layer each in add, multiply and screen modes, and 30 sprites
// of 128x128 of which 10 are rotated and scaled. Also the static frame (nothing changed), and
// with pixman available the same work through pixman_image_composite32 as a yardstick.
//
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/rel --target bench_layers
//   build/rel/bench/bench_layers
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CLayerSystem.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/CSurfaceManager.h"

#ifdef VELMORA_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace velmora;

namespace {

const int kWidth = 1280, kHeight = 720;
// Drawing order: background, three full-screen layers, three mode layers, then the sprites, the
// first ten of them turned.
const int kFirstTurned = 7;

std::shared_ptr<CSurface> Image(int w, int h, ISurface::PIXEL_BITS bits, uint32_t seed) {
    auto s = std::make_shared<CSurface>();
    (void)s->Init(w, h, bits, 0);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = s->GetLine(y);
        for (int x = 0; x < w; ++x, p += 4) {
            p[0] = static_cast<uint8_t>(x * 3 + seed);
            p[1] = static_cast<uint8_t>(y * 5 + seed * 7);
            p[2] = static_cast<uint8_t>((x ^ y) + seed * 13);
            p[3] = bits == ISurface::PIXEL_BITS_32 ? static_cast<uint8_t>((x + y + seed) & 0xFF) : 255;
        }
    }
    return s;
}

struct Sprite {
    std::shared_ptr<CSurface> image;
    int left, top, rotate, scale, mode;
    int alpha;
};

std::vector<Sprite> SceneSprites() {
    std::vector<Sprite> s;
    s.push_back({Image(kWidth, kHeight, ISurface::PIXEL_BITS_24, 1), 0, 0, 0, 0x10000, LAYER_MODE_NORMAL, 255});
    for (int i = 0; i < 3; ++i)
        s.push_back({Image(kWidth, kHeight, ISurface::PIXEL_BITS_32, 10 + i), 0, 0, 0, 0x10000, LAYER_MODE_NORMAL, 200});
    const int modes[] = {LAYER_MODE_ADD, LAYER_MODE_MULTIPLY, LAYER_MODE_SCREEN};
    for (int i = 0; i < 3; ++i)
        s.push_back({Image(400, 300, ISurface::PIXEL_BITS_32, 20 + i), 100 + i * 380, 200, 0, 0x10000, modes[i], 255});
    for (int i = 0; i < 30; ++i) {
        bool turned = i < 10;
        s.push_back({Image(128, 128, ISurface::PIXEL_BITS_32, 40 + i), (i % 10) * 120, (i / 10) * 220 + 20,
                     turned ? 15 + i * 7 : 0, turned ? 0x14000 : 0x10000, LAYER_MODE_NORMAL, 255});
    }
    return s;
}

struct Scene {
    std::shared_ptr<CSurface> screen = std::make_shared<CSurface>();
    std::shared_ptr<CSurfaceManager> surfaces = std::make_shared<CSurfaceManager>(nullptr, nullptr);
    std::unique_ptr<CLayerSystem> layers;

    Scene() {
        (void)screen->Init(kWidth, kHeight, ISurface::PIXEL_BITS_32, 0);
        auto target = std::make_shared<CSurfaceRenderTarget>(screen);
        layers = std::make_unique<CLayerSystem>(std::make_shared<CLayerFactory>(target), *surfaces,
                                                std::make_shared<CSurfaceFactory>());
        int n = 0;
        for (const Sprite& s : SceneSprites()) {
            auto layer = std::make_shared<CLayer>(target);
            layer->SetSurface(s.image);
            layer->SetAnchorX(s.image->GetWidth() / 2);
            layer->SetAnchorY(s.image->GetHeight() / 2);
            layer->SetLeft(s.left);
            layer->SetTop(s.top);
            layer->SetRotate(s.rotate);
            layer->SetXScale(s.scale);
            layer->SetYScale(s.scale);
            layer->SetLayerMode(s.mode);
            layer->SetAlpha(s.alpha);
            char id[16];
            std::snprintf(id, sizeof id, "%03d", n++); // names in drawing order
            (void)layers->GetRoot().SetChild(id, std::make_shared<CVelmoraLayer>(nullptr, layer));
        }
        layers->EndTransition();
    }
};

// Every layer blended every frame; rotated sprites come from their cached transforms.
void BM_ComposeFrame(benchmark::State& state) {
    Scene scene;
    CMatrix2D screen;
    scene.layers->DrawCommitted(screen);
    for (auto _ : state) {
        scene.layers->DrawCommitted(screen);
        benchmark::DoNotOptimize(scene.screen->GetLine(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMillisecond);

// The ten rotated sprites turn every frame (all to the same angle, one degree more each frame), so
// their transforms are resampled each time.
void BM_ComposeFrameTurning(benchmark::State& state) {
    Scene scene;
    CMatrix2D screen;
    std::vector<std::shared_ptr<IDisplayObject>> turning;
    for (int i = kFirstTurned; i < kFirstTurned + 10; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%03d", i);
        turning.push_back(scene.layers->GetRoot().FindChild(id));
    }
    int angle = 0;
    for (auto _ : state) {
        ++angle;
        for (auto& layer : turning) {
            auto* node = dynamic_cast<CProgressiveDisplayObjectSet*>(layer.get());
            node->GetCommittedContent()->SetRotate(angle);
        }
        scene.layers->DrawCommitted(screen);
        benchmark::DoNotOptimize(scene.screen->GetLine(0));
    }
}
BENCHMARK(BM_ComposeFrameTurning)->Unit(benchmark::kMillisecond);

// Nothing changed since the last frame: the composer asks and keeps the previous picture.
void BM_StaticFrame(benchmark::State& state) {
    Scene scene;
    CMatrix2D screen;
    scene.layers->DrawCommitted(screen);
    for (auto _ : state) {
        if (scene.layers->IsSceneChanged(screen)) scene.layers->DrawCommitted(screen);
        benchmark::DoNotOptimize(scene.screen->GetLine(0));
    }
}
BENCHMARK(BM_StaticFrame);

// A full-screen layer whose alpha tweens, drawn over the screen each frame: arg 0 an opaque picture,
// arg 1 one with alpha. The screen is not cleared between frames, as in pixman's case below.
void BM_AlphaTween(benchmark::State& state) {
    const bool withAlpha = state.range(0) != 0;
    auto screen = Image(kWidth, kHeight, ISurface::PIXEL_BITS_24, 3);
    auto target = std::make_shared<CSurfaceRenderTarget>(screen);
    auto layer = std::make_shared<CLayer>(target);
    layer->SetSurface(Image(kWidth, kHeight, withAlpha ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24, 4));
    CMatrix2D m;
    int alpha = 0;
    for (auto _ : state) {
        alpha = alpha % 253 + 1; // 1 … 253: never the full-alpha copy
        layer->SetAlpha(alpha);
        layer->Draw(m, 255.0f);
        benchmark::DoNotOptimize(screen->GetLine(0));
    }
}
BENCHMARK(BM_AlphaTween)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

#ifdef VELMORA_HAVE_PIXMAN
// pixman's OVER of the same picture (premultiplied when it has alpha) through a solid mask of the
// tweened alpha, the same size.
void BM_AlphaTweenPixman(benchmark::State& state) {
    const bool withAlpha = state.range(0) != 0;
    std::vector<uint32_t> screenPixels(static_cast<size_t>(kWidth) * kHeight), picture(screenPixels.size());
    auto source = Image(kWidth, kHeight, withAlpha ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24, 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = source->GetLine(y) + x * 4;
            const uint32_t a = withAlpha ? p[3] : 255;
            picture[static_cast<size_t>(y) * kWidth + x] =
                (a << 24) | ((p[2] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[0] * a / 255);
            screenPixels[static_cast<size_t>(y) * kWidth + x] = static_cast<uint32_t>(x * 7 + y * 3);
        }
    pixman_image_t* screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screenPixels.data(), kWidth * 4);
    pixman_image_t* src = pixman_image_create_bits(withAlpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, kWidth, kHeight,
                                                   picture.data(), kWidth * 4);
    int alpha = 0;
    for (auto _ : state) {
        alpha = alpha % 253 + 1;
        pixman_color_t colour = {0, 0, 0, static_cast<uint16_t>(alpha * 257)};
        pixman_image_t* mask = pixman_image_create_solid_fill(&colour);
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, screen, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        pixman_image_unref(mask);
        benchmark::DoNotOptimize(screenPixels.data());
    }
    pixman_image_unref(src);
    pixman_image_unref(screen);
}
BENCHMARK(BM_AlphaTweenPixman)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same composition through pixman (premultiplied formats, bilinear for the turned sprites), with
// the same work: each turned sprite is composited over exactly the rectangle the layer draws (the
// box around the centres of its transformed corner pixels), and with arg 1 the sprites turn every
// frame to the same angles as in BM_ComposeFrameTurning.
void BM_PixmanYardstick(benchmark::State& state) {
    const bool turning = state.range(0) != 0;
    std::vector<Sprite> sprites = SceneSprites();
    std::vector<std::vector<uint32_t>> pixels;
    std::vector<pixman_image_t*> images;
    for (const Sprite& s : sprites) {
        const int w = s.image->GetWidth(), h = s.image->GetHeight();
        std::vector<uint32_t> buffer(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = s.image->GetLine(y) + x * 4;
                uint32_t a = s.image->GetPixelBits() == ISurface::PIXEL_BITS_32 ? p[3] : 255;
                buffer[static_cast<size_t>(y) * w + x] =
                    (a << 24) | ((p[2] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[0] * a / 255);
            }
        pixels.push_back(std::move(buffer));
        images.push_back(pixman_image_create_bits(s.image->GetPixelBits() == ISurface::PIXEL_BITS_32 ? PIXMAN_a8r8g8b8
                                                                                                    : PIXMAN_x8r8g8b8,
                                                  w, h, pixels.back().data(), w * 4));
    }
    std::vector<uint32_t> screenPixels(static_cast<size_t>(kWidth) * kHeight);
    pixman_image_t* screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screenPixels.data(), kWidth * 4);
    std::vector<pixman_image_t*> masks;
    for (const Sprite& s : sprites) {
        if (s.alpha == 255) {
            masks.push_back(nullptr);
            continue;
        }
        pixman_color_t colour = {0, 0, 0, static_cast<uint16_t>(s.alpha * 257)};
        masks.push_back(pixman_image_create_solid_fill(&colour));
    }
    struct Box {
        int x0, y0, x1, y1;
    };
    std::vector<Box> boxes(sprites.size());
    // The turn and scale about the sprite's centre (destination to source) and the rectangle drawn.
    auto place = [&](size_t i, int degrees) {
        const Sprite& s = sprites[i];
        const double r = degrees * 3.14159265358979 / 180, k = s.scale / 65536.0;
        const double cx = s.image->GetWidth() / 2.0, cy = s.image->GetHeight() / 2.0;
        pixman_transform_t t;
        pixman_transform_init_identity(&t);
        pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-cx), pixman_double_to_fixed(-cy));
        pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(-r)), pixman_double_to_fixed(std::sin(-r)));
        pixman_transform_scale(&t, nullptr, pixman_double_to_fixed(1 / k), pixman_double_to_fixed(1 / k));
        pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(cx), pixman_double_to_fixed(cy));
        pixman_image_set_transform(images[i], &t);
        pixman_image_set_filter(images[i], PIXMAN_FILTER_BILINEAR, nullptr, 0);
        const double c = std::fabs(std::cos(r)), sn = std::fabs(std::sin(r));
        const double ex = k * ((cx - 0.5) * c + (cy - 0.5) * sn), ey = k * ((cx - 0.5) * sn + (cy - 0.5) * c);
        const double mx = s.left + cx, my = s.top + cy;
        boxes[i] = Box{static_cast<int>(std::ceil(mx - ex - 0.5)), static_cast<int>(std::ceil(my - ey - 0.5)),
                       static_cast<int>(std::floor(mx + ex - 0.5)) + 1, static_cast<int>(std::floor(my + ey - 0.5)) + 1};
    };
    for (size_t i = 0; i < sprites.size(); ++i) {
        const Sprite& s = sprites[i];
        boxes[i] = Box{s.left, s.top, s.left + s.image->GetWidth(), s.top + s.image->GetHeight()};
        if (s.rotate != 0) place(i, s.rotate);
    }
    const pixman_op_t ops[] = {PIXMAN_OP_OVER, PIXMAN_OP_ADD, PIXMAN_OP_MULTIPLY, PIXMAN_OP_OVER, PIXMAN_OP_SCREEN};
    int angle = 0;
    for (auto _ : state) {
        ++angle;
        for (size_t i = 0; i < sprites.size(); ++i) {
            const Sprite& s = sprites[i];
            if (turning && s.rotate != 0) place(i, angle);
            const Box& b = boxes[i];
            pixman_image_composite32(i == 0 ? PIXMAN_OP_SRC : ops[s.mode], images[i], masks[i], screen, b.x0 - s.left,
                                     b.y0 - s.top, 0, 0, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
        }
        benchmark::DoNotOptimize(screenPixels.data());
    }
    for (pixman_image_t* image : images) pixman_image_unref(image);
    for (pixman_image_t* mask : masks)
        if (mask) pixman_image_unref(mask);
    pixman_image_unref(screen);
}
BENCHMARK(BM_PixmanYardstick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
