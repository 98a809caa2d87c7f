/*
 * Holds one process-wide generator behind static calls; Seed reseeds the same object Draw16 reads.
 */
#include "SCRIPT/CRandom.h"

#include <ctime>

namespace velmora {

std::mt19937& CRandom::Generator() {
    // Built on the first call, whether from Seed or Draw16.
    static std::mt19937 generator(static_cast<uint32_t>(std::time(nullptr)));
    return generator;
}

void CRandom::Seed(uint32_t seed) { Generator().seed(seed); }

int32_t CRandom::Draw16() {
    std::uniform_int_distribution<int32_t> distribution(0, 65535);
    return distribution(Generator());
}

} // namespace velmora
