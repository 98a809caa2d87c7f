// Saving and loading a large game state on the path a player runs: the `save` and `load` tags of the
// real engine (headless), with 200 layers, 50 000 variables, a full backlog and a page of text.
// Loading includes the engine reset and the replay; the images are in the surface cache by then, as
// in a game.
//
//   build/release/bench/bench_save [ROUNDS]
// prints the best and the median of ROUNDS (default 20) saves and loads and the file's size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "APP/CRunOptions.h"
#include "APP/Entry.h"
#include "FILE/CPackFile.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/CVelmora.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// A 1×1 opaque red PNG.
const unsigned char kPixel[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                                0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
                                0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00,
                                0x00, 0x03, 0x01, 0x01, 0x00, 0xc9, 0xfe, 0x92, 0xef, 0x00, 0x00, 0x00,
                                0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

void WriteGame(const fs::path& dir) {
    fs::create_directories(dir);
    std::ofstream(dir / "p.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(kPixel), sizeof kPixel);
    std::ofstream(dir / "system.ini") << "[WINDOWS]\nWIDTH=800\nHEIGHT=600\nCHARSET=utf-8\n";
    // A full backlog: 101 pages of four 50-character lines, each stored by its page turn.
    std::string pages;
    for (int page = 1; page <= 101; ++page) {
        for (int line = 1; line <= 4; ++line)
            pages += "Page " + std::to_string(1000 + page) + ", line " + std::to_string(line) +
                     ": the backlog keeps it for the save.[rt]\n";
        pages += "[rp]\n";
    }
    std::ofstream(dir / "main.iet")
        << "[&linetag allow=0]\n"
           "[lua]\n"
           "function setup(lua)\n"
           "  for i = 1, 50000 do lua:tag({\"var\", name = \"f.v\" .. i, data = tostring(i * 7)}) end\n"
           "  for i = 1, 200 do\n"
           "    lua:tag({\"lyc\", id = \"l\" .. i, file = \"p.png\", left = tostring(i), top = "
           "tostring(i)})\n"
           "    lua:tag({\"lyprop\", id = \"l\" .. i, alpha = \"200\", xscale = \"300\"})\n"
           "  end\n"
           "end\n"
           "[/lua]\n"
           "[calllua function=setup]\n"
           "[flip]\n"
           "[font left=40 top=430 width=720 height=150 size=24]\n"
        << pages
        << "A page of text that the save keeps and the load shows again.[rt]\n"
           "Its second line.\n"
           "@\n"
           "[exit]\n";
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void Report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-5s best %7.2f ms, median %7.2f ms over %zu rounds\n", what, ms.front(), ms[ms.size() / 2],
                ms.size());
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const fs::path game = fs::temp_directory_path() / ("velmora-save-bench-" + std::to_string(::getpid()));
    WriteGame(game);
    Platform::SetHeadless(true);
    CVelmoraPackFileFactory files;
    if (OpenGameFolder(game.string(), Platform::GetExecutablePath(), files)) return 1;
    CRunOptions options;
    options.headless = true;
    options.maxFrames = 2; // the setup, then the click wait
    CEngineClient::ExitOutputs outputs;
    outputs.report = [rounds, &game](CVelmora& engine) {
        CScriptBlock save(ScriptBlockType::Tag, 0, "save"), load(ScriptBlockType::Tag, 0, "load");
        save.parameters["file"] = load.parameters["file"] = "slot.dat";
        std::vector<double> saves, loads;
        for (int i = 0; i < rounds; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            (void)engine.ExecuteBlock(save, false);
            auto t1 = std::chrono::steady_clock::now();
            (void)engine.ExecuteBlock(load, false);
            auto t2 = std::chrono::steady_clock::now();
            saves.push_back(Ms(t1 - t0));
            loads.push_back(Ms(t2 - t1));
        }
        std::printf("game state: 200 layers, %d variables after the load, caret state %d\n",
                    engine.Variables().GetInt("f.v50000") == 350000 ? 50000 : -1, engine.Caret().state);
        Report("save", saves);
        Report("load", loads);
        std::printf("file: %llu bytes\n", static_cast<unsigned long long>(fs::file_size(game / "slot.dat")));
    };
    std::string error;
    const int status = RunGame(options, files, outputs, error);
    EndRun();
    fs::remove_all(game);
    if (status < 0) std::fprintf(stderr, "bench_save: %s\n", error.c_str());
    return status < 0 ? 1 : 0;
}
