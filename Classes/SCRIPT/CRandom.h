// The engine's one random number source, shared by the var tag and the Lua bridge so that a game
// sees a single sequence. Seeded once with the time in seconds unless Seed is called first.
#pragma once

#include <cstdint>
#include <random>

namespace velmora {

class CRandom {
public:
    static std::mt19937& Generator();
    static void Seed(uint32_t seed);
    // A uniform draw from 0 to 65535.
    static int32_t Draw16();
};

} // namespace velmora
