#include "TEXT/FT/CSystemFont.h"

#include <algorithm>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <tuple>

#include "PLATFORM/Platform.h"
#include "SCRIPT/CharsetKind.h"
#include "TEXT/FT/FreeTypeGlyph.h"

namespace velmora {

extern const char* const kFontAliases;

namespace {

// The Windows face the engine falls back on for characters a face lacks.
const char kJapaneseDefault[] = "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"; // ＭＳ ゴシック
// What running Latin text in the default face is set in: a family of the engine's alias file (a
// proportional sans-serif face).
const char kLatinFamily[] = "Velmora Latin";

// One fontconfig configuration for the run: the system's plus the engine's aliases.
FcConfig* Config() {
    static FcConfig* config = [] {
        FcConfig* c = FcInitLoadConfigAndFonts();
        if (c) (void)FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(kFontAliases), FcFalse);
        // Hand fontconfig's caches back at exit, so leak checkers see only the engine's own memory.
        std::atexit([] {
            FcConfigDestroy(Config());
            FcFini();
        });
        return c;
    }();
    return config;
}

// One FreeType library for every system font: faces of installed files are shared read-only data.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) ? nullptr : l;
    }();
    return library;
}

// The face name in UTF-8; empty when its bytes are not text of the script's character set.
std::string FaceToUtf8(const std::string& face, int32_t kind) {
    std::string out;
    const char* from = kind == CHARSET_SJIS ? "CP932" : kind == CHARSET_EUCJP ? "EUC-JP" : "UTF-8";
    if (Platform::ConvertEncoding(from, "UTF-8", face, out)) return std::string();
    return out;
}

} // namespace

bool CSystemFont::Match(const std::string& family, bool bold, bool italic, bool japanese, CMatch& out) {
    using Key = std::tuple<std::string, bool, bool, bool>;
    static std::map<Key, std::pair<bool, CMatch>> memo; // matching costs far more than a look-up
    const Key key{family, bold, italic, japanese};
    auto known = memo.find(key);
    if (known != memo.end()) {
        out = known->second.second;
        return known->second.first;
    }
    FcConfig* config = Config();
    CMatch match;
    bool failed = true;
    if (config) {
        FcPattern* pattern = FcPatternCreate();
        if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        if (japanese) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* found = FcFontMatch(config, pattern, &result);
        FcChar8* file = nullptr;
        if (found && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
            match.path = reinterpret_cast<const char*>(file);
            int index = 0;
            if (FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch) match.index = index;
            failed = false;
        }
        if (found) FcPatternDestroy(found);
        FcPatternDestroy(pattern);
    }
    memo[key] = {failed, match};
    out = match;
    return failed;
}

void CSystemFont::Prepare() {
    (void)Config();
    (void)Library();
}

CSystemFont::CSystemFont() = default;

CSystemFont::~CSystemFont() {
    for (auto& entry : m_faces)
        if (entry.second.face) FT_Done_Face(entry.second.face);
}

CSystemFont::CSizedFace* CSystemFont::FaceFor(const std::string& path, int index, int size) {
    if (path.empty() || !Library()) return nullptr;
    CSizedFace& sized = m_faces[{path, index}];
    if (!sized.face && FT_New_Face(Library(), path.c_str(), index, &sized.face)) {
        sized.face = nullptr;
        return nullptr;
    }
    if (sized.size != size) {
        FreeTypeMetrics metrics;
        if (SizeFreeTypeFace(sized.face, size, true, metrics)) {
            sized.size = -1;
            return nullptr;
        }
        sized.size = size;
        sized.baseline = metrics.baseline;
    }
    return &sized;
}

