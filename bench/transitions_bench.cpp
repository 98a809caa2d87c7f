// One frame of a 1280x720 transition on the software path: the crossfade (the snapshot drawn over
// the screen at a constant opacity) and the rule wipe (the mask recomputed from the rule image, then
// the snapshot drawn through it), beside pixman doing the same blend (OVER with a solid or an a8
// mask) when pixman is there. Also the layer events' update pass over 200 layers with handlers.
//
//   make build-release JOBS=2 && build/release/bench/bench_transitions
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CLayerPointer.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/CTransition.h"
#include "GRAPHICS/CVelmoraLayer.h"
#include "GRAPHICS/SOFT/SoftDraw.h"

#ifdef VELMORA_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace velmora;

namespace {

const int kWidth = 1280, kHeight = 720;

std::shared_ptr<CSurface> Image(ISurface::PIXEL_BITS bits, uint32_t seed) {
    auto s = std::make_shared<CSurface>();
    (void)s->Init(kWidth, kHeight, bits, 0);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = s->GetLine(y);
        const int n = bits == ISurface::PIXEL_BITS_8 ? kWidth : kWidth * 4;
        for (int x = 0; x < n; ++x)
            p[x] = static_cast<uint8_t>(x * 7 + y * 3 + seed);
        if (bits == ISurface::PIXEL_BITS_8)
            for (int x = 0; x < kWidth; ++x)
                p[x] = static_cast<uint8_t>((x / 5 + y / 3) & 0xFF);
    }
    return s;
}

struct Scene {
    std::shared_ptr<CSurface> screen = Image(ISurface::PIXEL_BITS_24, 1);
    std::shared_ptr<CSurface> snapshot = Image(ISurface::PIXEL_BITS_24, 2);
    std::shared_ptr<CSurface> rule = Image(ISurface::PIXEL_BITS_8, 3);
    std::shared_ptr<CSurface> mask = Image(ISurface::PIXEL_BITS_8, 4);
};

void BM_Crossfade(benchmark::State& state) {
    Scene s;
    CDrawCommand command;
    command.surface = s.snapshot.get();
    command.alpha = 128;
    for (auto _ : state) {
        soft::DrawSurface(*s.screen, command);
        benchmark::DoNotOptimize(s.screen->GetLine(0));
    }
}
BENCHMARK(BM_Crossfade)->Unit(benchmark::kMicrosecond);

// The mask for a threshold moving through the band each frame, then the masked blend.
void BM_RuleWipe(benchmark::State& state) {
    Scene s;
    CDrawCommand command;
    command.surface = s.snapshot.get();
    command.mask = s.mask.get();
    int threshold = -32;
    for (auto _ : state) {
        uint8_t table[256];
        CTransition::BuildMaskTable(threshold, 32, table);
        for (int y = 0; y < kHeight; ++y)
            CTransition::ApplyMaskTable(s.rule->GetLine(y), s.mask->GetLine(y), kWidth, table);
        soft::DrawSurface(*s.screen, command);
        benchmark::DoNotOptimize(s.screen->GetLine(0));
        threshold = threshold >= 287 ? -32 : threshold + 4;
    }
}
BENCHMARK(BM_RuleWipe)->Unit(benchmark::kMicrosecond);

#ifdef VELMORA_HAVE_PIXMAN
pixman_image_t* Wrap(CSurface& s, pixman_format_code_t format) {
    return pixman_image_create_bits(format, s.GetWidth(), s.GetHeight(),
                                    reinterpret_cast<uint32_t*>(s.GetLine(0)), s.GetPitch());
}

// OVER of the snapshot onto the screen through `mask` (made from the scene, given to pixman whole).
void PixmanOver(benchmark::State& state, Scene& s, pixman_image_t* mask) {
    pixman_image_t* dst = Wrap(*s.screen, PIXMAN_x8r8g8b8);
    pixman_image_t* src = Wrap(*s.snapshot, PIXMAN_x8r8g8b8);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(s.screen->GetLine(0));
    }
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

void BM_CrossfadePixman(benchmark::State& state) {
    Scene s;
    pixman_color_t half = {0, 0, 0, 0x8080};
    PixmanOver(state, s, pixman_image_create_solid_fill(&half));
}
BENCHMARK(BM_CrossfadePixman)->Unit(benchmark::kMicrosecond);

// pixman is given the finished mask (1280 a8 bytes a row need no padding): only the blend is its work.
void BM_RuleWipePixman(benchmark::State& state) {
    Scene s;
    PixmanOver(state, s, Wrap(*s.mask, PIXMAN_a8));
}
BENCHMARK(BM_RuleWipePixman)->Unit(benchmark::kMicrosecond);
#endif

// 200 layers of 64x64 spread over the screen, each with a click, an enter and a leave handler (and
// every fourth draggable), the pointer moving and clicking: the update pass of one frame.
void BM_HitTest200Layers(benchmark::State& state) {
    auto image = std::make_shared<CSurface>();
    (void)image->Init(64, 64, ISurface::PIXEL_BITS_32, 0);
    image->Fill(0x80ffffff);
    auto root = std::make_shared<CVelmoraLayer>(nullptr);
    int fired = 0;
    for (int i = 0; i < 200; ++i) {
        auto layer = std::make_shared<CLayer>(nullptr);
        layer->SetSurface(image);
        layer->SetLeft((i % 20) * 62);
        layer->SetTop((i / 20) * 70);
        layer->SetClickableThreshold(i % 2 ? 128 : 0);
        layer->SetDraggable(i % 4 == 0);
        for (int slot = 0; slot < 3; ++slot)
            layer->SetEventHandler(slot, [&fired](int) { ++fired; });
        char name[8];
        std::snprintf(name, sizeof name, "b%03d", i);
        (void)root->SetChild(name, std::make_shared<CVelmoraLayer>(nullptr, layer));
    }
    root->Commit();
    CLayerPointer& pointer = CLayerPointer::Current();
    pointer.active = true;
    int frame = 0;
    for (auto _ : state) {
        pointer.x = (frame * 37) % kWidth;
        pointer.y = (frame * 23) % kHeight;
        pointer.screenX = pointer.x + 0.5f;
        pointer.screenY = pointer.y + 0.5f;
        pointer.pressed = frame % 10 == 0;
        pointer.held = frame % 10 < 5;
        root->Update(CMatrix2D(), 255.0f);
        ++frame;
    }
    pointer.active = false;
    benchmark::DoNotOptimize(fired);
}
BENCHMARK(BM_HitTest200Layers)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
