#include "APP/CGameApplication.h"

#include "APP/CWindow.h"
#include "PLATFORM/PlatformWindow.h"

namespace velmora {

namespace {
constexpr uint32_t kMinIdleMs = 2 * 1000 / 60;
} // namespace

CGameApplication::CGameApplication(std::unique_ptr<IClock> clock, int32_t rate)
    : m_clock(std::move(clock)), m_fps(*m_clock, rate) {}

int CGameApplication::Run() {
    bool prepared = false;
    for (;;) {
        if (!prepared) {
            BeforeFrame(m_frames);
            prepared = true;
        }
        Platform::Event event;
        if (Platform::PollEvent(event)) {
            if (event.type == Platform::EventType::Quit) return m_exitStatus;
            CWindow::DispatchEvent(event);
            continue;
        }
        m_clock->BeginFrame();
        m_fps.Wait();
        Update();
        if (!m_fps.IsLate()) Render();
        prepared = false;
        ++m_frames;
        AfterFrame(m_frames);
        // Waking for a frame that finds nothing to do is what a settled window costs; a wait that
        // ends sooner than the next slot is left to the pacer.
        const uint32_t idle = GetIdleTime();
        if (idle > kMinIdleMs && !Platform::WaitForEvents(idle)) m_fps.Resume();
    }
}

} // namespace velmora
