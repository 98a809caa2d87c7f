// The OpenGL renderer (desktop OpenGL 2.1 or OpenGL ES 2.0).
//
// Implements: surfaces as textures (CGlSurface), render targets as framebuffer objects, the layer
// modes and the mask as one shader, linear filtering only when the matrix scales, rotates or mirrors,
// power-of-two textures only when the context needs them, vertical sync, and recovery: a resize or
// a lost context re-creates render targets empty while plain textures are re-uploaded from their
// CPU copies.
// Leaves out: display-mode changes (full screen is a desktop-sized window), multisampling.
//
// Frames are drawn into a screen-sized framebuffer object and copied to the window at RenderEnd,
// so the screen can be read back (CaptureScreen, -shot) after it has been presented.
//
// Textures keep the engine's byte order (B, G, R, A) in their R, G, B, A channels; the shader swaps
// on the way in and out, and only the copy to the window turns them into real RGBA.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "GRAPHICS/IGraphicRenderer.h"
#include "GRAPHICS/ISurfaceFactory.h"

namespace velmora {

namespace gl {
struct Functions;
}
class CGlSurface;

class CGlRenderer : public IGraphicRenderer {
public:
    CGlRenderer();
    ~CGlRenderer() override;
    CGlRenderer(const CGlRenderer&) = delete;
    CGlRenderer& operator=(const CGlRenderer&) = delete;

    [[nodiscard]] bool Init(Platform::WindowId window) override;
    void RenderStart() override;
    void RenderEnd() override;
    void Clear() override;
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    ISurface* GetRenderTarget() const override { return m_target; }
    void SetRenderTarget(ISurface* target) override;
    [[nodiscard]] bool CaptureScreen(ISurface& destination) override;
    [[nodiscard]] bool CaptureSurface(ISurface* source, ISurface& destination) override;
    void DrawSurface(const CDrawCommand& command) override;
    [[nodiscard]] bool ChangeMode(Platform::WindowId window) override;
    bool IsScreenLost() const override { return m_lost || m_screenFresh; }
    bool IsSoftware() const override { return false; }
    std::string GetName() const override { return "OpenGL"; }
    const std::string& GetLastError() const override { return m_error; }

    // Takes effect at the next Init.
    void SetVSync(bool on) { m_vsync = on; }
    // False makes Init fail on a context that draws on the CPU (Mesa's llvmpipe): the software
    // renderer is faster there. Takes effect at the next Init.
    void SetAcceptCpuRasteriser(bool accept) { m_acceptCpuRasteriser = accept; }
    // "OpenGL 2.1 Mesa ..." after Init.
    const std::string& GetDescription() const { return m_description; }
    bool NeedsPowerOfTwo() const { return m_needsPowerOfTwo || m_forcePowerOfTwo; }
    // Makes textures power-of-two sized as old hardware needs (tests).
    void SetForcePowerOfTwo(bool force) { m_forcePowerOfTwo = force; }

    // Render targets register here: `lost` drops their GL objects, `reset` re-creates them (empty).
    void AddDeviceHandler(const void* key, std::function<void()> lost, std::function<void()> reset);
    void RemoveDeviceHandler(const void* key);
    // Drops and re-creates every render target and the screen at the window's current size; with
    // `newContext` the GL context itself is replaced first. True on failure.
    [[nodiscard]] bool DeviceReset(bool newContext);
    // Treat the context as lost: the next RenderStart replaces it (tests; drivers that report a reset).
    void MarkContextLost() { m_lost = true; }
    bool IsContextLost() const { return m_lost; }
    // Changes with every new context: textures made in an older one are gone.
    uint32_t GetGeneration() const { return m_generation; }
    bool IsReady() const { return m_gl != nullptr && m_program != 0; }
    const gl::Functions& GetFunctions() const { return *m_gl; }
    // Binds the framebuffer the next draw goes into and sets its viewport; false when there is none.
    bool BindTarget(ISurface* target, int& width, int& height);
    // Records a failed GL call; true when there was one.
    bool CheckError(const char* file, int line, const char* function);
    void SetError(const std::string& text) { m_error = text; }

private:
    bool StartContext();
    void StopContext();
    bool CreateProgram();
    bool CreateScreen();
    void DestroyScreen();
    bool ReadFramebuffer(unsigned framebuffer, int width, int height, ISurface& destination);
    void DrawQuad(const float* positions, const float* texCoords, const float* maskCoords);

    Platform::WindowId m_window = 0;
    void* m_context = nullptr;
    std::unique_ptr<gl::Functions> m_gl;
    unsigned m_program = 0;
    int m_uProjection = -1, m_uTexture = -1, m_uMask = -1, m_uSourceKind = -1, m_uMaskKind = -1;
    int m_uAlpha = -1, m_uMode = -1, m_uKey = -1, m_uOutputRgba = -1;
    unsigned m_screenTexture = 0, m_screenFramebuffer = 0;
    int m_width = 0, m_height = 0;
    ISurface* m_target = nullptr;
    bool m_vsync = true;
    bool m_acceptCpuRasteriser = true;
    bool m_lost = false;
    bool m_screenFresh = true; // the screen was (re-)created and has not been presented since
    bool m_needsPowerOfTwo = false;
    bool m_forcePowerOfTwo = false;
    uint32_t m_generation = 0;
    std::map<const void*, std::pair<std::function<void()>, std::function<void()>>> m_handlers;
    std::string m_description;
    std::string m_error;
};

// Creates CGlSurface objects bound to the renderer.
class CGlSurfaceFactory : public ISurfaceFactory {
public:
    explicit CGlSurfaceFactory(std::shared_ptr<CGlRenderer> renderer) : m_renderer(std::move(renderer)) {}
    std::shared_ptr<ISurface> Create() override;

private:
    std::shared_ptr<CGlRenderer> m_renderer;
};

} // namespace velmora
