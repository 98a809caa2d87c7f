#include "APP/CGameApplication.h"

#include "APP/CWindow.h"
#include "PLATFORM/PlatformWindow.h"

namespace velmora {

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
    }
}

} // namespace velmora
