// The application object with the message loop: messages are polled without waiting; whenever none
// is waiting one frame runs, paced by CFps, and is rendered unless the pacer is late.
#pragma once

#include <cstdint>
#include <memory>

#include "APP/CFps.h"
#include "APP/IClock.h"

namespace velmora {

class CGameApplication {
public:
    // Takes ownership of the clock; the pacer runs at `rate` frames per second.
    explicit CGameApplication(std::unique_ptr<IClock> clock, int32_t rate = 60);
    virtual ~CGameApplication() = default;
    CGameApplication(const CGameApplication&) = delete;
    CGameApplication& operator=(const CGameApplication&) = delete;

    // Runs until the quit message; returns the exit status set with SetExitStatus (0 by default).
    virtual int Run();
    virtual void Update() = 0;
    virtual void Render() = 0;

    CFps& GetFps() { return m_fps; }
    IClock& GetClock() { return *m_clock; }
    // Frames run so far.
    uint64_t GetFrameCount() const { return m_frames; }

protected:
    // Before the messages of frame `frame` (counted from 0) are read: the moment to post scripted
    // input for it.
    virtual void BeforeFrame(uint64_t frame) {}
    // After `framesRun` frames have completed.
    virtual void AfterFrame(uint64_t framesRun) {}
    // After a frame: for how many milliseconds nothing needs a frame unless input arrives (0: the
    // next frame is due as paced). The loop then sleeps on the window system instead of waking at
    // the frame rate.
    virtual uint32_t GetIdleTime() { return 0; }
    void SetExitStatus(int status) { m_exitStatus = status; }
    int GetExitStatus() const { return m_exitStatus; }

private:
    std::unique_ptr<IClock> m_clock;
    CFps m_fps;
    uint64_t m_frames = 0;
    int m_exitStatus = 0;
};

} // namespace velmora
