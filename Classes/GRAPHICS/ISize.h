// Anything with a width and a height in pixels.
#pragma once

namespace velmora {

class ISize {
public:
    virtual ~ISize() = default;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
};

} // namespace velmora
