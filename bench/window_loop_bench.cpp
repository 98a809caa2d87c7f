// The main loop's own cost, without an engine: a headless frame (fixed clock, no pacing) and the
// message polling around it. Run by hand:
//   build/release/bench/bench_window_loop
// With --idle-window SECONDS it instead opens a paced window on the current display with an engine
// that does nothing and runs for that long: bench/idle_window.sh measures its CPU time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "APP/CInput.h"
#include "APP/CMainWindow.h"
#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformWindow.h"

using namespace velmora;

namespace {

// Does nothing but decide when the loop should stop: the first Step records its time, and every
// later Step sets the exit flag once `m_stopAfter` milliseconds have passed since then.
class IdleEngine : public IFrameClient {
public:
    explicit IdleEngine(uint32_t stopAfterMs) : m_stopAfter(stopAfterMs) {}
    bool Init() override { return false; }
    bool IsSoftwareRenderer() const override { return false; }
    void Tick(uint32_t now) override {}
    bool IsInputSuspended() const override { return false; }
    void Step(uint32_t now) override {
        if (!m_started) {
            m_start = now;
            m_started = true;
        }
        // The unsigned subtraction stays right across a clock wrap, e.g. start 4294967000 and now
        // 296 give 592; a stop time of 0 leaves the flag false for good.
        m_exit = m_stopAfter && now - m_start >= m_stopAfter;
    }
    bool IsExit() const override { return m_exit; }
    bool IsSkipping() const override { return false; }
    void Render() override {}
    void Shutdown() override {}
    void ToggleFullscreen() override {}
    void OnWindowSizeChanged() override {}

private:
    uint32_t m_stopAfter;
    uint32_t m_start = 0;
    bool m_started = false;
    bool m_exit = false;
};

// Gives back null when Create reports failure with a true result; every engine the window asks for
// gets the same stop time.
std::unique_ptr<CMainWindow> MakeWindow(const CRunOptions& o, uint32_t stopAfterMs) {
    auto w = std::make_unique<CMainWindow>(
        o, [stopAfterMs](CMainWindow&, CInput&) { return std::make_unique<IdleEngine>(stopAfterMs); });
    if (w->Create(CWindow::kCentered, CWindow::kCentered, 800, 600, "Velmora", "",
                  kStyleCaption | kStyleSysMenu))
        return nullptr;
    return w;
}

void BM_HeadlessFrames(benchmark::State& state) {
    // Set before any window is made in the loop below.
    Platform::SetHeadless(true);
    const uint64_t frames = 1000;
    for (auto _ : state) {
        CRunOptions o;
        o.headless = true;
        o.maxFrames = frames;
        auto w = MakeWindow(o, 0);
        if (!w) {
            state.SkipWithError("no window");
            return;
        }
        benchmark::DoNotOptimize(w->Run());
        // The window goes first, then the input instance, so each iteration builds both anew.
        w.reset();
        CInput::DestroyInstance();
    }
    // Counted in frames, e.g. 5 iterations of 1000 frames report 5000 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
}
BENCHMARK(BM_HeadlessFrames)->Unit(benchmark::kMillisecond);

int IdleWindow(double seconds) {
    CRunOptions o;
    // Seconds become whole milliseconds, e.g. 2.5 gives 2500.
    auto w = MakeWindow(o, static_cast<uint32_t>(seconds * 1000));
    if (!w) {
        std::fprintf(stderr, "cannot open a window\n");
        return 2;
    }
    int status = w->Run();
    // The frame count goes to stdout beside the CPU time measured outside.
    std::printf("frames %llu\n", static_cast<unsigned long long>(w->GetFrameCount()));
    w.reset();
    CInput::DestroyInstance();
    // Only this path shuts video down, after the window and the input are gone.
    Platform::QuitVideo();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Needs exactly two arguments; atof gives 0 for a non-number, and a stop time of 0 means the
    // window never asks to exit.
    if (argc == 3 && std::strcmp(argv[1], "--idle-window") == 0) return IdleWindow(std::atof(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
