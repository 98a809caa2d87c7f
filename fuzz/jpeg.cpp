// JPEG images, alone and with a second JPEG as their alpha mask. Input: selector byte (even: no
// mask), the colour JPEG (2-byte length), then the mask.
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "GRAPHICS/CJpg.h"
#include "GRAPHICS/CSurface.h"

VELMORA_FUZZ_TARGET(jpeg) {
    velmora::fuzz::CInputSplitter in(data, size);
    const bool withMask = in.Byte() & 1;
    const std::string colour = in.Part(2);
    const std::string mask = in.Rest();
    velmora::CSurface surface;
    velmora::CJpg jpg;
    const auto* c = reinterpret_cast<const uint8_t*>(colour.data());
    if (withMask) {
        (void)jpg.LoadFromMemory(&surface, c, colour.size(), reinterpret_cast<const uint8_t*>(mask.data()),
                                 mask.size());
    } else {
        velmora::fuzz::CMemoryFile file(colour.data(), colour.size());
        (void)jpg.Load(&surface, file);
    }
    return 0;
}
