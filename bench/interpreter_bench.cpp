// RunBlocks over a generated one-million-block script, the way skipping runs it: conditions, loops,
// calls and returns, macros and text with no message layer. Reports blocks per second.
//
//   build/release/bench/bench_interpreter
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "APP/CDynamicVariables.h"
#include "FILE/CFile.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmora.h"

namespace {

using namespace velmora;

// One unit executes 17 blocks (if, text, else; loop; call with label, text, return; a macro the same
// way; a label, text and three do-nothing tags); 60 000 units make about a million.
void WriteGame(const std::string& dir, int units) {
    std::filesystem::create_directories(dir);
    std::ofstream main(dir + "/main.iet");
    for (int i = 0; i < units; ++i) {
        main << "[if estimate=1]\n(text one)\n[else]\n(never)\n[/if]\n"
             << "[loop estimate=0]\n(never)\n[/loop]\n"
             << "[call file=sub.iet label=s]\n"
             << "[m]\n"
             << "*l" << i << "\n(text two)\n[vibrate]\n[statusbar]\n[direction]\n";
    }
    std::ofstream sub(dir + "/sub.iet");
    sub << "*s\n(sub text)\n[return]\n";
    std::ofstream macro(dir + "/macro.iet");
    macro << "*m\n(macro text)\n[return]\n";
}

constexpr int kUnits = 60000;

void BM_RunBlocks(benchmark::State& state) {
    std::string dir = std::filesystem::temp_directory_path().string() + "/velmora-bench-interpreter";
    WriteGame(dir, kUnits);
    std::string old = Platform::GetCurrentDirectory();
    if (Platform::SetCurrentDirectory(dir)) state.SkipWithError("cannot enter the game folder");
    CDynamicVariables* config = CDynamicVariables::GetInstance();
    config->SetString("ini.Boot", "main.iet");
    config->SetString("ini.Charset", "utf-8");
    CFileFactory files;
    CVelmora engine(files);
    int64_t blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (engine.Init()) state.SkipWithError("boot failed");
        state.ResumeTiming();
        // A frame runs at most CVelmora::kFrameBlockBudget blocks: the script takes several.
        for (uint32_t frame = 0; frame < 1000 && !engine.IsExit(); ++frame) engine.Step(frame * 16);
        if (!engine.IsExit()) state.SkipWithError("the script did not run to its end");
        blocks += static_cast<int64_t>(kUnits) * 17;
    }
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
    (void)Platform::SetCurrentDirectory(old);
}
BENCHMARK(BM_RunBlocks)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
