// The one clock the frame loop, the pacer and the engine read. A real run reads the platform's
// millisecond counter and really sleeps; a headless run uses CFixedStepClock, so that a scripted
// session gives the same frames on any machine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds; wraps like a 32-bit counter, so compare times by unsigned difference.
    virtual uint32_t NowMs() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    // Called once at the start of every frame, before the pacer reads the clock.
    virtual void BeginFrame() {}
    // Work that may use the time a sleep would waste (a download in progress): it spends at most the
    // milliseconds it is given and returns how many are left to sleep.
    void SetIdleWork(std::function<uint32_t(uint32_t)> work) { m_idleWork = std::move(work); }

protected:
    std::function<uint32_t(uint32_t)> m_idleWork;
};

// The platform's millisecond counter.
class CSystemClock : public IClock {
public:
    uint32_t NowMs() override;
    void Sleep(uint32_t milliseconds) override;
};

// Time moves on only between frames, by exactly 1000/60 ms per frame: frame n (counted from 1)
// reads floor(n * 1000 / 60) ms, so the per-frame steps are 16, 17, 17, ... and 60 frames are
// exactly one second. Sleeping returns at once.
class CFixedStepClock : public IClock {
public:
    uint32_t NowMs() override;
    void Sleep(uint32_t milliseconds) override {}
    void BeginFrame() override { ++m_frames; }
    uint64_t GetFrames() const { return m_frames; }

private:
    uint64_t m_frames = 0;
};

std::unique_ptr<IClock> MakeClock(bool fixedStep);

} // namespace velmora
