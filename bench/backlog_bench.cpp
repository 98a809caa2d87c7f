// The backlog as a player uses it: 100 stored pages of 400 distinct kanji (four lines of 100, a voice
// tag on each page) at 28 px with outline and shadow, shown over a 1280 x 720 background picture by
// the software renderer (the renderer of a machine without a GPU, and of headless runs): each frame
// its layers queue their blits and the renderer recomposes only where they changed.
//   build/release/bench/bench_backlog --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// "OpenBacklog": the newest page replayed into the cleared backlog layer with its "in" tweens and the
// first frame drawn - what stands between the wheel notch and the first page on screen. "/warm": the
// page's glyphs are in the cache (it was just read); "/cold": the glyph cache starts empty.
// "TurnPage": one page back, the old page handed to 300 ms "out" tweens and the new one to 300 ms
// "in" tweens, with every frame of the turn (18 at 60 fps) ticked and drawn; the counter core_pct is
// the CPU time that takes (this thread's clock, so that other work on a busy machine is not counted)
// as a share of the 300 ms the turn lasts on screen.
// "TurnPageReplayOnly": the same turn without drawing, the backlog's own share of it.
// "StoredPages": the heap that 101 stored pages hold (counter stored_kib).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <cstdio>
#include <memory>
#include <string>

#include "FILE/CFile.h"
#include "TextBench.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/CTweenRegistry.h"
#include "GRAPHICS/SOFT/CSoftLayerTarget.h"
#include "GRAPHICS/SOFT/CSoftRenderer.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CharsetKind.h"
#include "TEXT/CBackLog.h"
#include "TEXT/CFontRenderer.h"
#include "TEXT/CLinkableTextRenderer.h"

using namespace velmora;
using velmora::bench::Kanji;

namespace {

const char kGothic[] = "ＭＳ ゴシック";
const int kTurnMs = 300;

CScriptBlock Tag(const char* command) {
    return CScriptBlock(ScriptBlockType::Tag, 1, command);
}

// A page as the tag log records it: a voiced line of four text runs of 100 characters.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

CBackLog::CPage MakePage(int n) {
    CBackLog::CPage page;
    CScriptBlock voice = Tag("voice");
    voice.parameters["file"] = "voice" + std::to_string(n) + ".ogg";
    page.push_back(voice);
    for (int line = 0; line < 4; ++line) {
        if (line > 0) page.push_back(Tag("rt"));
        page.emplace_back(ScriptBlockType::Text, 1, Kanji(100, (n * 4 + line) * 100 % 2800));
    }
    page.push_back(Tag("/voice"));
    return page;
}

CTextProperty Property() {
    CTextProperty p;
    p.face = p.rubyFace = kGothic;
    p.size = 28;
    p.left = 40;
    p.top = 40;
    p.width = 28 * 40;
    p.height = 640;
    p.style = CTextProperty::STYLE_SHADOW | CTextProperty::STYLE_OUTLINE;
    p.outlineColor = 0x202020;
    return p;
}

CTextRenderer::CTweenList Fade(int diff, bool vanish) {
    CTextRenderer::CTweenInfo info;
    info.param = CTextRenderer::CTweenInfo::PARAM_ALPHA;
    info.wholeText = true;
    info.diff = diff;
    info.msec = kTurnMs;
    info.vanish = vanish;
    return {info};
}

// An opaque picture with detail in every channel, as a game's background is.
std::shared_ptr<ISurface> Background() {
    auto picture = std::make_shared<CSurface>();
    if (picture->Init(1280, 720, ISurface::PIXEL_BITS_24, 0)) std::abort();
    for (int y = 0; y < 720; ++y) {
        uint8_t* p = picture->GetLine(y);
        for (int x = 0; x < 1280; ++x, p += 4) {
            p[0] = static_cast<uint8_t>(x * 7 + y);
            p[1] = static_cast<uint8_t>(x + y * 3);
            p[2] = static_cast<uint8_t>((x ^ y) * 5);
            p[3] = 255;
        }
    }
    return picture;
}

struct Rig : bench::TextRigBase {
    std::shared_ptr<CSoftRenderer> renderer = std::make_shared<CSoftRenderer>();
    std::shared_ptr<CLayerFactory> screenLayers =
        std::make_shared<CLayerFactory>(std::make_shared<CSoftLayerTarget>(renderer));
    std::shared_ptr<ILayer> background = screenLayers->Create();
    CBackLog log;
    std::shared_ptr<CLinkableTextRenderer> layer;
    CTextProperty base = Property();
    uint32_t now = 1000;

