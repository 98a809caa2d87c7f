// The installed-font glyph source: a face name the way Windows games write it ("ＭＳ ゴシック",
// "MS Mincho", "Arial") is found with fontconfig, through the engine's alias file, and drawn with
// FreeType. It always opens: a name that nothing matches gets fontconfig's best font for Japanese.
//
// Implements: Windows cell heights, synthetic bold and italic where the matched face has none,
// line metrics from the OS/2 table, the blank-character advances, characters the matched face lacks
// drawn from the Japanese default face (as Windows font linking does), and for the default face a
// proportional Latin face for running Latin text (CFont::SetLatinText): the Japanese default sets
// Latin letters at half of its full width and quotes at full width, which reads badly in English.
// Leaves out: GDI's 65-level coverage (FreeType's 256 levels are kept).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "TEXT/CFont.h"

struct FT_FaceRec_;

namespace velmora {

class CSystemFont : public CFont {
public:
    CSystemFont();
    ~CSystemFont() override;

    [[nodiscard]] bool Open(const std::string& face, int charSet, int size, bool bold, bool italic) override;
    [[nodiscard]] bool GetGlyph(uint16_t code, CGlyph& out) override;

    // The file fontconfig chose at the last Open (empty when it found none).
    const std::string& GetFilePath() const { return m_path; }

    // Where fontconfig finds a face name (UTF-8): file and face index. True when nothing at all
    // matches.
    struct CMatch {
        std::string path;
        int index = 0;
    };
    // Installed TrueType families that cover Japanese, each once, in fontconfig's order (UTF-8
    // names); `monospace` keeps the fixed-pitch ones. There are no vertical ("@") faces here.
    static std::vector<std::string> ListFamilies(bool monospace);
    // Reads the system's font configuration now instead of at the first installed font (it takes
    // milliseconds of XML parsing). Callable from any thread, once or more.
    static void Prepare();
    [[nodiscard]] static bool Match(const std::string& family, bool bold, bool italic, bool japanese, CMatch& out);

private:
    struct CSizedFace {
        FT_FaceRec_* face = nullptr;
        int size = -1;
        int baseline = 0;
    };
    // The face for a file, opened once per source and sized on demand; null when it cannot open.
    CSizedFace* FaceFor(const std::string& path, int index, int size);

    std::map<std::pair<std::string, int>, CSizedFace> m_faces;
    CSizedFace* m_current = nullptr;
    CSizedFace* m_fallback = nullptr;
    CSizedFace* m_latin = nullptr; // only while the face is the Japanese default
    std::string m_path;
    bool m_embolden = false, m_oblique = false;
    bool m_fallbackEmbolden = false;
    bool m_latinEmbolden = false, m_latinOblique = false;
    int m_averageWidth = 0;
    std::vector<uint8_t> m_buffer;
};

} // namespace velmora