bool CSystemFont::Open(const std::string& face, int charSet, int size, bool bold, bool italic) {
    m_size = size;
    m_current = m_fallback = m_latin = nullptr;
    m_path.clear();
    m_strikeoutSize = m_strikeoutPosition = m_underlineSize = m_underlinePosition = 0;
    m_averageWidth = (size + 1) / 2;
    const bool japanese = charSet == 128 || m_encoding != CHARSET_UTF8;
    CMatch match;
    const std::string family = FaceToUtf8(face, m_encoding);
    if (!Match(family, bold, italic, japanese, match)) {
        m_current = FaceFor(match.path, match.index, size);
        if (m_current) {
            FreeTypeMetrics metrics;
            if (!SizeFreeTypeFace(m_current->face, size, true, metrics)) {
                m_strikeoutSize = metrics.strikeoutSize;
                m_strikeoutPosition = metrics.strikeoutPosition;
                m_underlineSize = metrics.underlineSize;
                m_underlinePosition = metrics.underlinePosition;
                m_averageWidth = metrics.averageWidth;
            }
            m_path = match.path;
            // Made up only where the file itself is not bold or italic (fontconfig's own answer says
            // what it would synthesise, in its terms).
            m_embolden = bold && !(m_current->face->style_flags & FT_STYLE_FLAG_BOLD);
            m_oblique = italic && !(m_current->face->style_flags & FT_STYLE_FLAG_ITALIC);
        }
        CMatch fallback;
        if (!Match(kJapaneseDefault, bold, italic, true, fallback) && fallback.path != match.path) {
            m_fallback = FaceFor(fallback.path, fallback.index, size);
            m_fallbackEmbolden = m_fallback && bold && !(m_fallback->face->style_flags & FT_STYLE_FLAG_BOLD);
        }
        // Only the face a game gets without naming one: a face it names keeps its Latin letters.
        CMatch latin;
        if (m_current && family == kJapaneseDefault && !Match(kLatinFamily, bold, italic, false, latin) &&
            latin.path != match.path) {
            m_latin = FaceFor(latin.path, latin.index, size);
            m_latinEmbolden = m_latin && bold && !(m_latin->face->style_flags & FT_STYLE_FLAG_BOLD);
            m_latinOblique = m_latin && italic && !(m_latin->face->style_flags & FT_STYLE_FLAG_ITALIC);
        }
    }
    // Like the system's font creation, this never fails: without any face every glyph fails instead.
    return false;
}

bool CSystemFont::GetGlyph(uint16_t code, CGlyph& out) {
    if (!m_current || m_size < 1) return true;
    const uint32_t codePoint = FontCodeToUnicode(code, m_encoding);
    if (codePoint == 0) return true;
    CSizedFace* face = m_current;
    bool embolden = m_embolden, oblique = m_oblique;
    if (m_latinText && m_latin && FT_Get_Char_Index(m_latin->face, codePoint) != 0) {
        face = m_latin;
        embolden = m_latinEmbolden;
        oblique = m_latinOblique;
    } else if (m_fallback && FT_Get_Char_Index(face->face, codePoint) == 0 &&
               FT_Get_Char_Index(m_fallback->face, codePoint) != 0) {
        face = m_fallback;
        embolden = m_fallbackEmbolden;
    }
    if (face->size != m_size) {
        FreeTypeMetrics metrics;
        if (SizeFreeTypeFace(face->face, m_size, true, metrics)) return true;
        face->size = m_size;
        face->baseline = metrics.baseline;
    }
    const bool failed =
        RenderFreeTypeGlyph(face->face, codePoint, face->baseline, m_size, embolden, oblique, m_buffer, out);
    if (!failed && out.bitmap) return out.advance < 1 || out.cellHeight < 1;
    // A proportional face's blanks keep their own width.
    if (!failed && face == m_latin && out.advance >= 1) return false;
    // Nothing drawn: only the spaces have a width of their own.
    out = CGlyph();
    out.cellHeight = m_size;
    if (code == 0x20) out.advance = m_averageWidth;
    else if (code == 0x3000 || (code == 0x8140 && m_encoding == CHARSET_SJIS)) out.advance = 2 * m_averageWidth;
    else return true;
    return out.advance < 1;
}

std::vector<std::string> CSystemFont::ListFamilies(bool monospace) {
    std::vector<std::string> out;
    FcConfig* config = Config();
    if (!config) return out;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_FONTFORMAT, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (!fonts) return out;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        FcChar8* family = nullptr;
        FcChar8* format = nullptr;
        int spacing = FC_PROPORTIONAL;
        if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch) continue;
        if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
            std::string(reinterpret_cast<const char*>(format)) != "TrueType")
            continue;
        (void)FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
        if (monospace && spacing != FC_MONO) continue;
        std::string name(reinterpret_cast<const char*>(family));
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
    FcFontSetDestroy(fonts);
    return out;
}

} // namespace velmora
