// What the main window drives once per frame: the engine. CVelmora implements it; the window owns
// the object it gets from its factory and never knows its class.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

class IFrameClient {
public:
    virtual ~IFrameClient() = default;

    // Boots the engine after the window and the input object exist. True on failure (the entry
    // then reports the start-up error).
    [[nodiscard]] virtual bool Init() = 0;
    // After a failed Init: what failed and why, naming the file or folder.
    virtual std::string GetInitError() const { return std::string(); }
    // True when the software renderer was chosen (it scales into any window size, as OpenGL does).
    virtual bool IsSoftwareRenderer() const = 0;

    // Frame, in this order: Tick (the process-wide tween registry), input update unless
    // IsInputSuspended (a dialog is open), Step, IsExit, IsSkipping, then Render unless late.
    virtual void Tick(uint32_t now) = 0;
    virtual bool IsInputSuspended() const = 0;
    virtual void Step(uint32_t now) = 0;
    // The engine state is "exit": the window goes away after this frame.
    virtual bool IsExit() const = 0;
    // Skipping runs frames back to back, without pacing.
    virtual bool IsSkipping() const = 0;
    virtual void Render() = 0;

    // The window is being destroyed while the engine is not in the exit state (closed by the player).
    virtual void Shutdown() = 0;
    // Alt+Enter or the maximise button: the engine toggles full screen (nothing with the software
    // renderer) and recomputes the screen scaling and the mouse mapping.
    virtual void ToggleFullscreen() = 0;
    // The V key: reading the game's texts aloud goes on or off.
    virtual void ToggleSelfVoicing() {}
    // The client size changed or the window was restored: recompute the screen scaling.
    virtual void OnWindowSizeChanged() = 0;
    // The window system lost what the window showed (uncovered, re-mapped): the next frame must be
    // presented even when nothing in the game changed.
    virtual void OnWindowExposed() {}
    // The loop is about to sleep until the next frame: the engine may spend up to `milliseconds` of
    // that time on work that is waiting anyway (receiving a reply). Returns what is left to sleep.
    virtual uint32_t UseIdle(uint32_t milliseconds) { return milliseconds; }
    // After a frame, at `now`: for how many milliseconds frames would change nothing unless input
    // arrives, because nothing moves by the clock (0xFFFFFFFF: until input). 0 whenever anything
    // might — the safe answer, and the default.
    virtual uint32_t GetIdleTime(uint32_t now) { return 0; }
};

} // namespace velmora
