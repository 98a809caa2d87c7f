/*
 * A CPU pixel buffer of opaque 0xAARRGGBB words, row after row with m_width words each, that
 * widgets paint into before it becomes a surface. Reset sizes and fills it; the rectangle calls
 * clip to it; DrawText blends glyph coverage from a CFont, walking the text character by character
 * in the given set, and Advances measures the same walk. MakeSurface copies the result into a new
 * 32-bit surface.
 */
#include "UI/CUiCanvas.h"

#include <algorithm>
#include <cstring>

#include "PLATFORM/CharsetKind.h"
#include "TEXT/CFont.h"
#include "TEXT/CFontRenderer.h"

namespace velmora {

void CUiCanvas::Reset(int width, int height, uint32_t rgb) {
    // Negative sizes become 0, an empty buffer in which every drawing call does nothing.
    m_width = std::max(0, width);
    m_height = std::max(0, height);
    // Only the low 24 bits of rgb are used and alpha is forced to 0xFF, so every pixel is opaque.
    m_pixels.assign(static_cast<size_t>(m_width) * m_height, 0xFF000000u | (rgb & 0xFFFFFF));
}

uint32_t CUiCanvas::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    return m_pixels[static_cast<size_t>(y) * m_width + x];
}

void CUiCanvas::FillRect(const CRect& r, uint32_t rgb) {
    // Clipping to the canvas keeps the row writes below inside the buffer.
    CRect c = Intersect(r, CRect{0, 0, m_width, m_height});
    for (int y = c.y; y < c.y + c.height; ++y)
        std::fill_n(&m_pixels[static_cast<size_t>(y) * m_width + c.x], c.width,
                    0xFF000000u | (rgb & 0xFFFFFF));
}

void CUiCanvas::FrameRect(const CRect& r, uint32_t rgb) {
    if (r.width <= 0 || r.height <= 0) return;
    FillRect(CRect{r.x, r.y, r.width, 1}, rgb);
    FillRect(CRect{r.x, r.y + r.height - 1, r.width, 1}, rgb);
    FillRect(CRect{r.x, r.y, 1, r.height}, rgb);
    FillRect(CRect{r.x + r.width - 1, r.y, 1, r.height}, rgb);
}

void CUiCanvas::DottedRect(const CRect& r, uint32_t rgb) {
    if (r.width <= 0 || r.height <= 0) return;
    // Every second pixel from the corner: a width of 5 marks x offsets 0, 2 and 4.
    for (int x = r.x; x < r.x + r.width; x += 2) {
        Blend(x, r.y, rgb, 255);
        Blend(x, r.y + r.height - 1, rgb, 255);
    }
    for (int y = r.y; y < r.y + r.height; y += 2) {
        Blend(r.x, y, rgb, 255);
        Blend(r.x + r.width - 1, y, rgb, 255);
    }
}

void CUiCanvas::Blend(int x, int y, uint32_t rgb, int coverage) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || coverage <= 0) return;
    uint32_t& d = m_pixels[static_cast<size_t>(y) * m_width + x];
    // Full coverage overwrites; partial coverage mixes the text colour with the pixel below.
    if (coverage >= 255) {
        d = 0xFF000000u | (rgb & 0xFFFFFF);
        return;
    }
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        int s = (rgb >> shift) & 0xFF, t = (d >> shift) & 0xFF;
        // Rounded per channel: source 255, destination 0, coverage 128 gives (32640 + 127) / 255 =
        // 128.
        out |= static_cast<uint32_t>((s * coverage + t * (255 - coverage) + 127) / 255) << shift;
    }
    d = out;
}

void CUiCanvas::Advances(CFont& font, int32_t kind, const std::string& text, std::map<size_t, int>& out) {
    out.clear();
    int x = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    for (const char* p = begin; p < end;) {
        // CharLength gives the bytes of the character at p in the set kind.
        size_t n = CharLength(kind, p, end);
        out[static_cast<size_t>(p - begin)] = x;
        CFont::CGlyph g;
        // A character adds its advance only when GetGlyph returns false; one without a glyph takes
        // no width.
        if (!font.GetGlyph(CFontRenderer::CharCode(kind, p, n), g)) x += g.advance;
        p += n;
    }
    // The end entry makes the map never empty, so TextWidth can read its last entry; an empty text
    // gives {0: 0}.
    out[text.size()] = x;
}

int CUiCanvas::TextWidth(CFont& font, int32_t kind, const std::string& text) {
    std::map<size_t, int> advances;
    Advances(font, kind, text, advances);
    return advances.rbegin()->second;
}

int CUiCanvas::DrawText(CFont& font, int32_t kind, const std::string& text, int x, int y, uint32_t rgb,
                        const CRect& clip) {
    const CRect area = Intersect(clip, CRect{0, 0, m_width, m_height});
    const char* p = text.data();
    const char* end = p + text.size();
    int pen = x;
    while (p < end) {
        size_t n = CharLength(kind, p, end);
        CFont::CGlyph g;
        uint16_t code = CFontRenderer::CharCode(kind, p, n);
        p += n;
        // Code 0 and characters without a glyph are skipped without moving the pen.
        if (code == 0 || font.GetGlyph(code, g)) continue;
        if (g.bitmap) {
            for (int row = 0; row < g.height; ++row) {
                const int py = y + g.y + row;
                if (py < area.y || py >= area.y + area.height) continue;
                const uint8_t* line = g.bitmap + static_cast<size_t>(row) * g.pitch;
                for (int col = 0; col < g.width; ++col) {
                    const int px = pen + g.x + col;
                    if (px < area.x || px >= area.x + area.width) continue;
                    // Colour glyphs (emoji fonts) give their alpha as the coverage of the text colour.
                    int coverage = g.bytesPerPixel == 4 ? line[col * 4 + 3] : line[col];
                    Blend(px, py, rgb, coverage);
                }
            }
        }
        // The pen moves even for glyphs with no bitmap, such as spaces.
        pen += g.advance;
    }
    // The width counts every advance, including pixels clipped away.
    return pen - x;
}

std::shared_ptr<ISurface> CUiCanvas::MakeSurface(ISurfaceFactory& factory) const {
    std::shared_ptr<ISurface> surface = factory.Create();
    // Init returning true is taken as failure; an empty canvas also gives null.
    if (!surface || m_width <= 0 || m_height <= 0 ||
        surface->Init(m_width, m_height, ISurface::PIXEL_BITS_32, 0))
        return nullptr;
    surface->Lock();
    for (int y = 0; y < m_height; ++y) {
        uint8_t* line = surface->GetLine(y);
        // A missing line stops the copy; the rows after it are left as the surface had them.
        if (!line) break;
        // 0xAARRGGBB words are the B, G, R, A bytes of a little-endian machine.
        for (int x = 0; x < m_width; ++x) {
            const uint32_t p = m_pixels[static_cast<size_t>(y) * m_width + x];
            line[x * 4] = p & 0xFF;
            line[x * 4 + 1] = (p >> 8) & 0xFF;
            line[x * 4 + 2] = (p >> 16) & 0xFF;
            line[x * 4 + 3] = (p >> 24) & 0xFF;
        }
    }
    surface->Unlock();
    surface->OnDecoded();
    return surface;
}

} // namespace velmora
