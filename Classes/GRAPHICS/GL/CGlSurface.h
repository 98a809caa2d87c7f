// A surface drawn by the OpenGL renderer.
//
// A plain surface keeps its pixels in CPU memory (its CSurface base) and uploads them to its texture
// before it is next drawn whenever they may have changed (Unlock, GetLine, Fill, Clear, OnDecoded),
// so its texture survives anything that happens to the context. A render target (FLAG_RENDER_TARGET)
// is a texture with a framebuffer object: its pixels cannot be reached (GetLine gives null), Fill
// clears it on the GPU, and it comes back empty after a reset.
#pragma once

#include <memory>
#include <string>

#include "GRAPHICS/CSurface.h"

namespace velmora {

class CGlRenderer;

class CGlSurface : public CSurface {
public:
    explicit CGlSurface(std::shared_ptr<CGlRenderer> renderer);
    ~CGlSurface() override;

    // PIXEL_BITS_8 render targets are refused (a grey texture cannot be drawn into).
    [[nodiscard]] bool Init(int width, int height, PIXEL_BITS bits, int flags) override;
    int GetWidth() const override;
    int GetHeight() const override;
    size_t GetBufferSize() const override;
    void Unlock() override { m_dirty = true; }
    uint8_t* GetLine(int y) override;
    int64_t GetPixel(int x, int y) override;
    void Fill(uint32_t colour) override;
    int Clear() override;
    void OnDecoded() override { m_dirty = true; }

    // The texture may be larger than the surface when the context needs power-of-two sizes.
    int GetTextureWidth() const { return m_textureWidth; }
    int GetTextureHeight() const { return m_textureHeight; }
    const std::string& GetLastError() const { return m_error; }

    // For the renderer: the texture, uploaded first when the pixels changed; 0 when there is none.
    unsigned PrepareTexture();
    unsigned GetFramebuffer() const { return m_framebuffer; }
    void SetFiltering(bool linear);

private:
    bool CreateObjects();
    void ReleaseObjects();
    void Forget();

    std::shared_ptr<CGlRenderer> m_renderer;
    unsigned m_texture = 0;
    unsigned m_framebuffer = 0;
    int m_textureWidth = 0, m_textureHeight = 0;
    int m_targetWidth = 0, m_targetHeight = 0; // render targets keep no CPU pixels
    uint32_t m_generation = 0;
    bool m_dirty = true;
    bool m_registered = false;
    int m_filter = -1; // the texture's current filter (GL enum), -1 unknown
    std::string m_error;
};

} // namespace velmora
