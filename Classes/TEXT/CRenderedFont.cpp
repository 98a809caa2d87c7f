/*
 * Serves glyphs from pre-rendered image files, one per face and size, instead of rasterising
 * outlines. Open settles on a file and its line metrics; GetGlyph then opens that file for each
 * code and decodes the glyph image into the one reused CGlyphImage through the graphic loader.
 * Both return false on success and true on failure, and GetGlyph fails until an Open has
 * succeeded.
 */
#include "TEXT/CRenderedFont.h"

#include "GRAPHICS/IGraphicLoader.h"
#include "SCRIPT/CharsetKind.h"
#include "TEXT/CFontRenderer.h"
#include "TEXT/CRenderedFontFile.h"

namespace velmora {

namespace {

// Takes a decoded glyph only when it can sit on a glyph page: a record claiming a huge image is
// refused before the decoder allocates anything for it.
class CGlyphImage : public CSurface {
public:
    // Oversized dimensions leave a zero-size surface and report true; GetGlyph's width check then
    // refuses the glyph.
    bool Init(int width, int height, PIXEL_BITS bits, int flags) override {
        if (width > CFontRenderer::CAtlas::PAGE_SIZE || height > CFontRenderer::CAtlas::PAGE_SIZE) {
            (void)CSurface::Init(0, 0, bits, flags);
            return true;
        }
        return CSurface::Init(width, height, bits, flags);
    }
};

} // namespace

CRenderedFont::CRenderedFont(CFileFactory& files, IGraphicLoader& loader)
    : m_files(files), m_loader(loader), m_image(std::make_unique<CGlyphImage>()) {}

CRenderedFont::~CRenderedFont() = default;

bool CRenderedFont::Open(const std::string& face, int /*charSet*/, int size, bool /*bold*/, bool /*italic*/) {
    // Face "Gothic" at size 24 reads "Gothic_24.rft"; the character set, bold and italic are
    // ignored.
    const std::string name = face + "_" + std::to_string(size) + ".rft";
    CRenderedFontFile file(m_files);
    if (!file.OpenGlyph(name, 0)) {
        std::string text;
        // A failed read parses an empty text, so the metrics take whatever ParseMetadata gives for
        // nothing.
        if (file.ReadAll(text)) text.clear();
        const CRenderedFontFile::CMetadata meta = CRenderedFontFile::ParseMetadata(text);
        m_strikeoutSize = meta.strikeoutSize;
        m_strikeoutPosition = meta.strikeoutPosition;
        m_underlineSize = meta.underlineSize;
        m_underlinePosition = meta.underlinePosition;
        m_color32 = meta.color32;
    } else if (!file.OpenGlyph(name, 0x41)) {
        m_strikeoutSize = m_strikeoutPosition = m_underlineSize = m_underlinePosition = 0;
        m_color32 = file.IsColor32();
    } else {
        return true;
    }
    m_fileName = name;
    m_size = size;
    return false;
}

bool CRenderedFont::GetGlyph(uint16_t code, CGlyph& out) {
    if (m_fileName.empty()) return true;
    out = CGlyph();
    CRenderedFontFile file(m_files);
    if (file.OpenGlyph(m_fileName, code)) {
        out.cellHeight = m_size;
        // A code missing from the file still works for three blanks with no bitmap: at size 24 a
        // space advances 12 (size 25 gives 13), while 0x3000, and 0x8140 under SJIS, advance 24.
        if (code == 0x20) out.advance = (m_size + 1) / 2;
        else if (code == 0x3000 || (code == 0x8140 && m_encoding == CHARSET_SJIS)) out.advance = m_size;
        else return true;
        return false;
    }
    const ISurface::PIXEL_BITS wanted = m_color32 ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_8;
    // A true result from the loader, a pixel depth other than the one Open found, or a zero-size
    // image all refuse the glyph.
    if (m_loader.Load(m_image.get(), file) || m_image->GetPixelBits() != wanted || m_image->GetWidth() < 1 ||
        m_image->GetHeight() < 1)
        return true;
    // bitmap points into m_image, which the next GetGlyph loads into again, so the caller takes
    // the pixels first.
    out.bitmap = m_image->GetLine(0);
    out.advance = out.width = m_image->GetWidth();
    out.cellHeight = out.height = m_image->GetHeight();
    out.bytesPerPixel = m_color32 ? 4 : 1;
    out.pitch = m_image->GetPitch();
    return false;
}

} // namespace velmora
