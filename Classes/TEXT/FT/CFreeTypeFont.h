// The FreeType glyph source: the face name is a font file in the game's file system (archives
// included), read whole into memory and rasterised with FreeType.
//
// Implements: TrueType/OpenType/any face FreeType reads (face 0), Windows cell heights, line metrics
// from the face (underline from its post table, strike-out at a third of the ascender).
// Leaves out: bold and italic (a font file is one face; its own style is what it draws).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TEXT/CFont.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace velmora {

class CFileFactory;

class CFreeTypeFont : public CFont {
public:
    // `files` must outlive the font.
    explicit CFreeTypeFont(CFileFactory& files);
    ~CFreeTypeFont() override;

    // Fails when no file of that name opens or FreeType cannot read it. Opening the file open now
    // again only changes the size.
    [[nodiscard]] bool Open(const std::string& face, int charSet, int size, bool bold, bool italic) override;
    [[nodiscard]] bool GetGlyph(uint16_t code, CGlyph& out) override;
    int GetBaseline() const { return m_baseline; }

private:
    void ReleaseFace();

    CFileFactory& m_files;
    FT_LibraryRec_* m_library = nullptr;
    FT_FaceRec_* m_face = nullptr;
    std::string m_faceName;
    std::string m_bytes; // the whole font file, alive as long as the face
    int m_baseline = 0;
    std::vector<uint8_t> m_buffer;
};

} // namespace velmora
