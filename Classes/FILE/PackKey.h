// The key that scrambles "pf3" archive indices. The engine and velmora-tool both take it from here;
// changing it makes every existing pf3 archive unreadable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

inline constexpr size_t kPackKeySize = 20;
inline constexpr uint8_t kPackKey[kPackKeySize] = {0xcd, 0x5b, 0xf3, 0x5e, 0x47, 0x39, 0xb9,
                                                   0xa0, 0x7c, 0x4e, 0x1b, 0x76, 0x09, 0x64,
                                                   0x35, 0x4e, 0x1b, 0x8f, 0xca, 0x3d};

// XORs byte i with key byte (i mod 20); the same call scrambles and descrambles.
inline void ScramblePackIndex(uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        bytes[i] ^= kPackKey[i % kPackKeySize];
}

} // namespace velmora
