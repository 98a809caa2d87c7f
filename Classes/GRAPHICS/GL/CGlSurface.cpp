/*
 * Backs a CSurface with a GL texture, plus a framebuffer object for render targets, made through
 * the shared CGlRenderer. Plain surfaces mark themselves dirty whenever their CPU pixels may
 * change, and PrepareTexture uploads them before the next draw. Render targets keep only a size
 * and register as device handlers, so the renderer can drop and re-create their objects, empty,
 * around a reset. Each surface records the renderer generation its GL names came from, so names
 * from a replaced context are forgotten instead of deleted. Methods return true on failure and
 * keep the reason in m_error.
 */
#include "GRAPHICS/GL/CGlSurface.h"

#include "GRAPHICS/GL/CGlRenderer.h"
#include "GRAPHICS/GL/GlFunctions.h"

namespace velmora {

namespace {

// Rounds up only when asked, starting from 2: 100 gives 128, 64 stays 64, and 0 or 1 give 2.
int TextureSize(int size, bool powerOfTwo) {
    if (!powerOfTwo) return size;
    int t = 2;
    while (t < size)
        t <<= 1;
    return t;
}

} // namespace

CGlSurface::CGlSurface(std::shared_ptr<CGlRenderer> renderer) : m_renderer(std::move(renderer)) {}

// Stops being the renderer's target first so the renderer never keeps a pointer to a destroyed
// surface; the handler must go too because its lambdas capture this.
CGlSurface::~CGlSurface() {
    if (m_renderer->GetRenderTarget() == this) m_renderer->SetRenderTarget(nullptr);
    if (m_registered) m_renderer->RemoveDeviceHandler(this);
    ReleaseObjects();
}

// Drops the names without any GL call. A filter of -1 makes the next SetFiltering set both
// parameters, and dirty forces a full upload into the next texture.
void CGlSurface::Forget() {
    m_texture = m_framebuffer = 0;
    m_filter = -1;
    m_dirty = true;
}

void CGlSurface::ReleaseObjects() {
    // Names made in an older context died with it; deleting them now could hit the new context's.
    if (m_renderer->IsReady() && m_generation == m_renderer->GetGeneration()) {
        const gl::Functions& g = m_renderer->GetFunctions();
        if (m_framebuffer) g.DeleteFramebuffers(1, &m_framebuffer);
        if (m_texture) g.DeleteTextures(1, &m_texture);
    }
    Forget();
}

// Old objects are always released first, so a second Init with another size or format starts
// clean. A refused size or format leaves an empty 32-bit surface and returns true.
bool CGlSurface::Init(int width, int height, PIXEL_BITS bits, int flags) {
    ReleaseObjects();
    m_error.clear();
    bool target = (flags & FLAG_RENDER_TARGET) != 0;
    if (target && IsTooLarge(width, height)) {
        (void)CSurface::Init(0, 0, PIXEL_BITS_32, 0);
        m_error = "surface too large";
        return true;
    }
    if (target && bits == PIXEL_BITS_8) {
        (void)CSurface::Init(0, 0, PIXEL_BITS_32, 0);
        m_error = "an 8-bit surface cannot be a render target";
        return true;
    }
    // Render targets keep no pixels of their own in CPU memory.
    if (CSurface::Init(target ? 0 : width, target ? 0 : height, bits, flags)) {
        m_error = "cannot allocate the surface";
        return true;
    }
    // A render target's size lives here because its base was initialised as 0x0.
    m_targetWidth = target ? width : 0;
    m_targetHeight = target ? height : 0;
    // For example, 300x200 on a context that needs power-of-two sizes gets a 512x256 texture.
    m_textureWidth = TextureSize(width, m_renderer->NeedsPowerOfTwo());
    m_textureHeight = TextureSize(height, m_renderer->NeedsPowerOfTwo());
    m_dirty = true;
    // A surface re-initialised as a plain one stops listening for resets, since PrepareTexture
    // rebuilds its texture from the CPU pixels.
    if (!target) {
        if (m_registered) m_renderer->RemoveDeviceHandler(this);
        m_registered = false;
        return false;
    }
    if (!m_registered) {
        // Across a reset a render target comes back with its size and format, but empty.
        m_renderer->AddDeviceHandler(
            this, [this] { ReleaseObjects(); }, [this] { (void)CreateObjects(); });
        m_registered = true;
    }
    return CreateObjects();
}

int CGlSurface::GetWidth() const {
    return IsRenderTarget() ? m_targetWidth : CSurface::GetWidth();
}

int CGlSurface::GetHeight() const {
    return IsRenderTarget() ? m_targetHeight : CSurface::GetHeight();
}

size_t CGlSurface::GetBufferSize() const {
    return static_cast<size_t>(GetWidth()) * static_cast<size_t>(GetHeight()) *
           static_cast<size_t>(GetBytesPerPixel());
}

// Makes the texture at texture size with no data, plus a framebuffer for a render target. It
// returns false without creating anything when the renderer is not ready or a side is 0, so
// PrepareTexture returns 0 later.
bool CGlSurface::CreateObjects() {
    Forget();
    if (!m_renderer->IsReady() || GetWidth() == 0 || GetHeight() == 0) return false;
    const gl::Functions& g = m_renderer->GetFunctions();
    // The generation is taken before the names are generated, so ReleaseObjects deletes only names
    // from this context.
    m_generation = m_renderer->GetGeneration();
    g.GenTextures(1, &m_texture);
    g.BindTexture(GL_TEXTURE_2D, m_texture);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    SetFiltering(false);
    // An 8-bit surface becomes a one-channel luminance texture; the others use four bytes per
    // pixel.
    GLenum format = GetPixelBits() == PIXEL_BITS_8 ? GL_LUMINANCE : GL_RGBA;
    g.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), m_textureWidth, m_textureHeight, 0, format,
                 GL_UNSIGNED_BYTE, nullptr);
    if (IsRenderTarget()) {
        g.GenFramebuffers(1, &m_framebuffer);
        g.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        g.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
        bool complete = g.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete) {
            // All channels are unmasked because glClear honours the colour mask left by earlier
            // draws; a new target then starts as transparent black.
            g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            g.ClearColor(0, 0, 0, 0);
            g.Clear(GL_COLOR_BUFFER_BIT);
        }
        // An incomplete framebuffer gets its own message because glGetError would not report it.
        if (!complete || m_renderer->CheckError(__FILE__, __LINE__, "velmora::CGlSurface::Init")) {
            if (complete)
                m_error = m_renderer->GetLastError();
            else
                m_error = gl::FormatError(__FILE__, __LINE__, "velmora::CGlSurface::Init",
                                          "GL_FRAMEBUFFER_INCOMPLETE", "the texture cannot be drawn into");
            ReleaseObjects();
            return true;
        }
        // A render target has no CPU pixels, so nothing is left to upload.
        m_dirty = false;
        return false;
    }
    if (m_renderer->CheckError(__FILE__, __LINE__, "velmora::CGlSurface::Init")) {
        m_error = m_renderer->GetLastError();
        ReleaseObjects();
        return true;
    }
    return false;
}

