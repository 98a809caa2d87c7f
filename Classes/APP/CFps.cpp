/*
 * Paces frames to a fixed rate on a 32-bit clock in 1/1024 ms, carrying each frame's early or late
 * remainder into the next.
 */
#include "APP/CFps.h"

#include "APP/IClock.h"

namespace velmora {

namespace {
constexpr uint32_t kUnitsPerMs = 1024;
constexpr uint32_t kStall = 1000 * kUnitsPerMs;
} // namespace

CFps::CFps(IClock& clock, int32_t rate) : m_clock(clock), m_rate(rate) {
    Reset();
}

void CFps::Reset() {
    int32_t rate = m_rate > 0 ? m_rate : 60;
    // At 60 fps: 1024000 / 60 = 17066 units, about 16.67 ms.
    m_interval = kStall / static_cast<uint32_t>(rate);
    m_lastFrame = 0;
    m_started = false;
    m_carry = 0;
    m_late = false;
    m_noWait = false;
}

uint32_t CFps::ReadClock() {
    m_lastClock = m_clock.NowMs();
    return m_lastClock * kUnitsPerMs;
}

void CFps::Wait() {
    if (m_noWait) {
        ReadClock();
        m_lastFrame = 0;
        m_started = false;
        m_late = false;
        return;
    }
    uint32_t now = ReadClock();
    if (!m_started) {
        m_started = true;
        m_lastFrame = now;
        m_late = false;
        return;
    }
    // Unsigned subtraction keeps `elapsed` right across the clock's wrap.
    uint32_t elapsed = now - m_lastFrame;
    if (elapsed >= kStall) {
        // Catching up a long stall would only show a burst of frames nobody can follow.
        Reset();
        m_started = true;
        m_lastFrame = now;
        return;
    }
    int32_t remaining = static_cast<int32_t>(m_interval) + m_carry - static_cast<int32_t>(elapsed);
    if (remaining < 0) {
        // Late: the missed interval goes into the carry and m_lastFrame stays, so the next frame
        // measures from the same point and catches up.
        m_carry += static_cast<int32_t>(m_interval);
        m_late = true;
        return;
    }
    m_late = false;
    // Less than a millisecond cannot be slept; it is kept as carry.
    if (remaining < static_cast<int32_t>(kUnitsPerMs)) {
        m_lastFrame = now;
        m_carry = remaining;
        return;
    }
    m_clock.Sleep(static_cast<uint32_t>(remaining) / kUnitsPerMs);
    uint32_t after = ReadClock();
    m_lastFrame = after;
    // The carry absorbs how far the sleep overshot or fell short.
    m_carry = remaining - static_cast<int32_t>(after - now);
}

} // namespace velmora
