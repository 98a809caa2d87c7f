// Archive costs the engine pays at run time: mounting a large index, opening entries by name, and
// probing the 1000 volume names of a main archive that has none.
//
//   build/<release>/bench/bench_archive
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FILE/CPackFile.h"
#include "PLATFORM/Platform.h"
#include "SAVE/CSerializer.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

std::string LE32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// A pf2 archive of `count` entries named like game files, each `size` bytes.
void WritePf2(const std::string& path, int count, uint32_t size) {
    std::vector<std::string> names;
    char buf[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "bg\\scene%03d\\image%06d.png", i % 500, i);
        names.push_back(buf);
    }
    auto index = [&](uint32_t dataStart) {
        CSerializer s;
        s.WriteInt(count);
        for (int i = 0; i < count; ++i) {
            s.WriteString(names[i]);
            s.WriteInt(static_cast<int32_t>(dataStart + i * size));
            s.WriteInt(static_cast<int32_t>(size));
        }
        const CMemoryInfo& m = s.Finish();
        return std::string(reinterpret_cast<const char*>(m.GetData()), m.GetSize());
    };
    const std::string probe = index(0);
    const std::string real = index(static_cast<uint32_t>(7 + probe.size()));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const std::string head = "pf2" + LE32(static_cast<uint32_t>(real.size())) + real;
    std::fwrite(head.data(), 1, head.size(), f);
    std::string data(size, 'x');
    for (int i = 0; i < count; ++i)
        std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

struct BenchFolder {
    BenchFolder() {
        path =
            (fs::temp_directory_path() / ("velmora-archive-bench-" + std::to_string(std::random_device()())))
                .string();
        fs::create_directories(path);
        previous = Platform::GetCurrentDirectory();
        (void)Platform::SetCurrentDirectory(path);
        WritePf2("big.pfs", 100000, 16);
        WritePf2("root.pfs", 10000, 4096);
        WritePf2("tiny.pfs", 1, 16);
        // Folder listings are trusted only once the folder has not changed for a few seconds (see
        // PlatformFiles.cpp); a game folder being played is long past that.
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    ~BenchFolder() {
        (void)Platform::SetCurrentDirectory(previous);
        fs::remove_all(path);
    }
    std::string path, previous;
};

BenchFolder& Folder() {
    static BenchFolder folder;
    return folder;
}

void BM_Mount100000Entries(benchmark::State& state) {
    Folder();
    for (auto _ : state) {
        state.PauseTiming(); // freeing the previous index is not part of mounting
        CPackFile::ClearCache();
        state.ResumeTiming();
        CPackFile pack;
        if (pack.Mount("big.pfs")) state.SkipWithError("mount failed");
        benchmark::DoNotOptimize(CPackFile::FindMounted("big.pfs"));
    }
    state.counters["entries"] = static_cast<double>(CPackFile::FindMounted("big.pfs")->size());
}
BENCHMARK(BM_Mount100000Entries)->Unit(benchmark::kMillisecond);

void BM_OpenAndRead4KiB(benchmark::State& state) {
    Folder();
    CPackFile::ClearCache();
    CPackFile::SetMainArchivePath("root.pfs");
    std::mt19937 rng(1);
    std::vector<std::string> names;
    char buf[64];
    for (int i = 0; i < 10000; ++i) {
        const int n = static_cast<int>(rng() % 10000);
        std::snprintf(buf, sizeof buf, "bg/scene%03d/image%06d.png", n % 500, n);
        names.push_back(buf);
    }
    std::vector<char> data(4096);
    {
        CVelmoraPackFile warm;
        (void)warm.Open(names[0]);
    } // the one-time mount is measured above
    for (auto _ : state) {
        for (const std::string& name : names) {
            CVelmoraPackFile f;
            if (f.Open(name) || f.Read(data.data(), data.size()) != data.size())
                state.SkipWithError("open failed");
        }
    }
    // Shown as seconds per open.
    state.counters["per_open"] =
        benchmark::Counter(static_cast<double>(state.iterations() * names.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenAndRead4KiB)->Unit(benchmark::kMillisecond);

void BM_VolumeProbeWithoutVolumes(benchmark::State& state) {
    Folder();
    for (auto _ : state) {
        CPackFile::ClearCache();
        CPackFile pack;
        if (pack.Mount("tiny.pfs")) state.SkipWithError("mount failed");
    }
}
BENCHMARK(BM_VolumeProbeWithoutVolumes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
