/*
 * Draws glyphs from a list of font sources into 32-bit atlas pages and keeps them in one cache
 * shared by every renderer. The cache is keyed by face number, the three colours, style, size and
 * character code. SetFont tries the sources in order and records the setting it opened.
 * RenderGlyph checks a small per-renderer table of recent results; on a miss, FindOrRender checks
 * the shared cache, otherwise reopens the wanted setting, asks the source for the glyph and paints
 * shadow, outline, body and lines into a new cell. RenderScaledGlyph swaps a CGlyphOrigin's
 * setting in around FindOrRender. ResetGlyphCache empties the cache and raises a generation
 * counter that makes every renderer's recent entries and face number stale.
 */
#include "TEXT/CFontRenderer.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "SCRIPT/CharsetKind.h"

namespace velmora {

namespace {

struct GlyphKey {
    uint32_t face; // the number of the face name in the cache's table
    uint32_t text, shadow, outline;
    // Style and size take 8 bits each and the code 16: bold (8) at size 24 for code 0x41 packs to
    // 0x08180041.
    uint32_t word; // style << 24 | size << 16 | code
    bool operator==(const GlyphKey& o) const {
        return word == o.word && text == o.text && shadow == o.shadow && outline == o.outline && face == o.face;
    }
};
struct GlyphKeyHash {
    // Mixes the five fields one at a time, xor then multiply in 64 bits. It then folds the high
    // bits down, so the low bits used for buckets depend on every field.
    size_t operator()(const GlyphKey& k) const {
        uint64_t h = 0xCBF29CE484222325ull;
        for (uint32_t v : {k.face, k.text, k.shadow, k.outline, k.word}) h = (h ^ v) * 0x100000001B3ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};
// The cache and the page chains live for the whole run, shared by every text layer.
struct GlyphCache {
    std::unordered_map<GlyphKey, CFontRenderer::CClippedSurface, GlyphKeyHash> glyphs;
    std::map<int, std::unique_ptr<CFontRenderer::CAtlas>> atlases; // band (size / 8) → pages
    std::vector<std::shared_ptr<ISurface>> pages;                  // every page made, for the memory figure
    // Face names by number: a key holds the number, so a lookup neither copies nor hashes the name.
    std::unordered_map<std::string, uint32_t> faces;
    // Bytes of the face names in the table, added into GetGlyphCacheMemory.
    size_t faceBytes = 0;
};

// Counts the resets of the shared cache (never 0), so a renderer's recent glyphs from before one are
// not used again.
uint64_t g_cacheGeneration = 1;

GlyphCache& Cache() {
    static GlyphCache* cache = new GlyphCache(); // outlives every renderer, even at exit
    return *cache;
}

// The page bytes of a colour, low byte first.
inline uint8_t Channel(uint32_t colour, int i) { return static_cast<uint8_t>(colour >> (8 * i)); }

// One horizontal line of the cell, `rows` thick from `top`, rows outside the cell skipped.
void PaintRows(ISurface& page, const CRect& cell, int top, int rows, uint32_t colour) {
    // top counts from the top of the cell, and rows above it or at or below cell.height are
    // skipped. Each kept row is painted opaque across the whole cell width, low colour byte first
    // to match the page's B, G, R, A layout.
    for (int r = top; r < top + rows; ++r) {
        if (r < 0 || r >= cell.height) continue;
        uint8_t* p = page.GetLine(cell.y + r) + cell.x * 4;
        for (int i = 0; i < cell.width; ++i, p += 4) {
            p[0] = Channel(colour, 0);
            p[1] = Channel(colour, 1);
            p[2] = Channel(colour, 2);
            p[3] = 255;
        }
    }
}

// A colour glyph (4 bytes per pixel) gives its alpha byte, and a coverage glyph gives its single
// byte. i and j index the bitmap, not the cell.
inline uint8_t Coverage(const CFont::CGlyph& g, int i, int j) {
    const uint8_t* row = g.bitmap + static_cast<ptrdiff_t>(j) * g.pitch;
    return g.bytesPerPixel == 4 ? row[i * 4 + 3] : row[i];
}

} // namespace

// ---- CAtlas ----------------------------------------------------------------------------------------

bool CFontRenderer::CAtlas::NewPage() {
    // Init returns true on failure. The page is recorded in the shared list, so
    // GetGlyphCacheMemory counts it even after the atlas has moved on to a newer page.
    auto page = m_surfaces->Create();
    if (!page || page->Init(PAGE_SIZE, PAGE_SIZE, ISurface::PIXEL_BITS_32, 0)) return false;
    page->Lock();
    page->Clear();
    page->Unlock();
    m_page = page;
    Cache().pages.push_back(page);
    ++m_pages;
    return true;
}

// Shelf packing: cells go left to right with a one-pixel gap. A cell that does not fit in the row
// starts a new row one pixel below that row's tallest cell. For example, at cursor x 100 a 30-wide
// cell takes x 100 and the next cell starts at 131. A cell larger than a page in either direction
// is refused.
bool CFontRenderer::CAtlas::Allocate(int w, int h, std::shared_ptr<ISurface>& page, CRect& cell) {
    if (w < 1 || h < 1 || w > PAGE_SIZE || h > PAGE_SIZE) return false;
    if (!m_page && !NewPage()) return false;
    if (m_cursorX + w > PAGE_SIZE) {
        m_cursorX = 0;
        m_cursorY += m_rowHeight + 1;
        m_rowHeight = 0;
    }
    // Checked after the row wrap, so a cell that fits neither the row nor the rows left on the
    // page starts a fresh page at 0, 0.
    if (m_cursorY + h > PAGE_SIZE) {
        // The old page lives on in the cells that refer to it.
        if (!NewPage()) return false;
        m_cursorX = m_cursorY = m_rowHeight = 0;
    }
    m_rowHeight = std::max(m_rowHeight, h);
    cell = CRect{m_cursorX, m_cursorY, w, h};
    page = m_page;
    m_cursorX += w + 1;
    return true;
}

// ---- CFontRenderer ---------------------------------------------------------------------------------

CFontRenderer::CFontRenderer(std::vector<std::shared_ptr<CFont>> sources, std::shared_ptr<ISurfaceFactory> surfaces)
    : m_sources(std::move(sources)), m_surfaces(std::move(surfaces)) {}

CFontRenderer::~CFontRenderer() = default;

// Recent entries are matched by code value, and a code stands for another character under another
// encoding. Setting generation to 0 makes all of them stale, since the cache generation is never
// 0.
void CFontRenderer::SetEncoding(int32_t kind) {
    m_encoding = kind;
    for (CRecent& r : m_recent) r.generation = 0;
    for (auto& source : m_sources)
        if (source) source->SetEncoding(kind);
}

bool CFontRenderer::SetFont(const std::string& face, int charSet, int size, bool bold, bool italic, bool underline,
                            bool strikeout) {
    // The recent-entry check does not compare faces, so a new face name drops the table. It also
    // forces FindOrRender to look up the face number again.
    if (face != m_face) {
        for (CRecent& r : m_recent) r.generation = 0;
        m_faceGeneration = 0;
    }
    m_face = face;
    m_size = static_cast<uint8_t>(size);
    // The shadow, outline and Latin bits are kept as they were; the bold, italic, underline and
    // strikeout bits are replaced from the arguments.
    m_style = static_cast<uint8_t>((m_style & (STYLE_SHADOW | STYLE_OUTLINE | STYLE_LATIN)) | (bold ? STYLE_BOLD : 0) |
                                   (italic ? STYLE_ITALIC : 0) | (underline ? STYLE_UNDERLINE : 0) |
                                   (strikeout ? STYLE_STRIKEOUT : 0));
    // Dropping the origin makes the next GetGlyphOrigin describe the new setting.
    m_origin.reset();
    // Open returns true on failure. The first source that opens becomes current, and the setting
    // it opened is recorded as both wanted and opened.
    for (auto& source : m_sources) {
        if (!source || source->Open(face, charSet, m_size, bold, italic)) continue;
        m_current = source;
        m_wanted = COpened{source.get(), face, charSet, m_size, bold, italic};
        m_opened = m_wanted;
        return false;
    }
    // The sources tried may have changed what the current one holds.
    m_opened = COpened{};
    // True when no source opened. m_current and m_wanted are left unchanged here, while m_face,
    // m_size and m_style already hold the new request.
    return true;
}

// Returns false at once when the opened setting is the wanted one; otherwise it reopens the wanted
// setting on the current source. m_opened is cleared first, so after a failed reopen every later
// call tries again.
bool CFontRenderer::OpenWanted() {
    if (m_opened == m_wanted) return false;
    m_opened = COpened{};
    if (!m_current ||
        m_current->Open(m_wanted.face, m_wanted.charSet, m_wanted.size, m_wanted.bold, m_wanted.italic))
        return true;
    m_opened = m_wanted;
    return false;
}

std::shared_ptr<const CFontRenderer::CGlyphOrigin>
CFontRenderer::GetGlyphOrigin(uint32_t textColour, uint32_t shadowColour, uint32_t outlineColour) {
    if (!m_current) return nullptr;
    textColour &= 0xFFFFFF;
    shadowColour &= 0xFFFFFF;
    outlineColour &= 0xFFFFFF;
    // The single held origin is reused while style, colours and encoding are unchanged. Face and
    // size changes come through SetFont, which drops it.
    const CGlyphOrigin* o = m_origin.get();
    if (o && o->style == m_style && o->text == textColour && o->shadow == shadowColour &&
        o->outline == outlineColour && o->encoding == m_encoding)
        return m_origin;
    auto made = std::make_shared<CGlyphOrigin>();
    made->face = m_face;
    made->charSet = m_wanted.charSet;
    made->encoding = m_encoding;
    made->size = m_size;
    made->style = m_style;
    made->text = textColour;
    made->shadow = shadowColour;
    made->outline = outlineColour;
    // The source's position in m_sources. A current source not found in the list gives
    // m_sources.size(), which RenderScaledGlyph refuses.
    made->source =
        static_cast<size_t>(std::find(m_sources.begin(), m_sources.end(), m_current) - m_sources.begin());
    m_origin = made;
    return m_origin;
}

CFontRenderer::CClippedSurface CFontRenderer::RenderScaledGlyph(const CGlyphOrigin& origin, uint16_t code,
                                                                int size) {
    // Only enlargement is accepted: sizes above the origin's and up to 255, the limit of the 8-bit
    // size field. An origin made under another encoding is refused because its codes would mean
    // other characters.
    if (code == 0 || size <= origin.size || size > 255 || origin.source >= m_sources.size() ||
        origin.encoding != m_encoding || !m_sources[origin.source])
        return CClippedSurface();
    // The scaled glyph goes through the same cache under its own size; the source is opened at that
    // size only when the glyph is missing, and opened back lazily by the next glyph of this setting.
    const auto current = m_current;
    const COpened wanted = m_wanted;
    const std::string face = m_face;
    const uint8_t keptSize = m_size, keptStyle = m_style;
    const uint32_t faceId = m_faceId;
    const uint64_t faceGeneration = m_faceGeneration;
    // Every member FindOrRender reads is swapped to the origin's setting. Setting m_faceGeneration
    // to 0 makes it look up the number of the origin's face.
    m_current = m_sources[origin.source];
    m_wanted = COpened{m_current.get(),
                       origin.face,
                       origin.charSet,
                       size,
                       (origin.style & STYLE_BOLD) != 0,
                       (origin.style & STYLE_ITALIC) != 0};
    m_face = origin.face;
    m_size = static_cast<uint8_t>(size);
    m_style = origin.style;
    m_faceGeneration = 0;
    // Packed like RenderGlyph's word, so the enlarged glyph gets its own cache entry: style 0,
    // size 48, code 0x41 gives 0x00300041. The recent table is not used here.
    const uint32_t word = static_cast<uint32_t>(m_style) << 24 | static_cast<uint32_t>(m_size) << 16 | code;
    CClippedSurface glyph = FindOrRender(code, word, origin.text, origin.shadow, origin.outline);
    m_current = current;
    m_wanted = wanted;
    m_face = face;
    m_size = keptSize;
    m_style = keptStyle;
    m_faceId = faceId;
    m_faceGeneration = faceGeneration;
    return glyph;
}

uint16_t CFontRenderer::CharCode(int32_t kind, const char* text, size_t length) {
    // Returns 0 for anything without a code: empty, truncated or broken text.
    if (!text || length == 0) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (kind != CHARSET_UTF8) {
        // Under a multibyte set, a lead byte with trail bytes is joined with the next byte, so
        // Shift_JIS 0x82 0xA0 gives 0x82A0. A missing or zero trail byte gives 0.
        if (TrailBytes(kind, s[0]) == 0) return s[0];
        return length >= 2 && s[1] != 0 ? static_cast<uint16_t>(s[0] << 8 | s[1]) : 0;
    }
    // UTF-8 to the first UTF-16 code unit; a broken sequence has no code.
    const int trail = TrailBytes(kind, s[0]);
    if (trail == 0) return s[0] < 0x80 ? s[0] : 0;
    if (trail > 3 || static_cast<size_t>(trail) >= length) return 0;
    // The lead byte keeps its payload bits (0x1F, 0x0F or 0x07 for 1 to 3 trail bytes), and each
    // trail byte adds six more. For example, C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
    uint32_t c = s[0] & (0x3F >> trail);
    for (int i = 1; i <= trail; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        c = c << 6 | (s[i] & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values beyond 0x10FFFF and encoded surrogates.
    if (c < kMin[trail] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    // A character above 0xFFFF returns only its high surrogate: U+1F600 gives 0xD800 + (0xF600 >>
    // 10) = 0xD83D.
    if (c >= 0x10000) return static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
    return static_cast<uint16_t>(c);
}

CFontRenderer::CClippedSurface CFontRenderer::RenderGlyph(uint16_t code, uint32_t textColour, uint32_t shadowColour,
                                                          uint32_t outlineColour) {
    if (!m_current || code == 0) return CClippedSurface();
    const uint32_t word = static_cast<uint32_t>(m_style) << 24 | static_cast<uint32_t>(m_size) << 16 | code;
    textColour &= 0xFFFFFF;
    shadowColour &= 0xFFFFFF;
    outlineColour &= 0xFFFFFF;
    // The top eight bits of a multiplicative hash of code and size pick one of 256 slots. Each
    // slot holds one entry, and a collision replaces it.
    CRecent& recent = m_recent[((code ^ static_cast<uint32_t>(m_size) << 16) * 0x9E3779B1u) >> 24];
    // An entry counts only if it was made in the current cache generation and has the same packed
    // word and colours.
    if (recent.generation == g_cacheGeneration && recent.word == word && recent.text == textColour &&
        recent.shadow == shadowColour && recent.outline == outlineColour)
        return recent.glyph;
    CClippedSurface found = FindOrRender(code, word, textColour, shadowColour, outlineColour);
    // The result is stored even when empty, so a failed glyph is not retried until its slot is
    // replaced.
    recent = CRecent{word, textColour, shadowColour, outlineColour, g_cacheGeneration, found};
    return found;
}

CFontRenderer::CClippedSurface CFontRenderer::FindOrRender(uint16_t code, uint32_t word, uint32_t textColour,
                                                           uint32_t shadowColour, uint32_t outlineColour) {
    GlyphCache& cache = Cache();
    // A face number is valid for one cache generation. A new name gets the table's size before
    // insertion as its number, and its length is added to the memory figure.
    if (m_faceGeneration != g_cacheGeneration) {
        auto made = cache.faces.emplace(m_face, static_cast<uint32_t>(cache.faces.size()));
        if (made.second) cache.faceBytes += m_face.size();
        m_faceId = made.first->second;
        m_faceGeneration = g_cacheGeneration;
    }
    GlyphKey key{m_faceId, textColour, shadowColour, outlineColour, word};
    auto hit = cache.glyphs.find(key);
    if (hit != cache.glyphs.end()) return hit->second;

    // Each band of eight sizes has its own atlas: 16 and 23 share band 2, and 24 is in band 3. The
    // atlas is created even if this glyph then fails.
    auto& atlas = cache.atlases[m_size / 8];
    if (!atlas) atlas = std::make_unique<CAtlas>(m_surfaces);

    CFont::CGlyph g;
    // After RenderScaledGlyph the source may still hold another size, so the wanted setting is
    // reopened before asking for the glyph. This failure and the ones below return an empty result
    // and add no cache entry.
    if (OpenWanted()) return CClippedSurface();
    m_current->SetLatinText(IsLatinText());
    if (m_current->GetGlyph(code, g)) return CClippedSurface();
    // S and O are 0 or 1 and widen the cell: with both, a 24 × 24 glyph cell takes 24 + 1 + 2 = 27
    // × 27 on the page.
    const int S = IsShadow() ? 1 : 0, O = IsOutline() ? 1 : 0;
    // A glyph record may claim any size; one that cannot sit on a page is refused, not clipped.
    if (g.advance < 1 || g.cellHeight < 1 || g.advance > CAtlas::PAGE_SIZE || g.cellHeight > CAtlas::PAGE_SIZE)
        return CClippedSurface();
    // The bitmap must lie wholly inside the advance × cellHeight cell, because the body loop below
    // writes without bounds checks.
    if (g.bitmap && (g.x < 0 || g.y < 0 || g.x + g.width > g.advance || g.y + g.height > g.cellHeight))
        return CClippedSurface();
    std::shared_ptr<ISurface> page;
    CRect cell;
    if (!atlas->Allocate(g.advance + S + 2 * O, g.cellHeight + S + 2 * O, page, cell)) return CClippedSurface();
    CClippedSurface result(page, cell);

    const bool lines = IsUnderline() || IsStrikeout();
    // Spaces (0x20, 0x3000, and 0x8140 under Shift_JIS) are not painted unless underline or
    // strikeout needs drawing. Their cell is still allocated and cached.
    const bool blank = code == 0x20 || code == 0x3000 || (code == 0x8140 && m_encoding == CHARSET_SJIS);
    if (!(blank && !lines)) {
        const int strikeSize = m_current->GetStrikeoutSize(), strikePos = m_current->GetStrikeoutPosition();
        const int underSize = m_current->GetUnderlineSize(), underPos = m_current->GetUnderlinePosition();
        const bool colour32 = g.bytesPerPixel == 4;
        const uint8_t* bitmap = g.bitmap;
        // With no bitmap, a zero size makes the bitmap loops skip, so only the lines are drawn.
        if (!bitmap) g.width = g.height = 0;
        page->Lock();
        auto pixel = [&](int cx, int cy) { return page->GetLine(cell.y + cy) + (cell.x + cx) * 4; };
        auto paintLines = [&](int offset, uint32_t colour) {
            if (IsUnderline()) PaintRows(*page, cell, underPos + offset, underSize, colour);
            if (IsStrikeout()) PaintRows(*page, cell, strikePos + offset, strikeSize, colour);
        };
        if (S) {
            // The shadow is offset 1 pixel below and right. With an outline it starts 3 from the
            // cell origin, which is 2 from the body drawn at offset 1.
            const int d = O ? 3 : 1;
            for (int j = 0; j < g.height; ++j) {
                const int cy = g.y + j + d;
                if (cy >= cell.height) break;
                for (int i = 0; i < g.width; ++i) {
                    const int cx = g.x + i + d;
                    if (cx >= cell.width) break;
                    const int a = Coverage(g, i, j);
                    uint8_t* p = pixel(cx, cy);
                    // The shadow colour is scaled by coverage, and alpha is the coverage: coverage
                    // 128 of 0xFFFFFF gives 127 per channel.
                    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(Channel(shadowColour, c) * a / 256);
                    p[3] = static_cast<uint8_t>(a);
                }
            }
            paintLines(d, shadowColour);
        }
        if (O) {
            // The mask is the glyph widened by a 3 × 3 maximum placed at offsets 0 to 2. With the
            // body drawn at offset 1, the outline extends one pixel on every side.
            std::vector<uint8_t> mask(static_cast<size_t>(cell.width) * cell.height, 0);
            for (int j = 0; j < g.height; ++j)
                for (int i = 0; i < g.width; ++i) {
                    const uint8_t a = Coverage(g, i, j);
                    if (a == 0) continue;
                    for (int v = 0; v < 3; ++v) {
                        const int my = g.y + j + v;
                        if (my >= cell.height) break;
                        uint8_t* m = &mask[static_cast<size_t>(my) * cell.width];
                        for (int u = 0; u < 3; ++u) {
                            const int mx = g.x + i + u;
                            if (mx < cell.width && m[mx] < a) m[mx] = a;
                        }
                    }
                }
            // For each line row r, the mask marks r and r + 2: the rows above and below the line
            // as it is drawn one row lower at offset O.
            auto maskLine = [&](int top, int rows) {
                for (int r = top; r < top + rows; ++r)
                    for (int row : {r, r + 2})
                        if (row >= 0 && row < cell.height)
                            std::fill_n(&mask[static_cast<size_t>(row) * cell.width], cell.width, uint8_t(255));
            };
            if (IsUnderline()) maskLine(underPos, underSize);
            if (IsStrikeout()) maskLine(strikePos, strikeSize);
            for (int cy = 0; cy < cell.height; ++cy) {
                const uint8_t* m = &mask[static_cast<size_t>(cy) * cell.width];
                uint8_t* p = pixel(0, cy);
                for (int cx = 0; cx < cell.width; ++cx, p += 4) {
                    const int a = m[cx];
                    // With a shadow, the outline is laid over it, adding the outline coverage to
                    // the rest of the shadow's alpha; without one, the outline is written
                    // directly.
                    if (S) {
                        for (int c = 0; c < 3; ++c)
                            p[c] = static_cast<uint8_t>(Channel(outlineColour, c) * a / 256 + p[c] * (255 - a) / 256);
                        p[3] = static_cast<uint8_t>(a + (255 - a) * p[3] / 256);
                    } else {
                        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(Channel(outlineColour, c) * a / 256);
                        p[3] = static_cast<uint8_t>(a);
                    }
                }
            }
        }
        // The body goes in last, offset by O, in the colour glyph's own B, G, R or in the text
        // colour.
        for (int j = 0; j < g.height; ++j) {
            const uint8_t* src = bitmap + static_cast<ptrdiff_t>(j) * g.pitch;
            uint8_t* p = pixel(g.x + O, g.y + j + O);
            for (int i = 0; i < g.width; ++i, p += 4) {
                const int a = colour32 ? src[i * 4 + 3] : src[i];
                uint8_t colour[3];
                for (int c = 0; c < 3; ++c) colour[c] = colour32 ? src[i * 4 + c] : Channel(textColour, c);
                // With no shadow or outline, the cell holds the full colour and the coverage as
                // alpha.
                if (!S && !O) {
                    p[0] = colour[0];
                    p[1] = colour[1];
                    p[2] = colour[2];
                    p[3] = static_cast<uint8_t>(a);
                    continue;
                }
                // Otherwise the body is laid over what lies beneath: na is the combined alpha, and
                // the mixed colour is divided by it. For example, coverage 128 of white over
                // opaque black gives na = 128 + 127 × 255 / 256 = 254, and each channel = (127 +
                // 0) × 255 / 254 = 127.
                const int na = a + (255 - a) * p[3] / 256;
                if (na == 255) {
                    p[0] = colour[0];
                    p[1] = colour[1];
                    p[2] = colour[2];
                } else if (na > 0) {
                    for (int c = 0; c < 3; ++c) {
                        const int mixed = (colour[c] * a / 256 + p[c] * (255 - a) / 256) * 255 / na;
                        p[c] = static_cast<uint8_t>(std::min(mixed, 255));
                    }
                } else {
                    // Nothing beneath and no coverage here, so the pixel stays as it was.
                    continue;
                }
                p[3] = static_cast<uint8_t>(na);
            }
        }
        // The lines go on last, opaque, shifted by O like the body.
        paintLines(O, textColour);
        page->Unlock();
    }
    // Blank cells are cached too, so each key's cell is made only once.
    cache.glyphs.emplace(key, result);
    return result;
}

// An estimate: the face name bytes, every page made since the last reset (including pages the
// atlases have moved past), and a rough cost for each map entry and bucket.
size_t CFontRenderer::GetGlyphCacheMemory() {
    const GlyphCache& cache = Cache();
    size_t bytes = cache.faceBytes;
    for (const auto& page : cache.pages) bytes += page->GetBufferSize();
    // Each entry: the key, the rectangle and its shared pointer, the node and its bucket.
    bytes += cache.glyphs.size() * (sizeof(GlyphKey) + sizeof(CClippedSurface) + 2 * sizeof(void*));
    bytes += cache.glyphs.bucket_count() * sizeof(void*);
    return bytes;
}

size_t CFontRenderer::GetGlyphCacheCount() { return Cache().glyphs.size(); }

void CFontRenderer::ResetGlyphCache() {
    // Raised first, so every renderer's recent entries and face number belong to the old
    // generation and are ignored from now on. The cache drops its page references; cells handed
    // out earlier still refer to their pages.
    ++g_cacheGeneration;
    GlyphCache& cache = Cache();
    cache.glyphs.clear();
    cache.atlases.clear();
    cache.pages.clear();
    cache.faces.clear();
    cache.faceBytes = 0;
}

} // namespace velmora