uint8_t* CGlSurface::GetLine(int y) {
    if (IsRenderTarget()) return nullptr;
    m_dirty = true; // whoever asks for a row may write to it
    return CSurface::GetLine(y);
}

int64_t CGlSurface::GetPixel(int x, int y) {
    // -1 stands for no readable pixel, since a render target's pixels are only on the GPU.
    return IsRenderTarget() ? -1 : CSurface::GetPixel(x, y);
}

void CGlSurface::Fill(uint32_t colour) {
    if (!IsRenderTarget()) {
        CSurface::Fill(colour);
        m_dirty = true;
        return;
    }
    // A render target whose framebuffer failed or was never made ignores the fill.
    if (!m_framebuffer || !m_renderer->IsReady()) return;
    const gl::Functions& g = m_renderer->GetFunctions();
    g.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    // For example, 0x80FF0000 clears to GL colour (0, 0, 1, about 0.502): the lowest byte goes to
    // the texture's red channel.
    g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Channels in the engine's byte order: blue first.
    g.ClearColor((colour & 0xff) / 255.0f, ((colour >> 8) & 0xff) / 255.0f, ((colour >> 16) & 0xff) / 255.0f,
                 ((colour >> 24) & 0xff) / 255.0f);
    g.Clear(GL_COLOR_BUFFER_BIT);
}

int CGlSurface::Clear() {
    if (!IsRenderTarget()) {
        m_dirty = true;
        return CSurface::Clear();
    }
    Fill(0);
    // Returns 1 only when a framebuffer existed to be cleared.
    return m_framebuffer ? 1 : 0;
}

void CGlSurface::SetFiltering(bool linear) {
    int filter = linear ? GL_LINEAR : GL_NEAREST;
    // Skips GL when there is no texture or the filter is unchanged; otherwise the texture is left
    // bound.
    if (!m_texture || filter == m_filter) return;
    const gl::Functions& g = m_renderer->GetFunctions();
    g.BindTexture(GL_TEXTURE_2D, m_texture);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    m_filter = filter;
}

unsigned CGlSurface::PrepareTexture() {
    // Returns 0 when the renderer is not ready, the surface is empty or creation fails; otherwise
    // the texture stays bound to GL_TEXTURE_2D.
    if (!m_renderer->IsReady() || GetWidth() == 0 || GetHeight() == 0) return 0;
    if (m_texture && m_generation != m_renderer->GetGeneration()) Forget(); // the context was replaced
    if (!m_texture && CreateObjects()) return 0;
    const gl::Functions& g = m_renderer->GetFunctions();
    g.BindTexture(GL_TEXTURE_2D, m_texture);
    // Uploads only the surface's own width and height into the corner of a larger texture, for
    // example 300x200 into 512x256. It calls the base GetLine, taking row 0 as the start of the
    // whole image, so dirty is not set again.
    if (m_dirty && !IsRenderTarget()) {
        const uint8_t* pixels = CSurface::GetLine(0);
        if (pixels) {
            GLenum format = GetPixelBits() == PIXEL_BITS_8 ? GL_LUMINANCE : GL_RGBA;
            g.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, CSurface::GetWidth(), CSurface::GetHeight(), format,
                            GL_UNSIGNED_BYTE, pixels);
        }
        // Cleared even without pixels, so a surface with no buffer does not retry on every draw.
        m_dirty = false;
    }
    return m_texture;
}

} // namespace velmora
