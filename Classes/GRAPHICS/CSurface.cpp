/*
 * Keeps an image as one CPU buffer of 1 byte per pixel for 8-bit surfaces and 4 for 24- and 32-bit
 * ones, with rows packed at width × bytes per pixel. Init sizes the buffer and must come first;
 * the other methods return null, -1 or 0, or do nothing, while no buffer exists.
 */
#include "GRAPHICS/CSurface.h"

#include <cstring>
#include <new>

namespace velmora {

CSurface::~CSurface() = default;

bool CSurface::Init(int width, int height, PIXEL_BITS bits, int flags) {
    bool badBits = bits != PIXEL_BITS_8 && bits != PIXEL_BITS_24 && bits != PIXEL_BITS_32;
    // Bad input leaves an empty surface and reports failure (true), keeping the old format and
    // flags.
    if (badBits || width < 0 || height < 0 || IsTooLarge(width, height)) {
        m_pixels.reset();
        m_capacity = 0;
        m_width = m_height = 0;
        return true;
    }
    // 24-bit pixels take 4 bytes too: 640×480 at 24 bits needs 1,228,800 bytes.
    size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * (bits == PIXEL_BITS_8 ? 1u : 4u);
    // The contents after Init are undefined, so a buffer of the right size is kept: an animation
    // decodes every frame into the same surface.
    if (size != m_capacity || !m_pixels) {
        m_pixels.reset();
        m_capacity = 0;
        if (size > 0) {
            m_pixels.reset(new (std::nothrow) uint8_t[size]);
            // On allocation failure the size reads 0×0 and true is returned.
            if (!m_pixels) {
                m_width = m_height = 0;
                return true;
            }
            m_capacity = size;
        }
    }
    m_width = width;
    m_height = height;
    m_bits = bits;
    m_flags = flags;
    return false;
}

size_t CSurface::GetBufferSize() const {
    return static_cast<size_t>(m_width) * static_cast<size_t>(m_height) *
           static_cast<size_t>(GetBytesPerPixel());
}

uint8_t* CSurface::GetLine(int y) {
    if (!m_pixels || y < 0 || y >= m_height) return nullptr;
    return m_pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(GetPitch());
}

int64_t CSurface::GetPixel(int x, int y) {
    uint8_t* line = GetLine(y);
    if (!line || x < 0 || x >= m_width) return -1;
    if (m_bits == PIXEL_BITS_8) return line[x];
    const uint8_t* p = line + static_cast<size_t>(x) * 4;
    // Bytes are packed little-endian: byte 0 is the lowest.
    return static_cast<int64_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void CSurface::Fill(uint32_t colour) {
    if (!m_pixels) return;
    if (m_bits == PIXEL_BITS_8) {
        // Only the low byte of the colour is used for 8-bit surfaces.
        std::memset(m_pixels.get(), static_cast<int>(colour & 0xff), m_capacity);
        return;
    }
    uint8_t bytes[4] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                        static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 24)};
    // Row 0 is written pixel by pixel, then copied into every later row, which is cheaper than
    // writing each pixel.
    uint8_t* first = m_pixels.get();
    for (int x = 0; x < m_width; ++x)
        std::memcpy(first + static_cast<size_t>(x) * 4, bytes, 4);
    size_t pitch = static_cast<size_t>(GetPitch());
    for (int y = 1; y < m_height; ++y)
        std::memcpy(first + pitch * static_cast<size_t>(y), first, pitch);
}

int CSurface::Clear() {
    if (!m_pixels) return 0;
    // Clears the whole allocation; returns 1 when there was a buffer, 0 otherwise.
    std::memset(m_pixels.get(), 0, m_capacity);
    return 1;
}

std::shared_ptr<ISurface> CSurfaceFactory::Create() {
    return std::make_shared<CSurface>();
}

} // namespace velmora
