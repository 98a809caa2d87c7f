// Something that changes over time and is updated once a frame by the tween registry.
#pragma once

#include <cstdint>

namespace velmora {

class ITween {
public:
    virtual ~ITween() = default;
    // `now` in milliseconds of the engine clock; true when finished (the registry then drops it).
    virtual bool Update(uint32_t now) = 0;
    // Freezes where it is; the completion does not run.
    virtual void Stop() = 0;
    // Jumps to the final value and runs the completion.
    virtual void Finish() = 0;
};

} // namespace velmora
