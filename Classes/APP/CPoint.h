// A point in pixels (window client or logical screen coordinates).
#pragma once

#include <cstdint>

namespace velmora {

struct CPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }
};

} // namespace velmora
