// MJA motion-JPEG files: the frame table, then a few frames played on a made-up clock.
#include <memory>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "GRAPHICS/CMja.h"
#include "GRAPHICS/CSurface.h"

VELMORA_FUZZ_TARGET(mja) {
    uint32_t now = 0;
    velmora::CMja mja([&now] { return now; });
    auto surface = std::make_shared<velmora::CSurface>();
    auto file = std::make_shared<velmora::fuzz::CMemoryFile>(data, size);
    if (mja.Open(surface, file, true)) return 0;
    for (int i = 0; i < 4; ++i) {
        mja.Update();
        now += 40;
    }
    if (mja.GetFrameCount() > 1) (void)mja.ShowFrame(mja.GetFrameCount() - 1);
    return 0;
}
