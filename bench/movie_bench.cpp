// Full-window movies: what playing one costs and how fast it starts. Run by hand from a release build:
//   build/release/bench/bench_movie [SECONDS]
// Makes a 1280 x 720, 30 fps MPEG-1 movie with MPEG audio (ffmpeg's testsrc2 and sine sources) in a
// temporary folder, then:
//  1. plays it in real time the way the engine does on the software renderer: a 60 fps loop on the
//     wall clock that updates the player (picture due, sound fed into the mixer as a voice), composes
//     the picture into a 1280 x 720 frame buffer whenever a new one came, and mixes 1/60 s of sound.
//     Reports the process's CPU time (every thread: the decoder's worker included) against the wall
//     time, as a share of one core, and how many of the movie's pictures were never shown;
//  2. starts the movie twenty times and reports the time from the tag's call to the first picture
//     drawn (median and worst), the file read from the page cache as a player's second start would.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "APP/CMovieSound.h"
#include "FILE/CFile.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/CVideoPlayer.h"
#include "GRAPHICS/SOFT/CSoftRenderer.h"
#include "SOUND/CMixer.h"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

uint32_t Millis(Clock::time_point start) {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    const std::string dir = std::filesystem::temp_directory_path() / "velmora-movie-bench";
    std::filesystem::create_directories(dir);
    const std::string movie = dir + "/hd.mpg";
    const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=" +
                             std::to_string(seconds) + " -f lavfi -i sine=frequency=440:duration=" +
                             std::to_string(seconds) + " -c:v mpeg1video -b:v 6M -c:a mp2 -b:a 192k -f mpeg '" + movie + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "the ffmpeg command could not make %s\n", movie.c_str());
        return 1;
    }

    CFileFactory files;
    auto surfaces = std::make_shared<CSurfaceFactory>();
    CSoftRenderer renderer;
    if (renderer.InitSize(1280, 720)) return 1;
    CMixer mixer;
    CMovieSound sound(mixer);
    CVideoPlayer player(files);
    player.SetSurfaceFactory(surfaces, true);
    player.SetAudioOut(&sound);
    std::vector<int16_t> mixed(735 * 2);

    auto drawFrame = [&] {
        renderer.RenderStart();
        renderer.Clear();
        player.Draw(renderer, 1280, 720, true);
        renderer.RenderEnd();
    };

    // 1. Real-time playback.
    const Clock::time_point start = Clock::now();
    std::string error;
    bool missing = false;
    const double cpuStart = CpuSeconds();
    if (player.Play(movie, 1, 0, error, missing)) {
        std::fprintf(stderr, "cannot play: %s\n", error.c_str());
        return 1;
    }
    int shown = 0, frames = 0;
    double lastShown = -1;
    while (player.IsVideoPlaying()) {
        const Clock::time_point frameStart = Clock::now();
        player.Update(Millis(start));
        if (player.HasNewFrame() && player.GetShownTime() != lastShown) {
            lastShown = player.GetShownTime();
            ++shown;
            drawFrame();
        }
        mixer.Mix(mixed.data(), mixed.size() / 2);
        ++frames;
        std::this_thread::sleep_until(frameStart + std::chrono::microseconds(16667));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    const int pictures = seconds * 30;
    std::printf("playback: %d s of 1280x720 30 fps MPEG-1 + MP2 in %.2f s wall, %d loop frames\n", seconds, wall, frames);
    std::printf("  CPU %.2f s = %.0f %% of one core (decode + convert + compose + mix, all threads)\n", cpu,
                100.0 * cpu / wall);
    std::printf("  pictures shown %d of %d (%d dropped), sound underrun frames %llu\n", shown, pictures,
                pictures - shown, static_cast<unsigned long long>(mixer.GetUnderrunFrames()));

    // 2. Start latency.
    std::vector<double> starts, opens;
    const double startCpu = CpuSeconds();
    for (int i = 0; i < 20; ++i) {
        const Clock::time_point t0 = Clock::now();
        if (player.Play(movie, 1, 0, error, missing)) return 1;
        opens.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        while (!player.HasNewFrame()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            player.Update(Millis(t0));
        }
        drawFrame();
        starts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        player.Stop();
    }
    const double cpuPerStart = (CpuSeconds() - startCpu) * 1000.0 / static_cast<double>(starts.size());
    std::sort(starts.begin(), starts.end());
    std::sort(opens.begin(), opens.end());
    std::printf("start (tag to first picture drawn): median %.1f ms, worst %.1f ms over %zu starts; the tag's "
                "own part (open, stream info, worker start) median %.1f ms; CPU per start %.1f ms\n",
                starts[starts.size() / 2], starts.back(), starts.size(), opens[opens.size() / 2], cpuPerStart);
    std::filesystem::remove_all(dir);
    return 0;
}
