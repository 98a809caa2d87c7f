// A full-screen image drawn through each renderer, the way the screen background and the transition
// snapshot are drawn every frame. Run by hand from a release build:
//   build/<dir>/bench/bench_renderer --benchmark_min_time=1
// The OpenGL cases use SDL's offscreen driver (EGL, no X server) and are skipped without it; they
// wait for the GPU (glFinish) so the time is the drawing, not the queueing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "GRAPHICS/CFrameComposer.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/GL/CGlRenderer.h"
#include "GRAPHICS/GL/GlFunctions.h"
#include "GRAPHICS/SOFT/CSoftRenderer.h"
#include "PLATFORM/Platform.h"

using namespace velmora;

namespace {

std::shared_ptr<ISurface> Image(ISurfaceFactory& f, int w, int h, ISurface::PIXEL_BITS bits) {
    auto s = f.Create();
    if (s->Init(w, h, bits, 0)) return nullptr;
    for (int y = 0; y < h; ++y) {
        uint8_t* line = s->GetLine(y);
        for (int x = 0; x < w; ++x) {
            uint32_t v = static_cast<uint32_t>((x * 7 + y * 3) & 0xff) << 24 |
                         static_cast<uint32_t>(x ^ y) * 0x010203u;
            std::memcpy(line + x * 4, &v, 4);
        }
    }
    s->OnDecoded();
    return s;
}

struct Case {
    ISurface::PIXEL_BITS bits;
    double scale;
};
const Case kCases[] = {
    {ISurface::PIXEL_BITS_24, 1}, {ISurface::PIXEL_BITS_32, 1}, {ISurface::PIXEL_BITS_24, 1.2}};

void Draw(benchmark::State& state, IGraphicRenderer& r, ISurface& image, const Case& c,
          void (*wait)(IGraphicRenderer&)) {
    CDrawCommand cmd;
    cmd.surface = &image;
    cmd.matrix = CDrawMatrix::Scaling(c.scale, c.scale);
    cmd.matrix.tx = c.scale == 1 ? 0 : 160;
    for (auto _ : state) {
        r.DrawSurface(cmd);
        if (wait) wait(r);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(800 * 600));
}

void Soft(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    CSoftRenderer r;
    if (r.InitSize(c.scale == 1 ? 800 : 1280, c.scale == 1 ? 600 : 720))
        return state.SkipWithError("no frame buffer");
    CSurfaceFactory f;
    auto image = Image(f, 800, 600, c.bits);
    Draw(state, r, *image, c, nullptr);
}

void Gl(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    Platform::SetHeadless(true);
    std::string why;
    Platform::WindowId w =
        Platform::OpenWindow("bench", 0, 0, c.scale == 1 ? 800 : 1280, c.scale == 1 ? 600 : 720,
                             Platform::kWindowOpenGL | Platform::kWindowHidden, &why);
    auto r = std::make_shared<CGlRenderer>();
    r->SetVSync(false);
    if (!w || r->Init(w)) return state.SkipWithError(("no OpenGL: " + why + r->GetLastError()).c_str());
    {
        CGlSurfaceFactory f(r);
        auto image = Image(f, 800, 600, c.bits);
        Draw(state, *r, *image, c,
             [](IGraphicRenderer& g) { static_cast<CGlRenderer&>(g).GetFunctions().Finish(); });
    }
    r.reset();
    Platform::CloseWindow(w);
}

// The yardstick of case 0: a memcpy of the same rows (800 pixels of 4 bytes, 600 of them).
void Memcpy(benchmark::State& state) {
    CSurfaceFactory f;
    auto from = Image(f, 800, 600, ISurface::PIXEL_BITS_24), to = Image(f, 800, 600, ISurface::PIXEL_BITS_24);
    for (auto _ : state) {
        for (int y = 0; y < 600; ++y) std::memcpy(to->GetLine(y), from->GetLine(y), 800 * 4);
        benchmark::DoNotOptimize(to->GetLine(0));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(800 * 600));
}

} // namespace

BENCHMARK(Memcpy)->Unit(benchmark::kMicrosecond);
// 0: opaque 800×600, 1: with alpha, 2: opaque scaled into 1280×720.
BENCHMARK(Soft)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Gl)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime(); // the GPU (llvmpipe) works on its own threads
BENCHMARK_MAIN();
