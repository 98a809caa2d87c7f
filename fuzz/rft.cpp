// Pre-rendered ".rft" fonts: the index, the code tables and the glyph images they point at.
#include "FILE/CMemoryFile.h"
#include "FuzzTarget.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CPng.h"
#include "PLATFORM/CharsetKind.h"
#include "TEXT/CRenderedFont.h"
#include "TEXT/CRenderedFontFile.h"

#include <memory>
#include <string>

VELMORA_FUZZ_TARGET(rft) {
    using namespace velmora;
    // The first byte picks the charset kind the game declares; the rest is the file.
    if (size < 1) return 0;
    const int32_t kinds[] = {CHARSET_SJIS, CHARSET_EUCJP, CHARSET_UTF8};
    CRenderedFontFile::ForgetCharsets();
    CMemoryFileFactory files;
    files.Set("f_16.rft", std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    CGraphicLoaders loaders(files);
    loaders.AddLoader(std::make_shared<CPng>());
    CRenderedFont font(files, loaders);
    font.SetEncoding(kinds[data[0] % 3]);
    if (font.Open("f", 128, 16, false, false)) return 0;
    // Codes at the edges of every table, and a few in the middle.
    for (uint16_t code : {0x0020, 0x0041, 0x00FF, 0x3042, 0x829F, 0x8140, 0xA4A2, 0xFFFF, 0x0000}) {
        CFont::CGlyph glyph;
        (void)font.GetGlyph(code, glyph);
    }
    return 0;
}