    Rig() {
        if (renderer->InitSize(1280, 720)) std::abort();
        background->SetSurface(Background());
        for (int i = 0; i < 100; ++i)
            log.AddPage({base}, MakePage(i), true, std::string());
        layer = std::make_shared<CLinkableTextRenderer>(CreateFontRenderer(files, loaders, surfaces),
                                                        screenLayers);
        layer->SetEncoding(CHARSET_UTF8);
        layer->SetProperty(base);
    }
    void Frame() {
        now += 17;
        CTweenRegistry::GetInstance().UpdateAll(now);
        CMatrix2D m;
        renderer->RenderStart();
        background->Draw(m, 255.0f);
        layer->Draw(m, 255.0f);
        renderer->RenderEnd();
    }
    void Show(size_t index, const CTextRenderer::CTweenList& out, const CTextRenderer::CTweenList& in) {
        layer->FinishTextTweens();
        layer->Clear(out);
        log.Replay(index, *layer, base, [](const CScriptBlock&) {});
        layer->ApplyTextTweens(in, true);
    }
};

void OpenBacklog(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    Rig rig;
    const size_t newest = rig.log.PageCount() - 1;
    rig.Show(newest, {}, {});
    rig.Frame(); // the page as it was read: its glyphs are cached
    for (auto _ : state) {
        state.PauseTiming();
        rig.layer->FinishTextTweens();
        rig.layer->Clear();
        if (cold) CFontRenderer::ResetGlyphCache();
        state.ResumeTiming();
        rig.Show(newest, {}, Fade(-255, false));
        rig.Frame();
    }
    CTweenRegistry::GetInstance().Clear();
}
BENCHMARK(OpenBacklog)->Arg(0)->Arg(1)->ArgNames({"cold"})->Unit(benchmark::kMillisecond);

void TurnPage(benchmark::State& state) {
    Rig rig;
    size_t index = rig.log.PageCount() - 1;
    rig.Show(index, {}, {});
    for (size_t i = 0; i < rig.log.PageCount(); ++i) { // every page read once: the glyphs a player has seen
        rig.Show(i, {}, {});
        rig.Frame();
    }
    double turns = 0;
    const double start = ThreadCpuMs();
    for (auto _ : state) {
        index = index == 0 ? rig.log.PageCount() - 1 : index - 1;
        rig.Show(index, Fade(-255, true), Fade(-255, false));
        for (int t = 0; t < kTurnMs; t += 17)
            rig.Frame();
        ++turns;
    }
    const double ms = ThreadCpuMs() - start;
    state.counters["core_pct"] = turns > 0 ? 100.0 * ms / turns / kTurnMs : 0.0;
    CTweenRegistry::GetInstance().Clear();
}
BENCHMARK(TurnPage)->Unit(benchmark::kMillisecond);

// The backlog's own part of a turn: the old page handed to its tweens and the new one replayed and
// given its tweens, without drawing (what a turn costs beyond drawing text that moves).
void TurnPageReplayOnly(benchmark::State& state) {
    Rig rig;
    size_t index = rig.log.PageCount() - 1;
    for (size_t i = 0; i < rig.log.PageCount(); ++i) {
        rig.Show(i, {}, {});
        rig.Frame();
    }
    for (auto _ : state) {
        index = index == 0 ? rig.log.PageCount() - 1 : index - 1;
        rig.Show(index, Fade(-255, true), Fade(-255, false));
        rig.layer->Layout();
    }
    CTweenRegistry::GetInstance().Clear();
}
BENCHMARK(TurnPageReplayOnly)->Unit(benchmark::kMillisecond);

void StoredPages(benchmark::State& state) {
    std::vector<CBackLog::CPage> pages;
    for (int i = 0; i < 101; ++i)
        pages.push_back(MakePage(i));
    double kib = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        auto log = std::make_unique<CBackLog>();
        for (const auto& page : pages)
            log->AddPage({Property()}, page, true, std::string());
        kib = static_cast<double>(mallinfo2().uordblks - before) / 1024.0;
        benchmark::DoNotOptimize(log->PageCount());
    }
    state.counters["stored_kib"] = kib;
}
BENCHMARK(StoredPages)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
