// Turns a character of the current font setting into a ready-to-draw glyph: a rectangle on a shared
// 32-bit page that already carries the text colour, the shadow, the outline and the lines.
//
// Glyph sources are tried in their list order at every SetFont; the first that opens serves every
// glyph until the next SetFont. Rendered glyphs stay in one process-wide cache, packed into 512 × 512
// pages (one chain of pages per band of eight sizes) that every text layer shares.
//
// Convention: functions returning bool return true on failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GRAPHICS/IDisplayObject.h"
#include "GRAPHICS/ISurfaceFactory.h"
#include "TEXT/CFont.h"

namespace velmora {

class CFileFactory;
class IGraphicLoader;

class CFontRenderer {
public:
    // A rectangle on a glyph page; without a surface there is nothing to draw (and nothing to lay
    // out: the text layer gives such a glyph zero size).
    class CClippedSurface {
    public:
        CClippedSurface() = default;
        CClippedSurface(std::shared_ptr<ISurface> surface, const CRect& rect)
            : m_surface(std::move(surface)), m_rect(rect) {}
        bool IsEmpty() const { return !m_surface; }
        const std::shared_ptr<ISurface>& GetSurface() const { return m_surface; }
        const CRect& GetRect() const { return m_rect; }
        int GetWidth() const { return m_surface ? m_rect.width : 0; }
        int GetHeight() const { return m_surface ? m_rect.height : 0; }

    private:
        std::shared_ptr<ISurface> m_surface;
        CRect m_rect;
    };

    // One chain of pages, filled row by row with a one-pixel gap between cells.
    class CAtlas {
    public:
        static constexpr int PAGE_SIZE = 512;
        explicit CAtlas(std::shared_ptr<ISurfaceFactory> surfaces) : m_surfaces(std::move(surfaces)) {}
        // A w × h cell on the current page, starting a fresh page when it is full; false when the
        // cell is larger than a page or no page can be made.
        bool Allocate(int w, int h, std::shared_ptr<ISurface>& page, CRect& cell);
        size_t GetPageCount() const { return m_pages; }

    private:
        bool NewPage();
        std::shared_ptr<ISurfaceFactory> m_surfaces;
        std::shared_ptr<ISurface> m_page;
        int m_cursorX = 0, m_cursorY = 0, m_rowHeight = 0;
        size_t m_pages = 0;
    };

    // What a glyph was made from, so that it can be made again at another size: one per font setting
    // and colours, shared by every glyph made under it.
    struct CGlyphOrigin {
        std::string face;
        int charSet = 0;
        int32_t encoding = 0;
        uint8_t size = 0, style = 0;
        uint32_t text = 0, shadow = 0, outline = 0;
        size_t source = 0; // the index of the source that served it
    };

    enum : uint8_t {
        STYLE_BOLD = 1,
        STYLE_ITALIC = 2,
        STYLE_UNDERLINE = 4,
        STYLE_STRIKEOUT = 8,
        STYLE_SHADOW = 16,
        STYLE_OUTLINE = 32,
        STYLE_LATIN = 64, // the glyphs belong to running Latin text (see CFont::SetLatinText)
    };

    // Takes the sources in the order they are tried. The surface factory makes the pages and must be
    // the active renderer's (the cache keeps the factory that made its pages until ResetGlyphCache).
    CFontRenderer(std::vector<std::shared_ptr<CFont>> sources, std::shared_ptr<ISurfaceFactory> surfaces);
    CFontRenderer(const CFontRenderer&) = delete;
    CFontRenderer& operator=(const CFontRenderer&) = delete;
    virtual ~CFontRenderer();

    virtual int32_t GetEncoding() const { return m_encoding; }
    // Where the glyph pages come from; text layers make their other surfaces there too.
    const std::shared_ptr<ISurfaceFactory>& GetSurfaceFactory() const { return m_surfaces; }
    // Also sets the kind on every source.
    virtual void SetEncoding(int32_t kind);

    // True when no source opened; the current source then stays as it was.
    [[nodiscard]] bool SetFont(const std::string& face, int charSet, int size, bool bold, bool italic,
                               bool underline, bool strikeout);
    void SetShadow(bool on) { SetStyleBit(STYLE_SHADOW, on); }
    void SetOutline(bool on) { SetStyleBit(STYLE_OUTLINE, on); }
    void SetLatinText(bool on) { SetStyleBit(STYLE_LATIN, on); }
    bool IsBold() const { return (m_style & STYLE_BOLD) != 0; }
    bool IsItalic() const { return (m_style & STYLE_ITALIC) != 0; }
    bool IsUnderline() const { return (m_style & STYLE_UNDERLINE) != 0; }
    bool IsStrikeout() const { return (m_style & STYLE_STRIKEOUT) != 0; }
    bool IsShadow() const { return (m_style & STYLE_SHADOW) != 0; }
    bool IsOutline() const { return (m_style & STYLE_OUTLINE) != 0; }
    bool IsLatinText() const { return (m_style & STYLE_LATIN) != 0; }
    const std::string& GetFace() const { return m_face; }
    int GetSize() const { return m_size; }
    uint8_t GetStyle() const { return m_style; }
    // The source that serves glyphs now (null before the first successful SetFont).
    CFont* GetCurrentSource() const { return m_current.get(); }

