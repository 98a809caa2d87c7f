/*
 * Reads a font file whole through the game's file factory, opens a FreeType face over those bytes
 * in memory, sizes it and draws glyphs from it. Open must have succeeded before GetGlyph yields
 * anything, since GetGlyph draws with the face, size and baseline that Open last set. Both return
 * true on failure.
 */
#include "TEXT/FT/CFreeTypeFont.h"

#include "FILE/CFile.h"
#include "TEXT/FT/FreeTypeGlyph.h"

namespace velmora {

CFreeTypeFont::CFreeTypeFont(CFileFactory& files) : m_files(files) {
    // A failed library start leaves m_library null, so every later Open fails.
    if (FT_Init_FreeType(&m_library)) m_library = nullptr;
}

CFreeTypeFont::~CFreeTypeFont() {
    ReleaseFace();
    if (m_library) FT_Done_FreeType(m_library);
}

void CFreeTypeFont::ReleaseFace() {
    if (m_face) FT_Done_Face(m_face);
    m_face = nullptr;
    m_faceName.clear();
    m_bytes.clear();
}

bool CFreeTypeFont::Open(const std::string& face, int /*charSet*/, int size, bool /*bold*/, bool /*italic*/) {
    if (!m_library || face.empty()) return true;
    if (!m_face || face != m_faceName) {
        auto file = m_files.Create();
        std::string bytes;
        // The current face is released only after the new file has been read, so an unreadable
        // name leaves the previous face in use.
        if (!file || file->Open(face) || file->ReadAll(bytes) || bytes.empty()) return true;
        ReleaseFace();
        // The face reads these bytes in place, so they are moved in only after ReleaseFace has
        // cleared the old ones.
        m_bytes = std::move(bytes);
        if (FT_New_Memory_Face(m_library, reinterpret_cast<const FT_Byte*>(m_bytes.data()),
                               static_cast<FT_Long>(m_bytes.size()), 0, &m_face)) {
            // Cleared first so that ReleaseFace closes no face that never opened; it still drops
            // the bytes and name.
            m_face = nullptr;
            ReleaseFace();
            return true;
        }
        m_faceName = face;
    }
    FreeTypeMetrics metrics;
    if (SizeFreeTypeFace(m_face, size, false, metrics)) return true;
    m_size = size;
    m_baseline = metrics.baseline;
    m_strikeoutSize = metrics.strikeoutSize;
    m_strikeoutPosition = metrics.strikeoutPosition;
    m_underlineSize = metrics.underlineSize;
    m_underlinePosition = metrics.underlinePosition;
    return false;
}

bool CFreeTypeFont::GetGlyph(uint16_t code, CGlyph& out) {
    if (!m_face) return true;
    // The glyph's bitmap points into m_buffer, so it holds only until the next call.
    return RenderFreeTypeGlyph(m_face, FontCodeToUnicode(code, m_encoding), m_baseline, m_size, false, false,
                               m_buffer, out);
}

} // namespace velmora
