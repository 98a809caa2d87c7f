// Fixed-rate frame pacing with frame skipping.
//
// Times inside are in 1/1024 ms (clock milliseconds × 1024, 32-bit, wrapping). A frame that starts
// after its slot is "late": the loop then updates but does not render, and the missed slot is carried
// so the schedule catches up, one interval per late frame. A stall of a second or more is forgiven
// rather than caught up. With no-wait set (skipping, headless) frames run back to back.
#pragma once

#include <cstdint>

namespace velmora {

class IClock;

class CFps {
public:
    // rate: frames per second; 0 means 60. The clock must outlive the pacer.
    explicit CFps(IClock& clock, int32_t rate = 0);
    virtual ~CFps() = default;

    // Waits for the next frame slot (or decides that this frame is late).
    void Wait();
    // The loop slept past this frame's slot on purpose (nothing was due): the next frame runs at
    // once, on time, and starts the schedule afresh instead of catching up the slots slept through.
    void Resume() {
        m_started = false;
        m_carry = 0;
    }

    bool IsLate() const { return m_late; }
    bool IsNoWait() const { return m_noWait; }
    void SetNoWait(bool noWait) { m_noWait = noWait; }
    // The last clock reading in milliseconds: the "now" of the frame being run.
    uint32_t GetLastClock() const { return m_lastClock; }
    uint32_t GetInterval() const { return m_interval; }
    int32_t GetCarry() const { return m_carry; }
    int32_t GetRate() const { return m_rate; }
    IClock& GetClock() { return m_clock; }

private:
    void Reset();
    uint32_t ReadClock();

    IClock& m_clock;
    int32_t m_rate;
    uint32_t m_interval = 0;
    uint32_t m_lastClock = 0;
    uint32_t m_lastFrame = 0;
    // Kept apart from the frame time: the 32-bit time passes 0 every 70 minutes, and a frame that
    // landed there must not restart the schedule.
    bool m_started = false;
    int32_t m_carry = 0;
    bool m_late = false;
    bool m_noWait = false;
};

} // namespace velmora
