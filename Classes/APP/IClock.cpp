/*
 * Implements the two clocks and picks one by flag.
 */
#include "APP/IClock.h"

#include "PLATFORM/PlatformWindow.h"

namespace velmora {

uint32_t CSystemClock::NowMs() {
    return Platform::GetTicks();
}

void CSystemClock::Sleep(uint32_t milliseconds) {
    if (m_idleWork) milliseconds = m_idleWork(milliseconds);
    if (milliseconds > 0) Platform::Sleep(milliseconds);
}

uint32_t CFixedStepClock::NowMs() {
    // Frame 1 reads 16 ms and frame 2 reads 33; the 64-bit count keeps the product exact before
    // truncation to 32 bits.
    return static_cast<uint32_t>(m_frames * 1000u / 60u);
}

std::unique_ptr<IClock> MakeClock(bool fixedStep) {
    if (fixedStep) return std::make_unique<CFixedStepClock>();
    return std::make_unique<CSystemClock>();
}

} // namespace velmora
