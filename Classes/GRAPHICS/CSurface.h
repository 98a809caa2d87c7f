// A surface in CPU memory: what the software renderer draws from and into, and the base of the
// texture-backed surfaces of the GPU back ends. Lock and Unlock do nothing here.
#pragma once

#include <memory>

#include "GRAPHICS/ISurface.h"
#include "GRAPHICS/ISurfaceFactory.h"

namespace velmora {

class CSurface : public ISurface {
public:
    CSurface() = default;
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;
    ~CSurface() override;

    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    [[nodiscard]] bool Init(int width, int height, PIXEL_BITS bits, int flags) override;
    PIXEL_BITS GetPixelBits() const override { return m_bits; }
    int GetFlags() const override { return m_flags; }
    int GetBytesPerPixel() const override { return m_bits == PIXEL_BITS_8 ? 1 : 4; }
    int GetPitch() const override { return m_width * GetBytesPerPixel(); }
    size_t GetBufferSize() const override;
    void Lock() override {}
    void Unlock() override {}
    uint8_t* GetLine(int y) override;
    int64_t GetPixel(int x, int y) override;
    void Fill(uint32_t colour) override;
    int Clear() override;

protected:
    // The pixel buffer, for subclasses that keep a CPU copy of their texture.
    uint8_t* GetPixels() const { return m_pixels.get(); }

private:
    std::unique_ptr<uint8_t[]> m_pixels;
    size_t m_capacity = 0;
    int m_width = 0;
    int m_height = 0;
    PIXEL_BITS m_bits = PIXEL_BITS_32;
    int m_flags = 0;
};

// The surface factory of the software renderer.
class CSurfaceFactory : public ISurfaceFactory {
public:
    std::shared_ptr<ISurface> Create() override;
};

} // namespace velmora
