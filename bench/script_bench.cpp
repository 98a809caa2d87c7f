// Scripts the size of a whole game: loading a generated scenario (text, tags with parameters,
// labels, macro calls and comments) through the script cache, cold, and the heap its blocks keep.
//
//   build/release/bench/bench_script [load] [-lines N] [-runs N]
//       loads an N-line scenario (default 500 000) N times (default 7) into a fresh cache each
//       time and prints the median CPU time of a load parsed to its end, of the load up to its
//       first blocks (a file is parsed as it is read), and the heap its blocks keep, against the
//       size of the file;
//   build/release/bench/bench_script generate DIR KIND LINES
//       writes a game into DIR for the whole-process runs of bench/script_game.sh: KIND is
//       `mixed` (the scenario above, waiting at its first click), `var` (LINES `[var]` tags),
//       `tags` (LINES text-free tags), `oneline` (one line of text and a click wait) or `empty`.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "FILE/CFile.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CScriptCache.h"

namespace {

using namespace velmora;

uint32_t g_seed = 2024;
uint32_t Next() {
    g_seed = g_seed * 1103515245u + 12345u;
    return g_seed >> 8;
}

// UTF-8 hiragana, katakana and a few kanji: three bytes a character, as most lines of a real game.
void AppendJapanese(std::string& out, int characters) {
    for (int i = 0; i < characters; ++i) {
        uint32_t r = Next() % 10;
        uint32_t code = r < 6 ? 0x3041 + Next() % 83 : r < 9 ? 0x30A1 + Next() % 90 : 0x4E00 + Next() % 2000;
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// One line of the mixed scenario; `line` numbers the labels.
void AppendScenarioLine(std::string& out, int line) {
    uint32_t kind = Next() % 100;
    if (kind < 55) {
        AppendJapanese(out, 12 + static_cast<int>(Next() % 20));
        out += Next() % 3 == 0 ? "[r]\n" : "@\n";
    } else if (kind < 70) {
        out += "[lyc id=bg.chara" + std::to_string(Next() % 10) + " file=image/ch" + std::to_string(Next() % 1000) +
               ".png layer=" + std::to_string(Next() % 20) + "]\n";
    } else if (kind < 78) {
        out += "[lyprop id=bg.chara" + std::to_string(Next() % 10) + " left=" + std::to_string(Next() % 800) +
               " top=" + std::to_string(Next() % 600) + " alpha=255]\n";
    } else if (kind < 84) {
        out += "[var name=t.count data=$t.count+" + std::to_string(Next() % 9 + 1) + "]\n";
    } else if (kind < 92) {
        static const char* const kNames[] = {"アリス", "ボブ", "キャロル", "デイヴ"};
        out += "[say who=\"";
        out += kNames[Next() % 4];
        out += "\" face=smile" + std::to_string(Next() % 5) + "]\n";
    } else if (kind < 96) {
        out += "*scene" + std::to_string(line) + "\n";
    } else {
        out += "; ";
        AppendJapanese(out, 6);
        out += " comment\n";
    }
}

std::string MakeScenario(int lines) {
    g_seed = 2024;
    std::string out;
    out.reserve(static_cast<size_t>(lines) * 64);
    out += "[&linetag allow=0]\n";
    for (int i = 1; i < lines; ++i)
        AppendScenarioLine(out, i);
    return out;
}

// The macro the mixed scenario calls, as a game's macro.iet would define it.
const char kMacroFile[] = "*say\n[font color=0xFFFFFF]\n[return]\n";

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Resident bytes of the process: what the heap figure's reserved but never written room is not.
size_t ResidentBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(resident) * 4096;
}

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

size_t HeapInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return !out;
}

int Load(int lines, int runs) {
    std::string dir = std::filesystem::temp_directory_path().string() + "/velmora-bench-script";
    std::filesystem::create_directories(dir);
    const std::string scenario = MakeScenario(lines);
    if (WriteFile(dir + "/main.iet", scenario)) {
        std::fprintf(stderr, "cannot write %s\n", dir.c_str());
        return 1;
    }
    std::string old = Platform::GetCurrentDirectory();
    if (Platform::SetCurrentDirectory(dir)) return 1;

    CFileFactory files;
    std::vector<double> times, firstTimes;
    size_t heap = 0, blocks = 0, resident = 0;
    long faults = 0;
    for (int r = 0; r < runs; ++r) {
        // Every round starts from a heap without the last round's blocks, as an engine does at start.
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        size_t before = HeapInUse();
        const size_t residentBefore = ResidentBytes();
        auto cache = std::make_unique<CScriptCache>(files, CHARSET_UTF8);
        std::string name = "main.iet";
        const long faults0 = MinorFaults();
        double t0 = ThreadCpuSeconds();
        if (cache->LoadScript(name)) {
            std::fprintf(stderr, "the scenario did not load\n");
            return 1;
        }
        // A file is parsed as far as it is read: the first blocks are there at once, the rest when
        // the interpreter (or, here, the block count) reaches them. The load counts the whole parse.
        const CScript* script = cache->Find(name);
        script->Has(0);
        firstTimes.push_back(ThreadCpuSeconds() - t0);
        blocks = script->size();
        times.push_back(ThreadCpuSeconds() - t0);
        faults = MinorFaults() - faults0;
        // Memory as the first load in a process finds it: freeing a large block makes the
        // allocator serve later ones differently (its mmap threshold rises).
        if (r == 0) {
            heap = HeapInUse() - before;
            resident = ResidentBytes() - residentBefore;
        }
    }
    (void)Platform::SetCurrentDirectory(old);
    std::filesystem::remove_all(dir);

    std::sort(times.begin(), times.end());
    std::sort(firstTimes.begin(), firstTimes.end());
    const double median = times[times.size() / 2];
    std::printf("load: %d lines, %.1f MB, %zu blocks: median %.1f ms CPU of %d runs (min %.1f, max %.1f), "
                "%.0f ns a line; %ld page faults\n",
                lines, static_cast<double>(scenario.size()) / 1e6, blocks, median * 1e3, runs, times.front() * 1e3,
                times.back() * 1e3, median * 1e9 / lines, faults);
    std::printf("first blocks: the interpreter can start after %.2f ms CPU (median; file read, charset check)\n",
                firstTimes[firstTimes.size() / 2] * 1e3);
    std::printf("memory: the blocks keep %.1f MB of heap = %.2fx the script (%.0f bytes a line), "
                "%.1f MB of it resident = %.2fx\n",
                static_cast<double>(heap) / 1e6, static_cast<double>(heap) / static_cast<double>(scenario.size()),
                static_cast<double>(heap) / lines, static_cast<double>(resident) / 1e6,
                static_cast<double>(resident) / static_cast<double>(scenario.size()));
    return 0;
}

int Generate(const std::string& dir, const std::string& kind, int lines) {
    std::filesystem::create_directories(dir);
    if (WriteFile(dir + "/system.ini", "[WINDOWS]\nWIDTH=800\nHEIGHT=600\nCHARSET=utf-8\n")) return 1;
    std::string main;
    if (kind == "mixed") {
        // The first line waits for a click, so a run of one frame shows it and stops there.
        main = "[&linetag allow=0]\nこんにちは。@\n";
        g_seed = 2024;
        for (int i = 2; i < lines; ++i)
            AppendScenarioLine(main, i);
        if (WriteFile(dir + "/macro.iet", kMacroFile)) return 1;
    } else if (kind == "oneline") {
        main = "こんにちは。@\n";
    } else if (kind == "var") {
        for (int i = 0; i < lines; ++i)
            main += "[var name=t.v" + std::to_string(i % 100) + " data=" + std::to_string(i) + "]\n";
    } else if (kind == "tags") {
        static const char* const kTags[] = {"[vibrate time=100 power=3]\n", "[statusbar text=ready]\n",
                                            "[direction mode=1]\n"};
        for (int i = 0; i < lines; ++i)
            main += kTags[i % 3];
    } else if (kind != "empty") {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 1;
    }
    return WriteFile(dir + "/main.iet", main) ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "generate") == 0) {
        if (argc != 5) {
            std::fprintf(stderr, "usage: bench_script generate DIR mixed|var|tags|oneline|empty LINES\n");
            return 2;
        }
        return Generate(argv[2], argv[3], std::atoi(argv[4]));
    }
    int lines = 500000, runs = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-lines") == 0 && i + 1 < argc) lines = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "-runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
    }
    return Load(std::max(lines, 1), std::max(runs, 1));
}
