// Parser throughput on a generated 20 MB Shift_JIS scenario: about 70 % Japanese text lines, the
// rest tags with three parameters, labels and comments.
//   bench_parser
//
// The parsed script keeps its blocks compact (see CScript): under twice the source in heap memory.
// "Parse" lets the allocator hand freed memory back to the kernel after every round, so each round
// also pays for faulting the script's fresh pages, which is slow on some virtual machines. "ParseWarmHeap" keeps the heap
// between rounds and so measures the scanner and the block building alone, as in an engine that
// has run for a while.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "SCRIPT/CVelmoraParser.h"

namespace {

std::string MakeScenario(size_t size) {
    uint32_t seed = 2024;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    std::string out;
    out.reserve(size + 256);
    int label = 0;
    while (out.size() < size) {
        uint32_t kind = next() % 100;
        if (kind < 70) {
            // 15 to 40 double-byte characters: hiragana, katakana (some with trail bytes '[' and
            // '\\'), a few kanji, then a click wait.
            int n = 15 + static_cast<int>(next() % 26);
            for (int i = 0; i < n; ++i) {
                uint32_t r = next() % 10;
                if (r < 6) {
                    out += '\x82';
                    out += static_cast<char>(0x9F + next() % 83);
                } else if (r < 9) {
                    out += '\x83';
                    out += static_cast<char>(0x40 + next() % 0x3F);
                } else {
                    out += static_cast<char>(0x88 + next() % 8);
                    out += static_cast<char>(0x9F + next() % 90);
                }
            }
            if (next() % 3 == 0) out += "[r]";
            out += "@\r\n";
        } else if (kind < 92) {
            out += "[lyc id=\"bg.chara";
            out += std::to_string(next() % 10);
            out += "\" file=image/ch";
            out += std::to_string(next() % 1000);
            out += ".png layer=";
            out += std::to_string(next() % 20);
            out += "]\r\n";
        } else if (kind < 96) {
            out += "*label";
            out += std::to_string(label++);
            out += "\r\n";
        } else {
            out += "; \x83\x52\x83\x81\x83\x93\x83\x67 comment line\r\n";
        }
    }
    return out;
}

const std::string& Scenario() {
    static const std::string scenario = MakeScenario(20u << 20);
    return scenario;
}

velmora::CScript ParseOnce(const std::string& source) {
    velmora::CVelmoraParser parser;
    parser.Init(source, velmora::CHARSET_SJIS);
    parser.Parse();
    return parser.TakeScript();
}

void RunRounds(benchmark::State& state) {
    const std::string& scenario = Scenario();
    size_t blocks = 0;
    for (auto _ : state) {
        velmora::CScript script = ParseOnce(scenario);
        blocks = script.size();
        benchmark::DoNotOptimize(&script);
        // The cache keeps the blocks for the life of the engine: freeing them is not load time.
        state.PauseTiming();
        script = velmora::CScript();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(scenario.size()));
    state.counters["blocks"] = static_cast<double>(blocks);
}

void Parse(benchmark::State& state) {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_MMAP_MAX, 65536);
#endif
    RunRounds(state);
}
BENCHMARK(Parse)->Unit(benchmark::kMillisecond);

void ParseWarmHeap(benchmark::State& state) {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_MAX, 0); // large blocks from the heap too, so that they are kept
#endif
    { velmora::CScript warmUp = ParseOnce(Scenario()); }
    RunRounds(state);
}
BENCHMARK(ParseWarmHeap)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
