// velmora-tool text: renders a line of text with the engine's fonts and layout into a PNG with
// alpha, for title images and for checking how a face name resolves. The parameters are the font
// property words a message layer takes (face, size, style, color, outlinecolor, …).
#include <algorithm>
#include <cstdio>
#include <string>

#include "FILE/CBinaryStream.h"
#include "FILE/CFile.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CJpg.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "SCRIPT/CharsetKind.h"
#include "TEXT/CTextRenderer.h"
#include "ToolCommands.h"

namespace velmora {
namespace tool {

namespace {

// Straight-alpha "over" of one glyph cell onto the transparent picture.
void Composite(CSurface& out, const CFontRenderer::CClippedSurface& glyph, int left, int top) {
    const CRect& r = glyph.GetRect();
    for (int y = 0; y < r.height; ++y) {
        if (top + y < 0 || top + y >= out.GetHeight()) continue;
        const uint8_t* s = glyph.GetSurface()->GetLine(r.y + y) + r.x * 4;
        uint8_t* d = out.GetLine(top + y);
        for (int x = 0; x < r.width; ++x, s += 4) {
            if (left + x < 0 || left + x >= out.GetWidth() || s[3] == 0) continue;
            uint8_t* p = d + (left + x) * 4;
            const int a = s[3], behind = p[3] * (255 - a) / 255, total = a + behind;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((s[c] * a + p[c] * behind) / total);
            p[3] = static_cast<uint8_t>(total);
        }
    }
}

} // namespace

int RunText(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: velmora-tool text OUT.png TEXT [name=value]...\n");
        return 1;
    }
    CFileFactory files;
    CGraphicLoaders loaders(files);
    loaders.AddLoader(std::make_shared<CPng>());
    loaders.AddLoader(std::make_shared<CJpg>());
    auto surfaces = std::make_shared<CSurfaceFactory>();
    CTextRenderer text(CreateFontRenderer(files, loaders, surfaces), nullptr);
    text.SetEncoding(CHARSET_UTF8);
    CTextProperty& p = text.GetProperty();
    p.width = p.height = 4096;
    p.rubySize = 0;
    for (size_t i = 2; i < args.size(); ++i) {
        const size_t eq = args[i].find('=');
        if (eq == std::string::npos || !p.SetParameter(args[i].substr(0, eq), args[i].substr(eq + 1))) {
            std::fprintf(stderr, "velmora-tool text: \"%s\": expected a font property as name=value\n", args[i].c_str());
            return 1;
        }
    }
    p.vertical = false;
    if (text.AddText(args[1]) < 0) {
        std::fprintf(stderr, "velmora-tool text: the text does not fit in 4096 x 4096 pixels\n");
        return 1;
    }
    text.Layout();
    CSurface out;
    if (out.Init(std::max(1, text.GetTextWidth()), std::max(1, text.GetTextHeight()), ISurface::PIXEL_BITS_32, 0)) {
        std::fprintf(stderr, "velmora-tool text: cannot make the picture\n");
        return 1;
    }
    out.Clear();
    for (const auto& line : text.GetLines())
        for (const auto& block : line->GetBlocks())
            for (const auto* row : {&block->GetChars(), &block->GetRubyChars()})
                for (const auto& ch : *row)
                    if (!ch->GetGlyph().IsEmpty())
                        Composite(out, ch->GetGlyph(), line->GetLeft() - p.left + block->GetLeft() + ch->GetLeft(),
                                  line->GetTop() - p.top + block->GetTop() + ch->GetTop());
    CPng png;
    CBinaryStream bytes;
    std::FILE* f = nullptr;
    if (png.Save(out, bytes, 9) || CreateFileWithDirectories(args[0], &f) || !f) {
        std::fprintf(stderr, "velmora-tool text: %s: cannot write it\n", args[0].c_str());
        return 1;
    }
    const CMemoryInfo& data = bytes.Flatten();
    const bool written = std::fwrite(data.GetData(), 1, data.GetSize(), f) == data.GetSize();
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "velmora-tool text: %s: cannot write it\n", args[0].c_str());
        return 1;
    }
    return 0;
}

} // namespace tool
} // namespace velmora
