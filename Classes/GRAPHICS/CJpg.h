// Baseline and progressive JPEG decoding on libjpeg-turbo, tuned for speed over the last bit of
// quality (fast integer IDCT, no fancy upsampling, no block smoothing), with an optional second
// JPEG whose grey levels become the alpha channel. Colour images give PIXEL_BITS_24, or
// PIXEL_BITS_32 with a mask; grey images without a mask give PIXEL_BITS_8. A file that ends early
// fails rather than showing a grey-padded picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GRAPHICS/IGraphicLoader.h"

namespace velmora {

class CJpg : public IGraphicLoader {
public:
    // Larger JPEG files (and MJA frames) are refused before they are read into memory.
    static constexpr int64_t MAX_FILE_BYTES = 256 * 1024 * 1024;

    void GetExtensions(std::vector<std::string>& out) const override;
    // Needs a target: a JPEG is never probed by its header alone.
    [[nodiscard]] bool Load(ISurface* target, CFile& source) override;
    // `mask` (may be null) must have the colour image's width and height; its grey levels (or
    // the luminance of a colour mask) become alpha.
    [[nodiscard]] bool LoadFromMemory(ISurface* target, const uint8_t* data, size_t length,
                                      const uint8_t* mask, size_t maskLength);

    const std::string& GetLastError() const { return m_error; }

private:
    std::string m_file;          // the last file read whole, reused between loads
    std::vector<uint8_t> m_mask; // decoded mask pixels, grown and never shrunk
    std::string m_error;
};

} // namespace velmora
