/*
 * Sets a line of text with the engine's text renderer, copies each laid-out glyph into a
 * transparent 32-bit picture, and saves pictures as PNG. RenderText builds its own file factory,
 * image loaders and font renderer on every call, applies the name=value words to the text
 * property, lays the text out and sizes the picture to the result. Over does all straight-alpha
 * blending, for glyph cells and for whole pictures. The two bool functions return true on failure.
 */
#include "TextPicture.h"

#include <algorithm>
#include <cstdio>

#include "FILE/CBinaryStream.h"
#include "FILE/CFile.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CJpg.h"
#include "GRAPHICS/CPng.h"
#include "SCRIPT/CharsetKind.h"
#include "TEXT/CTextRenderer.h"

namespace velmora {
namespace tool {

namespace {

// Straight-alpha over of source pixel s onto p, 4 bytes each with alpha in byte 3. With s alpha
// 128 on an opaque p, behind is 255*127/255 = 127 and total is 255, so each colour is (s*128 +
// p*127)/255; on a fully transparent p, behind is 0 and the colour is s's own.
void Over(uint8_t* p, const uint8_t* s) {
    const int a = s[3], behind = p[3] * (255 - a) / 255, total = a + behind;
    // Both alphas are zero, so there is nothing to blend and the division below would be by zero.
    if (total == 0) return;
    for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>((s[c] * a + p[c] * behind) / total);
    p[3] = static_cast<uint8_t>(total);
}

// One glyph cell onto the transparent picture.
void Composite(CSurface& out, const CFontRenderer::CClippedSurface& glyph, int left, int top) {
    // The glyph is a rectangle inside a larger surface, so rows and columns are read starting at
    // r.y and r.x.
    const CRect& r = glyph.GetRect();
    for (int y = 0; y < r.height; ++y) {
        if (top + y < 0 || top + y >= out.GetHeight()) continue;
        const uint8_t* s = glyph.GetSurface()->GetLine(r.y + y) + r.x * 4;
        uint8_t* d = out.GetLine(top + y);
        for (int x = 0; x < r.width; ++x, s += 4)
            if (left + x >= 0 && left + x < out.GetWidth() && s[3] != 0) Over(d + (left + x) * 4, s);
    }
}

} // namespace

bool RenderText(const std::string& textUtf8, const std::vector<std::string>& properties, CSurface& out,
                std::string& error) {
    CFileFactory files;
    CGraphicLoaders loaders(files);
    loaders.AddLoader(std::make_shared<CPng>());
    loaders.AddLoader(std::make_shared<CJpg>());
    auto surfaces = std::make_shared<CSurfaceFactory>();
    CTextRenderer text(CreateFontRenderer(files, loaders, surfaces), nullptr);
    text.SetEncoding(CHARSET_UTF8);
    CTextProperty& p = text.GetProperty();
    // Bounds the layout area; text that cannot fit makes AddText fail below.
    p.width = p.height = 4096;
    p.rubySize = 0;
    for (const std::string& word : properties) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos || !p.SetParameter(word.substr(0, eq), word.substr(eq + 1))) {
            error = "\"" + word + "\": expected a font property as name=value";
            return true;
        }
    }
    // Set after the property words so that none of them can turn on vertical layout.
    p.vertical = false;
    if (text.AddText(textUtf8) < 0) {
        error = "the text does not fit in 4096 x 4096 pixels";
        return true;
    }
    text.Layout();
    // At least 1 x 1, so an empty text still yields a picture.
    if (out.Init(std::max(1, text.GetTextWidth()), std::max(1, text.GetTextHeight()), ISurface::PIXEL_BITS_32,
                 0)) {
        error = "cannot make the picture";
        return true;
    }
    out.Clear();
    for (const auto& line : text.GetLines())
        for (const auto& block : line->GetBlocks())
            for (const auto* row : {&block->GetChars(), &block->GetRubyChars()})
                for (const auto& ch : *row)
                    if (!ch->GetGlyph().IsEmpty())
                        Composite(out, ch->GetGlyph(),
                                  line->GetLeft() - p.left + block->GetLeft() + ch->GetLeft(),
                                  line->GetTop() - p.top + block->GetTop() + ch->GetTop());
    return false;
}

void CompositeOver(CSurface& target, CSurface& picture, int left, int top) {
    for (int y = 0; y < picture.GetHeight(); ++y) {
        if (top + y < 0 || top + y >= target.GetHeight()) continue;
        const uint8_t* s = picture.GetLine(y);
        uint8_t* d = target.GetLine(top + y);
        for (int x = 0; x < picture.GetWidth(); ++x, s += 4)
            if (left + x >= 0 && left + x < target.GetWidth() && s[3] != 0) Over(d + (left + x) * 4, s);
    }
}

bool WritePng(CSurface& picture, const std::string& path) {
    CPng png;
    CBinaryStream bytes;
    std::FILE* f = nullptr;
    // The PNG is encoded into memory first, so no file is created when encoding fails.
    if (png.Save(picture, bytes, 9) || CreateFileWithDirectories(path, &f) || !f) return true;
    const CMemoryInfo& data = bytes.Flatten();
    const bool written = std::fwrite(data.GetData(), 1, data.GetSize(), f) == data.GetSize();
    // A failed close counts as a failure even when every byte was written.
    return std::fclose(f) != 0 || !written;
}

} // namespace tool
} // namespace velmora
