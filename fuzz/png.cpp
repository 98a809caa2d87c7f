// PNG images as the layer loaders read them.
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"

VELMORA_FUZZ_TARGET(png) {
    velmora::fuzz::CMemoryFile file(data, size);
    velmora::CSurface surface;
    velmora::CPng png;
    (void)png.Load(&surface, file);
    return 0;
}
