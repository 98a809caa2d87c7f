/*
 * Shared FreeType helpers: SizeFreeTypeFace sets a face to a cell height and derives baseline,
 * underline, strike-out and average width in pixels; FontCodeToUnicode turns a script's font code
 * into a code point; RenderFreeTypeGlyph draws one code point as top-down 8-bit coverage.
 * Rendering uses the face's current size, so a caller sizes the face first and passes on the
 * baseline it got. Each returns true on failure.
 */
#include "TEXT/FT/FreeTypeGlyph.h"

#include FT_BITMAP_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <string>

#include "PLATFORM/Platform.h"
#include "SCRIPT/CharsetKind.h"

namespace velmora {

namespace {
// Font units to pixels at the face's current size, rounded.
int ToPixels(FT_Face face, long units) {
    // A face without an em size would divide by zero; it gets 0 pixels instead.
    if (face->units_per_EM == 0) return 0;
    const long ppem = face->size->metrics.y_ppem;
    const long scaled = units * ppem;
    // Rounds half away from zero: 100 units at 20 ppem over a 2048 em give (2000 + 1024) / 2048 =
    // 1, and -100 units give -1.
    return static_cast<int>((scaled >= 0 ? scaled + face->units_per_EM / 2 : scaled - face->units_per_EM / 2) /
                            face->units_per_EM);
}
} // namespace

bool SizeFreeTypeFace(FT_Face face, int size, bool os2Strikeout, FreeTypeMetrics& out) {
    if (!face || size < 1) return true;
    FT_Size_RequestRec request{};
    // A cell request makes `size` the height of ascender plus descender rather than the em; the
    // height is in 26.6 fixed point, hence the factor of 64.
    request.type = FT_SIZE_REQUEST_TYPE_CELL;
    request.width = 0;
    request.height = static_cast<FT_Long>(size) * 64;
    if (FT_Request_Size(face, &request)) return true;
    out = FreeTypeMetrics();
    // Truncated: an ascender of 1802 units at 16 ppem over 2048 gives 14.
    if (face->units_per_EM) out.baseline = static_cast<int>(face->ascender * face->size->metrics.y_ppem / face->units_per_EM);
    else out.baseline = static_cast<int>(face->size->metrics.ascender >> 6);
    out.baseline = std::clamp(out.baseline, 0, size);

    // Fonts without a post table report 0: a line must still show.
    out.underlineSize = std::max(1, ToPixels(face, face->underline_thickness));
    // Font units grow upward, so a negative underline position moves the line down; half its
    // thickness centres it. Baseline 14, position -150 units at 16 ppem over 2048 gives ToPixels
    // -1, so row 15.
    int under = out.baseline - ToPixels(face, face->underline_position) - out.underlineSize / 2;
    if (face->underline_position == 0) under = out.baseline + 1;
    // Keeps the whole stroke inside the cell: size 16 with thickness 1 allows rows 0 to 15.
    out.underlinePosition = std::clamp(under, 0, std::max(0, size - out.underlineSize));

    out.strikeoutSize = out.underlineSize;
    // Default strike-out a third of the baseline height above it: baseline 15 gives row 10.
    out.strikeoutPosition = out.baseline - out.baseline / 3;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF; the table is used only when the
    // caller asks for it.
    if (os2Strikeout && os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
        out.strikeoutSize = std::max(1, ToPixels(face, os2->yStrikeoutSize));
        out.strikeoutPosition = out.baseline - ToPixels(face, os2->yStrikeoutPosition);
    }
    out.strikeoutPosition = std::clamp(out.strikeoutPosition, 0, std::max(0, size - out.strikeoutSize));
    out.averageWidth = os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0 ? ToPixels(face, os2->xAvgCharWidth)
                                                                               : (size + 1) / 2;
    return false;
}

uint32_t FontCodeToUnicode(uint16_t code, int32_t kind) {
    // A lone surrogate value maps to 0, which the glyph functions treat as no glyph.
    if (kind == CHARSET_UTF8) return (code >= 0xD800 && code <= 0xDFFF) ? 0 : code;
    if (code < 0x80) return code;
    std::string bytes;
    // A two-byte code holds its lead byte high: 0x8140 becomes the bytes 0x81, 0x40.
    if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
    bytes.push_back(static_cast<char>(code & 0xFF));
    std::string wide;
    if (Platform::ConvertEncoding(kind == CHARSET_EUCJP ? "EUC-JP" : "CP932", "UTF-32LE", bytes, wide) ||
        wide.size() != 4)
        return 0;
    const auto* w = reinterpret_cast<const unsigned char*>(wide.data());
    return w[0] | w[1] << 8 | w[2] << 16 | static_cast<uint32_t>(w[3]) << 24;
}

bool RenderFreeTypeGlyph(FT_Face face, uint32_t codePoint, int baseline, int size, bool embolden, bool oblique,
                         std::vector<uint8_t>& buffer, CFont::CGlyph& out) {
    // Cleared first, so every failure leaves an empty glyph.
    out = CFont::CGlyph();
    if (!face || codePoint == 0) return true;
    // A character the face does not have is no glyph, not the face's placeholder box.
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (index == 0) return true;
    FT_GlyphSlot slot = face->glyph;
    bool drawn = false; // the outline has points: the glyph is meant to show something
    auto render = [&](FT_Int32 hinting) {
        // Embedded bitmaps are skipped so the outline is loaded and emboldening and slanting can
        // apply.
        if (FT_Load_Glyph(face, index, hinting | FT_LOAD_NO_BITMAP)) return true;
        drawn = slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            if (embolden) FT_GlyphSlot_Embolden(slot);
            if (oblique) FT_GlyphSlot_Oblique(slot);
        }
        return FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0;
    };
    if (render(FT_LOAD_DEFAULT)) return true;
    // A font's own hinting can snap a thin stroke away at some sizes ("_" at 20 px in common
    // Japanese faces): light hinting keeps it on the pixel grid without dropping it.
    if (drawn && (slot->bitmap.rows == 0 || slot->bitmap.width == 0) && render(FT_LOAD_TARGET_LIGHT)) return true;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Advance is in 26.6 fixed point; the shift keeps whole pixels.
    out.advance = static_cast<int>(slot->advance.x >> 6);
    out.cellHeight = size;
    out.x = std::max(0, static_cast<int>(slot->bitmap_left));
    // Row of the bitmap's top within the cell; parts reaching left of the origin or above the cell
    // are shifted in, not cut.
    out.y = std::max(0, baseline - static_cast<int>(slot->bitmap_top));
    out.width = static_cast<int>(bitmap.width);
    out.height = static_cast<int>(bitmap.rows);
    out.bytesPerPixel = 1;
    out.pitch = out.width;
    if (out.width > 0 && out.height > 0) {
        // Copied so that every pixel mode (and a bottom-up pitch) arrives as top-down coverage bytes.
        buffer.assign(static_cast<size_t>(out.width) * out.height, 0);
        for (int j = 0; j < out.height; ++j) {
            const unsigned char* row = bitmap.pitch >= 0
                                           ? bitmap.buffer + static_cast<ptrdiff_t>(j) * bitmap.pitch
                                           : bitmap.buffer + static_cast<ptrdiff_t>(out.height - 1 - j) * -bitmap.pitch;
            uint8_t* dst = &buffer[static_cast<size_t>(j) * out.width];
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                // Coverage rescaled to 0 to 255; 256 grey levels pass unchanged.
                const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
                for (int i = 0; i < out.width; ++i) dst[i] = static_cast<uint8_t>(row[i] * 255 / levels);
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                // Mono rows pack eight pixels per byte, highest bit first.
                for (int i = 0; i < out.width; ++i) dst[i] = (row[i >> 3] & (0x80 >> (i & 7))) ? 255 : 0;
            } else {
                return true;
            }
        }
        out.bitmap = buffer.data();
    } else {
        // An empty bitmap leaves out.bitmap null, the blank-glyph case callers check.
        out.width = out.height = 0;
    }
    // The advance and cell widen to hold the whole bitmap: advance 7 with x 1 and width 8 becomes
    // 9.
    out.advance = std::max(out.advance, out.x + out.width);
    out.cellHeight = std::max(out.cellHeight, out.y + out.height);
    return false;
}

} // namespace velmora
