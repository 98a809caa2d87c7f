// Creates layers of the kind the active renderer draws.
#pragma once

#include <memory>

namespace velmora {

class ILayer;

class ILayerFactory {
public:
    virtual ~ILayerFactory() = default;
    // A new layer without surface; the caller shares ownership.
    virtual std::shared_ptr<ILayer> Create() = 0;
};

} // namespace velmora
