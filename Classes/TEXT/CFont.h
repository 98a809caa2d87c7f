// A glyph source: turns one 16-bit character code of one font setting into a coverage (or colour)
// bitmap with its placement in the character cell.
//
// Codes: under Shift_JIS and EUC-JP a single byte, or lead × 256 + trail; under UTF-8 the UTF-16
// code unit (CFontRenderer::CharCode).
//
// Convention: functions returning bool return true on failure.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

class CFont {
public:
    // One glyph as a source hands it out. `bitmap` points into a buffer of the source, valid until
    // its next GetGlyph; it is null for a blank character. Rows are `pitch` bytes apart.
    struct CGlyph {
        const uint8_t* bitmap = nullptr;
        int advance = 0;    // cell width
        int cellHeight = 0; // cell height
        int x = 0, y = 0;   // where the bitmap's top-left lands in the cell (never negative)
        int width = 0, height = 0;
        int bytesPerPixel = 1; // 1: coverage bytes; 4: B, G, R, A
        int pitch = 0;
    };

    CFont() = default;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;
    virtual ~CFont() = default;

    // `face` is a byte string in the script's character set; `charSet` is the Windows character
    // set number (128 Shift_JIS) the text layer passes.
    [[nodiscard]] virtual bool Open(const std::string& face, int charSet, int size, bool bold, bool italic) = 0;
    // The glyph of `code`; on success the cell is at least 1 × 1 and holds the bitmap.
    [[nodiscard]] virtual bool GetGlyph(uint16_t code, CGlyph& out) = 0;

    int GetSize() const { return m_size; }
    // Rows of the two lines, counted from the top of the cell, and their thickness in pixels.
    int GetStrikeoutSize() const { return m_strikeoutSize; }
    int GetStrikeoutPosition() const { return m_strikeoutPosition; }
    int GetUnderlineSize() const { return m_underlineSize; }
    int GetUnderlinePosition() const { return m_underlinePosition; }
    int32_t GetEncoding() const { return m_encoding; }
    void SetEncoding(int32_t kind) { m_encoding = kind; }
    // Whether the characters asked for next belong to running Latin text. A source may then set them
    // in a Latin face of its own (the installed default face does); the others ignore it.
    void SetLatinText(bool on) { m_latinText = on; }

protected:
    int m_size = 0;
    int m_strikeoutSize = 0;
    int m_strikeoutPosition = 0;
    int m_underlineSize = 0;
    int m_underlinePosition = 0;
    int32_t m_encoding = 0;
    bool m_latinText = false;
};

} // namespace velmora
