// What the text benchmarks share: page-sized Japanese text (distinct kanji, so that every glyph is a
// new one) and the fonts, loaders and software layers a text layer is drawn with.
#pragma once

#include <cstdlib>
#include <string>

#include <memory>

#include "FILE/CFile.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "PLATFORM/Platform.h"

namespace velmora {
namespace bench {

// `count` distinct kanji of JIS level 1 (Shift_JIS 0x889F on) from the `skip`th on, as UTF-8.
inline std::string Kanji(int count, int skip = 0) {
    std::string sjis;
    int made = 0, seen = 0;
    for (int lead = 0x88; lead <= 0x9F && made < count; ++lead)
        for (int trail = 0x40; trail <= 0xFC && made < count; ++trail) {
            if (trail == 0x7F || (lead == 0x88 && trail < 0x9F)) continue;
            if (seen++ < skip) continue;
            sjis += static_cast<char>(lead);
            sjis += static_cast<char>(trail);
            ++made;
        }
    std::string utf8;
    if (Platform::ConvertEncoding("CP932", "UTF-8", sjis, utf8)) std::abort();
    return utf8;
}

// Fonts from the installed system, PNG loading, and software layers drawing into `screen`.
struct TextRigBase {
    CFileFactory files;
    CGraphicLoaders loaders{files};
    std::shared_ptr<CSurface> screen = std::make_shared<CSurface>();
    std::shared_ptr<CLayerFactory> layers =
        std::make_shared<CLayerFactory>(std::make_shared<CSurfaceRenderTarget>(screen));
    std::shared_ptr<CSurfaceFactory> surfaces = std::make_shared<CSurfaceFactory>();
    TextRigBase() { loaders.AddLoader(std::make_shared<CPng>()); }
};

} // namespace bench
} // namespace velmora
