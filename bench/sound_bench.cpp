// Sound: what playing costs and how fast it reacts. Run by hand from a release build:
//   build/release/bench/bench_sound --benchmark_min_time=1 --benchmark_repetitions=3
//       --benchmark_report_aggregates_only=true
// The Google Benchmark part measures the mixer with eight voices (one streamed Ogg Vorbis music, seven
// effects loaded whole) and Ogg decoding speed, as seconds of sound per CPU second (x_real_time; the
// share of a core is 100 / x_real_time percent). Then, unless --no-device, two real-time checks run on
// an SDL audio device (SDL_AUDIODRIVER=disk by default, so it runs without a sound card): the delay
// from starting an effect to its first mixed sample, and 200 ms main-thread stalls while music streams.
// Fixtures are made with sox and oggenc in a temporary folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FILE/CFile.h"
#include "FILE/CMemoryFile.h"
#include "SOUND/CMixer.h"
#include "SOUND/CMixerPlayer.h"
#include "SOUND/CNullAudioDevice.h"
#include "SOUND/CSoundLoaders.h"
#include "SOUND/SDL/CSdlAudioDevice.h"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

std::string g_dir;

std::string ReadBytes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::string();
    std::string out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    std::fclose(f);
    return out;
}

// Music-like material: two tones over pink noise, stereo, quality 5 (about 160 kbit/s).
std::string MakeOgg(const std::string& name, double seconds) {
    std::string path = g_dir + "/" + name + ".ogg";
    if (!std::filesystem::exists(path)) {
        std::string command = "sox -n -r 44100 -c 2 -b 16 '" + g_dir + "/src.wav' synth " +
                              std::to_string(seconds) + " pinknoise vol 0.3 : synth " +
                              std::to_string(seconds) + " sine 220 sine 330 vol 0.3 && oggenc -Q -q 5 -o '" +
                              path + "' '" + g_dir + "/src.wav'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "sox and oggenc are needed for the sound benchmarks\n");
            std::exit(1);
        }
    }
    return ReadBytes(path);
}

ISoundPtr Decode(const std::string& bytes) {
    ISoundPtr sound = DecodeSoundBytes(bytes, "x.ogg");
    if (!sound) std::abort();
    return sound;
}

// Eight looping voices at different volumes: streamed music first when `music` is given, then
// effects loaded whole.
std::vector<std::unique_ptr<CMixerPlayer>> StartVoices(CMixer& mixer, const std::string& music) {
    const std::string effect = MakeOgg("effect", 2);
    std::vector<std::unique_ptr<CMixerPlayer>> players;
    for (int i = 0; i < 8; ++i) {
        const bool stream = i == 0 && !music.empty();
        players.push_back(std::make_unique<CMixerPlayer>(mixer));
        players.back()->SetVolume(300 + 100 * i);
        if (players.back()->Create(Decode(stream ? music : effect), !stream) || players.back()->Play(true))
            std::abort();
    }
    return players;
}

// One second of game: 60 frames, each mixing 735 sample frames and running the players' Update.
void BM_Mix8Voices(benchmark::State& state) {
    CMixer mixer;
    auto players = StartVoices(mixer, MakeOgg("music", 30));
    std::vector<int16_t> out(735 * 2);
    for (auto _ : state) {
        for (int frame = 0; frame < 60; ++frame) {
            mixer.Mix(out.data(), 735);
            for (auto& player : players)
                player->Update();
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Seconds of sound per CPU second: the share of one core is 100 / x_real_time percent.
    state.counters["x_real_time"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix8Voices)->Unit(benchmark::kMillisecond);

// The mixer alone: the eight voices' share of the audio thread.
void BM_MixOnly8Voices(benchmark::State& state) {
    CMixer mixer;
    auto players = StartVoices(mixer, std::string());
    std::vector<int16_t> out(512 * 2);
    for (auto _ : state) {
        mixer.Mix(out.data(), 512);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_real_time"] =
        benchmark::Counter(state.iterations() * 512 / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixOnly8Voices);

// Decoding 30 s of Ogg Vorbis as the music manager does, in 5 s halves.
void BM_OggDecode(benchmark::State& state) {
    const std::string music = MakeOgg("music", 30);
    std::vector<uint8_t> half(5 * 44100 * 4);
    for (auto _ : state) {
        ISoundPtr sound = Decode(music);
        while (sound->Read(half.data(), half.size()) == static_cast<int64_t>(half.size())) {
        }
        benchmark::DoNotOptimize(half.data());
    }
    state.counters["x_real_time"] =
        benchmark::Counter(30.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggDecode)->Unit(benchmark::kMillisecond);

// From Play on the main thread to the first sample the device pulled from that voice, plus the period
// the device holds before the speaker.
void MeasureLatency() {
    CMixer mixer;
    CSdlAudioDevice device;
    std::string error;
    if (device.Open(mixer, error)) {
        std::printf("latency: no device (%s)\n", error.c_str());
        return;
    }
    std::printf("device: %s, period %u frames (%.1f ms)\n", device.GetName().c_str(),
                device.GetPeriodFrames(), device.GetPeriodFrames() * 1000.0 / CMixer::kRate);
    const std::string effect = MakeOgg("effect", 2);
    double worst = 0, sum = 0;
    const int rounds = 40;
    for (int i = 0; i < rounds; ++i) {
        CMixerPlayer player(mixer);
        if (player.Create(Decode(effect), true)) std::abort();
        // Start at a random point of the device's period.
        std::this_thread::sleep_for(std::chrono::microseconds(3000 + (i * 7919) % 9000));
        auto start = Clock::now();
        if (player.Play(false)) std::abort();
        // Voices are numbered in creation order from 1: this round's is number i + 1.
        while (mixer.GetVoicePosition(i + 1) == 0 && Clock::now() - start < std::chrono::seconds(1))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        worst = std::max(worst, ms);
        sum += ms;
    }
    const double period = device.GetPeriodFrames() * 1000.0 / CMixer::kRate;
    std::printf(
        "seplay to first mixed sample: mean %.1f ms, worst %.1f ms; plus one queued period %.1f ms: worst "
        "%.1f ms to the device\n",
        sum / rounds, worst, period, worst + period);
}

// Music streams while the main thread runs 60 frames a second with a 200 ms stall every second.
void MeasureStalls() {
    CMixer mixer;
    CSdlAudioDevice device;
    std::string error;
    if (device.Open(mixer, error)) {
        std::printf("stalls: no device (%s)\n", error.c_str());
        return;
    }
    CMixerPlayer music(mixer);
    if (music.Create(Decode(MakeOgg("music", 30)), false) || music.Play(true)) std::abort();
    const auto start = Clock::now();
    int stalls = 0;
    while (Clock::now() - start < std::chrono::seconds(12)) {
        for (int frame = 0; frame < 60; ++frame) {
            music.Update();
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // decoding a large image, say
        ++stalls;
    }
    std::printf("streamed music over 12 s with %d stalls of 200 ms: %llu sample frames underrun\n", stalls,
                static_cast<unsigned long long>(mixer.GetUnderrunFrames()));
}

} // namespace

int main(int argc, char** argv) {
    bool device = true;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-device") == 0)
            device = false;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    g_dir = std::filesystem::temp_directory_path() / "velmora-sound-bench";
    std::filesystem::create_directories(g_dir);
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    if (device) {
        setenv("SDL_AUDIODRIVER", std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "disk",
               1);
        setenv("SDL_DISKAUDIOFILE", (g_dir + "/disk.raw").c_str(), 0);
        MeasureLatency();
        MeasureStalls();
    }
    return 0;
}
