// Page-sized Japanese text for the text benchmarks: distinct kanji, so that every glyph is a new one.
#pragma once

#include <cstdlib>
#include <string>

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

} // namespace bench
} // namespace velmora
