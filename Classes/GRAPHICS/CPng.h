// PNG decoding and encoding on libpng. Every valid PNG colour type and depth is read: grey (depths
// below 8 expanded, any transparency chunk ignored) to PIXEL_BITS_8; palette and truecolour to
// PIXEL_BITS_24, or PIXEL_BITS_32 when they carry alpha or a tRNS chunk; grey with alpha to
// PIXEL_BITS_32; 16-bit channels are cut to 8. Saving writes unfiltered rows at a chosen zlib level,
// which keeps screenshots fast to write.
#pragma once

#include <map>
#include <string>

#include "FILE/CBinaryStream.h"
#include "GRAPHICS/IGraphicLoader.h"

namespace velmora {

class CPng : public IGraphicLoader {
public:
    using TextMap = std::map<std::string, std::string>;

    void GetExtensions(std::vector<std::string>& out) const override;
    [[nodiscard]] bool Load(ISurface* target, CFile& source) override;
    // Appends a PNG of `source` to `out` (nothing is appended on failure). `level` is zlib's 0-9.
    [[nodiscard]] bool Save(ISurface& source, CBinaryStream& out, int level, const TextMap& texts);
    [[nodiscard]] bool Save(ISurface& source, CBinaryStream& out, int level);

    // Text chunks (tEXt, zTXt, iTXt) placed before the image data of the last file read.
    const TextMap& GetTexts() const { return m_texts; }
    // Why the last Load or Save failed.
    const std::string& GetLastError() const { return m_error; }

private:
    TextMap m_texts;
    std::string m_error;
};

} // namespace velmora
