// A full page of 400 glyphs drawn at the game's size and at twice it (a window twice the game's
// size, where text is rasterised at the output scale instead of stretched): laid out, rasterised and
// drawn with a cold glyph cache, and the page turn that follows with a warm one. The 2x figures
// should stay within 2.5 times the 1x ones. Arguments: the scale, and whether text is sharp (1) or
// the game-size glyphs are stretched as before (0), which shows what the output's pixels cost alone.
//   build/release/bench/bench_sharp_text --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <string>

#include "GRAPHICS/CMatrix2D.h"
#include "GRAPHICS/CScreenFit.h"
#include "SCRIPT/CharsetKind.h"
#include "TEXT/CFontRenderer.h"
#include "TEXT/CTextRenderer.h"
#include "TextBench.h"

using namespace velmora;
using velmora::bench::Kanji;

namespace {

constexpr int kWidth = 1280, kHeight = 720; // a 720p game

struct Rig : bench::TextRigBase {
    Rig(int scale, bool sharp) : scale(scale), sharp(sharp) {
        if (screen->Init(kWidth * scale, kHeight * scale, ISurface::PIXEL_BITS_32, 0)) std::abort();
    }
    std::shared_ptr<CTextRenderer> Layer() {
        auto text = std::make_shared<CTextRenderer>(CreateFontRenderer(files, loaders, surfaces), layers);
        text->SetEncoding(CHARSET_UTF8);
        CTextProperty& p = text->GetProperty();
        p.face = p.rubyFace = "ＭＳ ゴシック";
        p.size = 28;
        p.width = 28 * 40;
        p.height = kHeight;
        p.style = CTextProperty::STYLE_SHADOW;
        return text;
    }
    // Lays the page out and draws it as a frame at the rig's scale does.
    void Page(CTextRenderer& text, const std::string& page) {
        if (text.AddText(page) != 400) std::abort();
        CMatrix2D m;
        m.Scale(static_cast<float>(scale), static_cast<float>(scale));
        CScreenFit::SetDrawingScale(sharp ? scale : 1);
        text.Draw(m, 255.0f);
        CScreenFit::SetDrawingScale(1);
    }
    int scale;
    bool sharp;
};

void ColdPage(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)), state.range(1) != 0);
    const std::string page = Kanji(400);
    rig.Page(*rig.Layer(), page); // fontconfig's start-up stays out of the rounds
    for (auto _ : state) {
        state.PauseTiming();
        CFontRenderer::ResetGlyphCache();
        state.ResumeTiming();
        auto text = rig.Layer();
        rig.Page(*text, page);
        benchmark::DoNotOptimize(text->GetTextHeight());
    }
    state.counters["glyphs"] = static_cast<double>(CFontRenderer::GetGlyphCacheCount());
}
BENCHMARK(ColdPage)->Args({1, 1})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMillisecond);

// The next page: the layer cleared and filled again, its glyphs (at both sizes) cache hits.
void WarmPage(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)), state.range(1) != 0);
    const std::string page = Kanji(400);
    auto text = rig.Layer();
    rig.Page(*text, page);
    for (auto _ : state) {
        text->Clear();
        rig.Page(*text, page);
        benchmark::DoNotOptimize(text->GetTextHeight());
    }
}
BENCHMARK(WarmPage)->Args({1, 1})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
