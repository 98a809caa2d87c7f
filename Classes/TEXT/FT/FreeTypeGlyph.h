// What the two FreeType glyph sources share: sizing a face the way a Windows cell height means,
// the line metrics of a face, and turning one loaded glyph into a CFont::CGlyph.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <vector>

#include "TEXT/CFont.h"

namespace velmora {

struct FreeTypeMetrics {
    int baseline = 0; // ascender in pixels: the row of the baseline from the cell top
    int strikeoutSize = 0, strikeoutPosition = 0;
    int underlineSize = 0, underlinePosition = 0;
    int averageWidth = 0;
};

// Requests the cell height `size` (ascender + descender, as a positive Windows font height means)
// and reads the metrics. `os2Strikeout`: take the strike-out from the OS/2 table when the face has
// one (what the system's font metrics report), else at a third of the ascender. True on failure.
[[nodiscard]] bool SizeFreeTypeFace(FT_Face face, int size, bool os2Strikeout, FreeTypeMetrics& out);

// The Unicode code point of a font code of the given character set kind; 0 when there is none.
uint32_t FontCodeToUnicode(uint16_t code, int32_t kind);

// Loads and renders `codePoint` into an 8-bit coverage bitmap kept in `buffer`, with synthetic bold
// or oblique when asked. The glyph's bitmap is null when the character draws nothing. True when
// the face lacks the character or FreeType fails.
[[nodiscard]] bool RenderFreeTypeGlyph(FT_Face face, uint32_t codePoint, int baseline, int size, bool embolden,
                                       bool oblique, std::vector<uint8_t>& buffer, CFont::CGlyph& out);

} // namespace velmora
