// Creates empty surfaces of whichever kind the active renderer draws from.
#pragma once

#include <memory>

#include "GRAPHICS/ISurface.h"

namespace velmora {

class ISurfaceFactory {
public:
    virtual ~ISurfaceFactory() = default;
    // A new surface without pixels; the caller shares ownership.
    virtual std::shared_ptr<ISurface> Create() = 0;
};

} // namespace velmora