    // The 16-bit code of the character at the start of `text` (0 for an empty or broken one).
    uint16_t CharCode(const char* text, size_t length) const { return CharCode(m_encoding, text, length); }
    static uint16_t CharCode(int32_t kind, const char* text, size_t length);
    // Colours are 0xRRGGBB. Empty when there is no source, the code is 0 or no glyph can be made.
    CClippedSurface RenderGlyph(uint16_t code, uint32_t textColour, uint32_t shadowColour, uint32_t outlineColour);

    // The origin of the glyphs RenderGlyph makes now with these colours; null without a source.
    std::shared_ptr<const CGlyphOrigin> GetGlyphOrigin(uint32_t textColour, uint32_t shadowColour,
                                                       uint32_t outlineColour);
    // The glyph of `code` under `origin` at `size` pixels (the text of a window larger than the game),
    // from the same source that made the original and through the same cache. Empty when that source
    // has no such size (a pre-rendered font), the size is not larger than the origin's or the
    // character set changed since. Leaves the current setting as it was.
    CClippedSurface RenderScaledGlyph(const CGlyphOrigin& origin, uint16_t code, int size);
    // Bytes held by the glyph cache: its pages and its entries.
    static size_t GetGlyphCacheMemory();
    static size_t GetGlyphCacheCount();
    // Drops every cached glyph and page (at exit, and when the renderer that made the pages goes).
    static void ResetGlyphCache();

private:
    // The shared cache's glyph, rendered into it when missing; colours without their top byte.
    CClippedSurface FindOrRender(uint16_t code, uint32_t word, uint32_t textColour, uint32_t shadowColour,
                                 uint32_t outlineColour);
    void SetStyleBit(uint8_t bit, bool on) { m_style = on ? (m_style | bit) : (m_style & ~bit); }
    // Opens the current source at the wanted setting when it was last opened at another (a scaled
    // glyph opens it at its own size). True on failure.
    bool OpenWanted();
    // A source's setting: what Open was last called with, or is wanted now.
    struct COpened {
        CFont* source = nullptr;
        std::string face;
        int charSet = 0, size = 0;
        bool bold = false, italic = false;
        bool operator==(const COpened& o) const {
            return source == o.source && size == o.size && charSet == o.charSet && bold == o.bold &&
                   italic == o.italic && face == o.face;
        }
    };
    COpened m_wanted, m_opened;
    std::shared_ptr<const CGlyphOrigin> m_origin;

    // The glyphs this renderer asked for last, in front of the shared cache: text repeats its
    // characters, and a hit here costs no key string and no hash. Valid for one face and one
    // generation of the shared cache.
    struct CRecent {
        uint32_t word = 0, text = 0, shadow = 0, outline = 0;
        uint64_t generation = 0; // 0: empty
        CClippedSurface glyph;
    };
    std::array<CRecent, 256> m_recent; // indexed by the top byte of a multiplicative hash

    std::vector<std::shared_ptr<CFont>> m_sources;
    std::shared_ptr<ISurfaceFactory> m_surfaces;
    std::shared_ptr<CFont> m_current;
    int32_t m_encoding = 0;
    std::string m_face;
    // The number of m_face in the shared cache, valid while m_faceGeneration is its generation.
    uint32_t m_faceId = 0;
    uint64_t m_faceGeneration = 0;
    uint8_t m_size = 0;
    uint8_t m_style = 0;
};

// A font renderer with the three standard sources in their order: a font file of the game (through
// `files`), a pre-rendered ".rft" font (decoded by `loader`), an installed font of that face name.
// `files` and `loader` must outlive the renderer.
std::shared_ptr<CFontRenderer> CreateFontRenderer(CFileFactory& files, IGraphicLoader& loader,
                                                  std::shared_ptr<ISurfaceFactory> surfaces);

// The installed-font glyph source alone (engine-drawn widgets draw with it, outside the glyph cache).
std::shared_ptr<CFont> CreateInstalledFont();

// Installed font families that cover Japanese, each once (UTF-8 names); `monospace` keeps the
// fixed-pitch ones.
std::vector<std::string> ListInstalledFontFamilies(bool monospace);

} // namespace velmora
