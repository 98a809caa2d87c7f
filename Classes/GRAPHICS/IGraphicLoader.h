// An image decoder. Convention: functions returning bool return true on failure.
#pragma once

#include <string>
#include <vector>

#include "FILE/CFile.h"
#include "GRAPHICS/ISurface.h"

namespace velmora {

class IGraphicLoader {
public:
    virtual ~IGraphicLoader() = default;
    // Clears `out` and fills it with the file extensions this decoder takes, without the dot.
    virtual void GetExtensions(std::vector<std::string>& out) const = 0;
    // Decodes `source` from its current position into `target` (re-initialised to the image's
    // size and format). With a null target a decoder may read only the header. After a failure
    // the target may hold a partial image and must not be shown.
    [[nodiscard]] virtual bool Load(ISurface* target, CFile& source) = 0;
};

} // namespace velmora
