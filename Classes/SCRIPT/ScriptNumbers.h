// How numbers written in scripts become engine values: one rule for whole numbers, and the range
// that geometry is held to.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora {

// The one way a whole number is read from a tag parameter (and from the other texts scripts write
// numbers in): leading blanks, an optional sign, decimal digits; whatever follows is ignored and no
// digits at all read as 0, as atoi reads. A number beyond 32 bits is held at the nearer end
// (2147483648 stays 2147483647), never wrapped.
int32_t ReadScriptInt(std::string_view text);

// Sizes, positions, spacings, kernings and anchors are held within this many pixels either way:
// the layout adds a few of them together, and no such sum may leave 32 bits.
constexpr int32_t kGeometryLimit = 1000000;
inline int32_t ClampGeometry(int64_t v) {
    return static_cast<int32_t>(v < -kGeometryLimit  ? -kGeometryLimit
                                : v > kGeometryLimit ? kGeometryLimit
                                                     : v);
}

} // namespace velmora
