// A block of pixels that images are decoded into and renderers draw from (or into).
//
// Colour surfaces hold 32-bit pixels in B, G, R, A byte order (a little-endian 0xAARRGGBB word);
// an 8-bit surface holds one grey or alpha byte per pixel. Rows run top-down.
//
// Pixels are only reachable between Lock and Unlock: a texture-backed surface maps its storage in
// Lock and uploads it in Unlock, so GetLine and GetPitch mean nothing outside that window there. A
// render target (FLAG_RENDER_TARGET) of a GPU back end cannot be locked at all: GetLine gives null.
//
// Convention: functions returning bool return true on failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GRAPHICS/ISize.h"

namespace velmora {

class ISurface : public ISize {
public:
    enum PIXEL_BITS {
        PIXEL_BITS_8 = 0,  // 1 byte per pixel
        PIXEL_BITS_24 = 1, // 4 bytes per pixel, the fourth ignored
        PIXEL_BITS_32 = 2, // 4 bytes per pixel with alpha
    };
    enum : int { FLAG_RENDER_TARGET = 1 };
    // Larger sizes are refused by Init and by the decoders before they allocate anything; it is
    // also the smallest texture limit the GPU back ends are expected to meet.
    static constexpr int MAX_DIMENSION = 16384;
    // A few hundred bytes of PNG or JPEG can declare 16384 x 16384 pixels, a gibibyte before a single
    // row is read, so images are also capped by their pixel count (`MAX_IMAGE_MEGAPIXELS` in
    // system.ini; 64 Mi pixels, 8192 x 8192, by default).
    static constexpr int64_t DEFAULT_MAX_PIXELS = int64_t(64) << 20;
    static void SetMaxPixels(int64_t pixels) { s_maxPixels = pixels > 0 ? pixels : DEFAULT_MAX_PIXELS; }
    static int64_t GetMaxPixels() { return s_maxPixels; }
    // Whether a surface of this size is refused (by Init, and by the decoders before they allocate).
    static bool IsTooLarge(int64_t width, int64_t height) {
        return width > MAX_DIMENSION || height > MAX_DIMENSION || width * height > s_maxPixels;
    }

    // Discards the previous contents. Sizes below 0 or IsTooLarge, or an unknown pixel format, fail
    // and leave the surface without pixels. A 0 x 0 surface has no pixels.
    [[nodiscard]] virtual bool Init(int width, int height, PIXEL_BITS bits, int flags) = 0;
    virtual PIXEL_BITS GetPixelBits() const = 0;
    virtual int GetFlags() const = 0;
    bool IsRenderTarget() const { return (GetFlags() & FLAG_RENDER_TARGET) != 0; }
    // 1 for PIXEL_BITS_8, else 4.
    virtual int GetBytesPerPixel() const = 0;
    virtual int GetPitch() const = 0;
    // Bytes per pixel x width x height: what the surface costs, used by the surface cache.
    virtual size_t GetBufferSize() const = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // First byte of row y; null when there are no pixels to reach (or y is outside the surface).
    virtual uint8_t* GetLine(int y) = 0;
    // The pixel as its 1 or 4 bytes read as an integer (0xAARRGGBB); -1 when it cannot be reached.
    virtual int64_t GetPixel(int x, int y) = 0;
    // Every pixel set to the colour; an 8-bit surface takes its low byte.
    virtual void Fill(uint32_t colour) = 0;
    // Every byte set to 0; non-zero when the surface had pixels.
    virtual int Clear() = 0;
    // Called after a decoder has written a whole image into the surface.
    virtual void OnDecoded() {}
    // Called when a freshly loaded surface is about to be shown by a layer.
    virtual void OnAttach() {}

private:
    static inline int64_t s_maxPixels = DEFAULT_MAX_PIXELS;
};

} // namespace velmora
