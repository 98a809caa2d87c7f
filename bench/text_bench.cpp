// A page of text as a player sees it: 400 distinct kanji at 28 px with outline and shadow, from the
// system font named the Windows way, laid out and rasterised with a cold glyph cache and again with
// a warm one; an English page turn with and without the Latin face; and what 3000 distinct glyphs at
// two sizes cost in glyph pages.
//   build/release/bench/bench_text --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// "ColdPage" starts each round with an empty glyph cache and a new message layer (its font is
// opened inside the round); a page laid out before the rounds, which in the first repetition also
// pays fontconfig's start-up, is reported as "first_page_ms" (wall time). "WarmPage" is the page turn that follows: the same layer
// cleared and filled again, every glyph a cache hit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "FILE/CFile.h"
#include "TextBench.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CharsetKind.h"
#include "TEXT/CFontRenderer.h"
#include "TEXT/CTextRenderer.h"

using namespace velmora;
using velmora::bench::Kanji;

namespace {

const char kGothic[] = "ＭＳ ゴシック";

struct Rig : bench::TextRigBase {
    std::shared_ptr<CTextRenderer> Layer() {
        auto text = std::make_shared<CTextRenderer>(CreateFontRenderer(files, loaders, surfaces), layers);
        text->SetEncoding(CHARSET_UTF8);
        CTextProperty& p = text->GetProperty();
        p.face = p.rubyFace = kGothic;
        p.size = 28;
        p.width = 28 * 20;
        p.height = 2000;
        p.style = CTextProperty::STYLE_SHADOW | CTextProperty::STYLE_OUTLINE;
        p.outlineColor = 0x202020;
        return text;
    }
};

void Fill(CTextRenderer& text, const std::string& page) {
    if (text.AddText(page) != 400) std::abort();
    text.Layout();
}

void ColdPage(benchmark::State& state) {
    Rig rig;
    const std::string page = Kanji(400);
    CFontRenderer::ResetGlyphCache();
    const auto start = std::chrono::steady_clock::now();
    Fill(*rig.Layer(), page); // the first repetition also starts fontconfig
    const double first = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) {
        state.PauseTiming();
        CFontRenderer::ResetGlyphCache();
        state.ResumeTiming();
        auto text = rig.Layer();
        Fill(*text, page);
        benchmark::DoNotOptimize(text->GetTextHeight());
    }
    state.counters["first_page_ms"] = first;
    state.counters["glyphs"] = static_cast<double>(CFontRenderer::GetGlyphCacheCount());
}
BENCHMARK(ColdPage)->Unit(benchmark::kMillisecond);

void WarmPage(benchmark::State& state) {
    Rig rig;
    const std::string page = Kanji(400);
    auto text = rig.Layer();
    Fill(*text, page);
    for (auto _ : state) {
        text->Clear();
        Fill(*text, page);
        benchmark::DoNotOptimize(text->GetTextHeight());
    }
}
BENCHMARK(WarmPage)->Unit(benchmark::kMicrosecond);

// The page turn of an English page in the default face (the rig's): the runs are read for Latin
// text and set in the proportional Latin face (arg 1), or all in the Japanese face (arg 0).
void WarmEnglishPage(benchmark::State& state) {
    Rig rig;
    std::string page;
    while (page.size() < 400)
        page += "When a page is full, the window waits for a click and turns to a fresh one. ";
    auto text = rig.Layer();
    text->SetLatinFallback(state.range(0) != 0);
    auto fill = [&] {
        if (text->AddText(page) <= 0) std::abort();
        text->Layout();
    };
    fill();
    for (auto _ : state) {
        text->Clear();
        fill();
        benchmark::DoNotOptimize(text->GetTextHeight());
    }
}
BENCHMARK(WarmEnglishPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

long ResidentKiB() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

// 3000 distinct glyphs at the message size and at the ruby size of the same layer (24 and 12 px),
// as a long game accumulates them; the figure is what the cache reports (pages + entries) and
// what the process grew by.
void ThreeThousandGlyphsAtTwoSizes(benchmark::State& state) {
    Rig rig;
    const std::string glyphs = Kanji(2965);
    for (auto _ : state) {
        CFontRenderer::ResetGlyphCache();
        auto fonts = CreateFontRenderer(rig.files, rig.loaders, rig.surfaces);
        fonts->SetEncoding(CHARSET_UTF8);
        const long before = ResidentKiB();
        for (int size : {24, 12}) {
            if (fonts->SetFont(kGothic, 128, size, false, false, false, false)) std::abort();
            const char* p = glyphs.data();
            const char* end = p + glyphs.size();
            int made = 0;
            while (p < end) {
                const size_t n = CharLength(CHARSET_UTF8, p, end);
                made += !fonts->RenderGlyph(fonts->CharCode(p, n), 0xFFFFFF, 0, 0).IsEmpty();
                p += n;
            }
            for (char c = '!'; c <= 'C'; ++c) made += !fonts->RenderGlyph(static_cast<uint8_t>(c), 0xFFFFFF, 0, 0).IsEmpty();
            if (made != 3000) std::abort();
        }
        state.counters["cache_MiB"] = static_cast<double>(CFontRenderer::GetGlyphCacheMemory()) / (1 << 20);
        state.counters["rss_growth_MiB"] = static_cast<double>(ResidentKiB() - before) / 1024;
        state.counters["glyphs"] = static_cast<double>(CFontRenderer::GetGlyphCacheCount());
    }
}
BENCHMARK(ThreeThousandGlyphsAtTwoSizes)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
