// Hand-made fonts and a rig that lays text out and draws it into a plain surface with the software
// layers: what the text tests and the golden text images share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <string>

#include "FILE/CBinaryStream.h"
#include "FILE/CMemoryFile.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CharsetKind.h"
#include "TEXT/CFontRenderer.h"
#include "TEXT/CRenderedFontFile.h"
#include "TEXT/CTextRenderer.h"

namespace velmora {
namespace test {

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// UTF-8 text in the character set of `kind`.
inline std::string InCharset(const std::string& utf8, int32_t kind) {
    if (kind == CHARSET_UTF8) return utf8;
    std::string out;
    EXPECT_FALSE(Platform::ConvertEncoding("UTF-8", kind == CHARSET_SJIS ? "CP932" : "EUC-JP", utf8, out));
    return out;
}

inline std::string Le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// A PNG of w × h: grey coverage from `pixel` (8-bit), or 0xAARRGGBB with `colour32`.
template <typename Pixel>
std::string GlyphPng(int w, int h, bool colour32, Pixel pixel) {
    CSurface s;
    EXPECT_FALSE(s.Init(w, h, colour32 ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_8, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = pixel(x, y);
            if (!colour32) {
                s.GetLine(y)[x] = static_cast<uint8_t>(v);
                continue;
            }
            for (int c = 0; c < 4; ++c) s.GetLine(y)[x * 4 + c] = static_cast<uint8_t>(v >> (8 * c));
        }
    CPng png;
    CBinaryStream out;
    EXPECT_FALSE(png.Save(s, out, 1));
    const CMemoryInfo& bytes = out.Flatten();
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}

// A frame with a cross: easy to see where a glyph cell lies and that nothing else is drawn.
inline std::string BoxGlyph(int w, int h) {
    return GlyphPng(w, h, false, [=](int x, int y) -> uint32_t {
        return (x == 0 || y == 0 || x == w - 1 || y == h - 1 || x == y) ? 255 : 0;
    });
}

// An ".rft" file of `magic` holding `records` (code → record bytes) after a zeroed index; an "rft3"
// file gets `meta` as the record of code 0. Index entries of other codes stay 0 / 0.
inline std::string MakeRft(const char magic[5], const std::map<uint16_t, std::string>& records, bool utf8 = false,
                           const std::string& meta = std::string()) {
    std::map<uint16_t, std::string> all = records;
    if (!meta.empty()) all[0] = meta;
    uint32_t last = 0;
    for (const auto& r : all) {
        uint32_t at = 0;
        EXPECT_TRUE(CRenderedFontFile::IndexOffset(magic, utf8, r.first, at)) << r.first;
        last = std::max(last, at);
    }
    std::string file = std::string(magic, 4) + std::string(last + 8 - 4, '\0');
    for (const auto& r : all) {
        uint32_t at = 0;
        (void)CRenderedFontFile::IndexOffset(magic, utf8, r.first, at);
        file.replace(at, 8, Le32(static_cast<uint32_t>(file.size())) + Le32(static_cast<uint32_t>(r.second.size())));
        file += r.second;
    }
    return file;
}

// A "test_SIZE.rft" Shift_JIS font with box glyphs: Latin letters and ASCII signs half as wide as
// the size, the listed double-byte codes as wide as the size.
inline std::string BoxFont(int size, const std::vector<uint16_t>& wide) {
    std::map<uint16_t, std::string> records;
    for (uint16_t c = 0x21; c <= 0x7E; ++c) records[c] = BoxGlyph(size / 2, size);
    for (uint16_t c : wide) records[c] = BoxGlyph(size, size);
    return MakeRft("rft1", records);
}

// Fonts from memory, the software layers, and a screen to draw on.
struct TextRig {
    explicit TextRig(int width = 320, int height = 240) {
        loaders.AddLoader(std::make_shared<CPng>());
        EXPECT_FALSE(screen->Init(width, height, ISurface::PIXEL_BITS_32, 0));
        screen->Fill(0xFF202830);
        CRenderedFontFile::ForgetCharsets();
        CFontRenderer::ResetGlyphCache();
    }
    ~TextRig() { CFontRenderer::ResetGlyphCache(); }

    std::shared_ptr<CFontRenderer> NewFonts(int32_t kind = 0) {
        auto fonts = CreateFontRenderer(files, loaders, surfaces);
        fonts->SetEncoding(kind);
        return fonts;
    }
    // A text renderer using the box font "test" at `size` (ruby size half of it).
    std::shared_ptr<CTextRenderer> NewText(int size = 12, int32_t kind = 0) {
        auto text = std::make_shared<CTextRenderer>(NewFonts(kind), layers);
        text->SetEncoding(kind);
        CTextProperty& p = text->GetProperty();
        p.face = p.rubyFace = "test";
        p.size = static_cast<uint8_t>(size);
        p.rubySize = static_cast<uint8_t>(size / 2);
        return text;
    }
    void Draw(IDisplayObject& object, int x = 0, int y = 0) {
        CMatrix2D m;
        m.Translate(static_cast<float>(x), static_cast<float>(y));
        object.Draw(m, 255.0f);
    }

    CMemoryFileFactory files;
    CGraphicLoaders loaders{files};
    std::shared_ptr<CSurfaceFactory> surfaces = std::make_shared<CSurfaceFactory>();
    std::shared_ptr<CSurface> screen = std::make_shared<CSurface>();
    std::shared_ptr<CLayerFactory> layers =
        std::make_shared<CLayerFactory>(std::make_shared<CSurfaceRenderTarget>(screen));
};

} // namespace test
} // namespace velmora
