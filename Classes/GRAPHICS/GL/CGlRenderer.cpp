/*
 * Implements the OpenGL renderer. Init creates a context, loads the functions, compiles a single
 * shader program and makes an offscreen screen texture with its own framebuffer. Each frame,
 * RenderStart clears that screen. DrawSurface blends surfaces into it, or into a render-target
 * surface, through the same program. RenderEnd then copies the screen to the window and swaps. A
 * lost context sets m_lost; the next RenderStart then rebuilds everything, calling registered lost
 * handlers before the rebuild and reset handlers after it. CaptureScreen and CaptureSurface read
 * pixels back into 24-bit surfaces.
 */
#include "GRAPHICS/GL/CGlRenderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GRAPHICS/GL/CGlSurface.h"
#include "GRAPHICS/GL/GlFunctions.h"
#include "GRAPHICS/SOFT/SoftDraw.h"
#include "PLATFORM/PlatformGl.h"

// The macro passes the file and line of each check site, so the error names where the check was
// made.
#define VELMORA_GL_CHECK(function) CheckError(__FILE__, __LINE__, function)

namespace velmora {

namespace {

// These indices are bound to the attribute names before linking, so DrawQuad can use fixed
// numbers.
enum Attribute : GLuint { kPosition = 0, kTexCoord = 1, kMaskCoord = 2 };
// These values must match the uSourceKind cases in the fragment shader.
enum SourceKind { kColour = 0, kOpaque = 1, kGrey = 2 };

// uProjection.xy scales pixel coordinates and .zw shifts them into clip space: for an 800-pixel
// target, x = 0 maps to -1 and x = 800 maps to 2/800·800 − 1 = 1.
const char kVertexShader[] = R"(
attribute vec2 aPosition;
attribute vec2 aTexCoord;
attribute vec2 aMaskCoord;
uniform vec4 uProjection;
varying vec2 vTexCoord;
varying vec2 vMaskCoord;
void main() {
    vTexCoord = aTexCoord;
    vMaskCoord = aMaskCoord;
    gl_Position = vec4(aPosition * uProjection.xy + uProjection.zw, 0.0, 1.0);
}
)";

// One pass per draw: the source with the draw's alpha, the grey mask scaling that alpha, and the
// fade toward white or black that lets the multiply and screen blend functions honour alpha.
const char kFragmentShader[] = R"(
uniform sampler2D uTexture;
uniform sampler2D uMask;
uniform int uSourceKind;   // 0 colour with alpha, 1 opaque colour, 2 grey coverage (black)
uniform int uMaskKind;     // 0 none, 1 grey, 2 alpha of a colour mask
uniform float uAlpha;
uniform int uMode;
uniform vec4 uKey;         // key colour, w = 1 when keying
uniform int uOutputRgba;   // 1: real RGBA for the window, 0: the engine's B, G, R, A order
varying vec2 vTexCoord;
varying vec2 vMaskCoord;
void main() {
    vec4 t = texture2D(uTexture, vTexCoord);
    vec4 c;
    if (uSourceKind == 2) c = vec4(0.0, 0.0, 0.0, t.r);
    else c = t.bgra;
    if (uSourceKind == 1) c.a = 1.0;
    if (uMaskKind == 1) c.a *= texture2D(uMask, vMaskCoord).r;
    else if (uMaskKind == 2) c.a *= texture2D(uMask, vMaskCoord).a;
    if (uMode == 3) {
        if (c.a <= 0.0) discard;
        if (uKey.w > 0.5 && all(lessThan(abs(c.rgb - uKey.rgb), vec3(0.5 / 255.0)))) discard;
        c.a = uAlpha;
    } else {
        c.a *= uAlpha;
    }
    if (uMode == 2) c.rgb = mix(vec3(1.0), c.rgb, c.a);
    else if (uMode == 4) c.rgb *= c.a;
    gl_FragColor = uOutputRgba == 1 ? c : c.bgra;
}
)";

// Mesa's llvmpipe and softpipe and the old swrast: OpenGL without a GPU.
bool IsCpuRasteriser(const char* renderer) {
    // This is a substring test, so any renderer string that contains one of these names matches.
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (std::strstr(renderer, name)) return true;
    return false;
}

// atoi reads the leading digits: "4.6 ..." gives 4, and "OpenGL ES 3.2" gives 3 once the prefix is
// skipped. A null string gives 0, which the caller rejects as older than 2.0.
int ParseMajorVersion(const char* version) {
    if (!version) return 0;
    const char* p = version;
    if (std::strncmp(p, "OpenGL ES ", 10) == 0) p += 10;
    return std::atoi(p);
}

} // namespace

CGlRenderer::CGlRenderer() = default;

// The screen objects are deleted first, because deleting them needs the context.
CGlRenderer::~CGlRenderer() {
    DestroyScreen();
    StopContext();
}

// Returns true when an error was pending. A lost context sets m_lost, so the next RenderStart
// rebuilds. The loop stops after 16 reads, so a queue that never empties cannot hang it.
bool CGlRenderer::CheckError(const char* file, int line, const char* function) {
    if (!m_gl || !m_gl->GetError) return false;
    GLenum first = m_gl->GetError();
    if (first == GL_NO_ERROR) return false;
    if (first == GL_CONTEXT_LOST) m_lost = true;
    // Clear the rest of the queue so the next check reports its own call.
    for (int i = 0; i < 16 && m_gl->GetError() != GL_NO_ERROR; ++i) {
    }
    m_error = gl::FormatError(file, line, function, gl::ErrorName(first), gl::ErrorDescription(first));
    return true;
}

// Returns true on failure and leaves no context behind. m_generation counts each context that
// starts successfully.
bool CGlRenderer::Init(Platform::WindowId window) {
    DestroyScreen();
    StopContext();
    m_window = window;
    m_target = nullptr;
    m_lost = false;
    if (StartContext()) return true;
    ++m_generation;
    if (CreateScreen()) {
        StopContext();
        return true;
    }
    // The first frame then starts from a transparent black screen.
    Clear();
    return false;
}

// Steps run in a fixed order: context, function pointers, version check, CPU-rasteriser refusal,
// swap interval, program, fixed state. Every failure after the context is made calls StopContext,
// so nothing partial remains.
bool CGlRenderer::StartContext() {
    Platform::GlContextInfo info;
    std::string reason;
    m_context = Platform::CreateGlContext(m_window, info, &reason);
    if (!m_context) {
        m_error = gl::FormatError(__FILE__, __LINE__, "velmora::CGlRenderer::StartContext",
                                  "SDL_GL_CreateContext", reason);
        return true;
    }
    m_gl = std::make_unique<gl::Functions>();
    std::string missing;
    if (m_gl->Load(missing)) {
        m_error = gl::FormatError(__FILE__, __LINE__, "velmora::CGlRenderer::StartContext",
                                  "SDL_GL_GetProcAddress", "the driver has no " + missing);
        StopContext();
        return true;
    }
    const char* version = reinterpret_cast<const char*>(m_gl->GetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(m_gl->GetString(GL_RENDERER));
    m_description = std::string(version ? version : "?") + " (" + (renderer ? renderer : "?") + ")";
    int major = ParseMajorVersion(version);
    if (major < 2) {
        m_error =
            gl::FormatError(__FILE__, __LINE__, "velmora::CGlRenderer::StartContext", "GL_VERSION",
                            "shaders need OpenGL 2.0 or OpenGL ES 2.0, the context is " + m_description);
        StopContext();
        return true;
    }
    // Mesa's CPU rasterisers are refused unless m_acceptCpuRasteriser is set.
    if (!m_acceptCpuRasteriser && renderer && IsCpuRasteriser(renderer)) {
        m_error = gl::FormatError(__FILE__, __LINE__, "velmora::CGlRenderer::StartContext", "GL_RENDERER",
                                  m_description + " draws on the CPU, more slowly than the software renderer");
        StopContext();
        return true;
    }
    m_needsPowerOfTwo = false; // OpenGL 2.0 and ES 2.0 both take any size with clamped, unmipmapped textures
    (void)Platform::SetGlSwapInterval(m_vsync ? 1 : 0); // not every driver can; frames then just do not wait
    if (CreateProgram()) {
        StopContext();
        return true;
    }
    m_gl->Disable(GL_DEPTH_TEST);
    m_gl->Disable(GL_CULL_FACE);
    m_gl->Disable(GL_SCISSOR_TEST);
    // With an alignment of 1, rows of any width upload and read back with no padding;
    // ReadFramebuffer relies on rows of exactly width·4 bytes.
    m_gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m_gl->PixelStorei(GL_PACK_ALIGNMENT, 1);
    return VELMORA_GL_CHECK("velmora::CGlRenderer::StartContext");
}

// This also works on a half-started state: the program is deleted only when there is a context and
// functions to do it.
void CGlRenderer::StopContext() {
    if (m_context && m_gl && m_program) m_gl->DeleteProgram(m_program);
    m_program = 0;
    Platform::DeleteGlContext(m_context);
    m_context = nullptr;
    m_gl.reset();
}

// The shader header is chosen from the version string, since OpenGL ES needs a default float
// precision.
bool CGlRenderer::CreateProgram() {
    gl::Functions& g = *m_gl;
    GLint es = 0;
    const char* version = reinterpret_cast<const char*>(g.GetString(GL_VERSION));
    es = version && std::strncmp(version, "OpenGL ES", 9) == 0;
    const char* header = es ? "#version 100\nprecision mediump float;\n" : "#version 110\n";
    auto compile = [&](GLenum type, const char* body, GLuint& out) {
        out = g.CreateShader(type);
        const char* parts[2] = {header, body};
        g.ShaderSource(out, 2, parts, nullptr);
        g.CompileShader(out);
        GLint ok = 0;
        g.GetShaderiv(out, GL_COMPILE_STATUS, &ok);
        if (ok) return false;
        char log[1024] = {};
        g.GetShaderInfoLog(out, sizeof log, nullptr, log);
        m_error = gl::FormatError(__FILE__, __LINE__, "velmora::CGlRenderer::CreateProgram",
                                  "GL_COMPILE_STATUS", log);
        return true;
    };
    GLuint vs = 0, fs = 0;
    // The || short-circuits, so the fragment shader is not compiled when the vertex shader fails.
    bool failed =
        compile(GL_VERTEX_SHADER, kVertexShader, vs) || compile(GL_FRAGMENT_SHADER, kFragmentShader, fs);
    if (!failed) {
        m_program = g.CreateProgram();
        g.AttachShader(m_program, vs);
        g.AttachShader(m_program, fs);
        g.BindAttribLocation(m_program, kPosition, "aPosition");
        g.BindAttribLocation(m_program, kTexCoord, "aTexCoord");
        g.BindAttribLocation(m_program, kMaskCoord, "aMaskCoord");
        g.LinkProgram(m_program);
        GLint ok = 0;
        g.GetProgramiv(m_program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            g.GetProgramInfoLog(m_program, sizeof log, nullptr, log);
            m_error = gl::FormatError(__FILE__, __LINE__, "velmora::CGlRenderer::CreateProgram",
                                      "GL_LINK_STATUS", log);
            g.DeleteProgram(m_program);
            m_program = 0;
            failed = true;
        }
    }
    // Shaders are deleted once linking is over; either way, the program alone keeps what it needs.
    if (vs) g.DeleteShader(vs);
    if (fs) g.DeleteShader(fs);
    if (failed) return true;
    m_uProjection = g.GetUniformLocation(m_program, "uProjection");
    m_uTexture = g.GetUniformLocation(m_program, "uTexture");
    m_uMask = g.GetUniformLocation(m_program, "uMask");
    m_uSourceKind = g.GetUniformLocation(m_program, "uSourceKind");
    m_uMaskKind = g.GetUniformLocation(m_program, "uMaskKind");
    m_uAlpha = g.GetUniformLocation(m_program, "uAlpha");
    m_uMode = g.GetUniformLocation(m_program, "uMode");
    m_uKey = g.GetUniformLocation(m_program, "uKey");
    m_uOutputRgba = g.GetUniformLocation(m_program, "uOutputRgba");
    // The samplers are fixed once here: source on unit 0 and mask on unit 1, the units DrawSurface
    // activates.
    g.UseProgram(m_program);
    g.Uniform1i(m_uTexture, 0);
    g.Uniform1i(m_uMask, 1);
    return VELMORA_GL_CHECK("velmora::CGlRenderer::CreateProgram");
}

// The screen texture is sized to the drawable. Nearest filtering is used because RenderEnd
// normally shows it one texel per pixel.
bool CGlRenderer::CreateScreen() {
    int32_t w = 0, h = 0;
    Platform::GetGlDrawableSize(m_window, w, h);
    if (w <= 0 || h <= 0) {
        m_error = gl::FormatError(__FILE__, __LINE__, "velmora::CGlRenderer::CreateScreen",
                                  "SDL_GL_GetDrawableSize", "the window has no drawable area");
        return true;
    }
    gl::Functions& g = *m_gl;
    g.GenTextures(1, &m_screenTexture);
    g.BindTexture(GL_TEXTURE_2D, m_screenTexture);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g.GenFramebuffers(1, &m_screenFramebuffer);
    g.BindFramebuffer(GL_FRAMEBUFFER, m_screenFramebuffer);
    g.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_screenTexture, 0);
    if (g.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        VELMORA_GL_CHECK("velmora::CGlRenderer::CreateScreen");
        m_error = gl::FormatError(__FILE__, __LINE__, "velmora::CGlRenderer::CreateScreen",
                                  "GL_FRAMEBUFFER_INCOMPLETE", "the screen cannot be drawn into");
        DestroyScreen();
        return true;
    }
    m_width = w;
    m_height = h;
    // m_screenFresh stays true until the first RenderEnd shows this screen.
    m_screenFresh = true;
    return VELMORA_GL_CHECK("velmora::CGlRenderer::CreateScreen");
}

// GL deletes happen only while a context exists, but the names are zeroed in every case, so names
// from a lost context are never reused.
void CGlRenderer::DestroyScreen() {
    if (m_gl && m_context) {
        m_gl->BindFramebuffer(GL_FRAMEBUFFER, 0);
        if (m_screenFramebuffer) m_gl->DeleteFramebuffers(1, &m_screenFramebuffer);
        if (m_screenTexture) m_gl->DeleteTextures(1, &m_screenTexture);
    }
    m_screenFramebuffer = m_screenTexture = 0;
}

// Handlers are keyed by pointer; adding with the same key again replaces both callbacks.
void CGlRenderer::AddDeviceHandler(const void* key, std::function<void()> lost, std::function<void()> reset) {
    m_handlers[key] = {std::move(lost), std::move(reset)};
}

void CGlRenderer::RemoveDeviceHandler(const void* key) {
    m_handlers.erase(key);
}

// Returns true on failure. When a new context cannot start, m_lost is set, so RenderStart retries
// next frame. Reset handlers run only after the screen has been rebuilt.
bool CGlRenderer::DeviceReset(bool newContext) {
    // Handlers may register or unregister while they run, so walk a copy of the keys.
    std::vector<const void*> keys;
    for (const auto& h : m_handlers)
        keys.push_back(h.first);
    auto run = [&](bool reset) {
        for (const void* key : keys) {
            auto it = m_handlers.find(key);
            if (it == m_handlers.end()) continue;
            auto& fn = reset ? it->second.second : it->second.first;
            if (fn) fn();
        }
    };
    // Lost handlers run while the old context is still current, so they can delete their objects.
    if (IsReady()) run(false);
    DestroyScreen();
    if (newContext || !IsReady()) {
        StopContext();
        m_target = nullptr;
        if (StartContext()) {
            m_lost = true; // try again next frame
            return true;
        }
        ++m_generation;
    }
    if (CreateScreen()) return true;
    m_lost = false;
    // A target that is not a GL surface cannot be drawn into, so it is dropped.
    if (m_target && !dynamic_cast<CGlSurface*>(m_target)) m_target = nullptr;
    run(true);
    return false;
}

// A different window needs a full Init; the same window only rebuilds the screen at its current
// drawable size, keeping the context.
bool CGlRenderer::ChangeMode(Platform::WindowId window) {
    if (window != m_window) return Init(window);
    return DeviceReset(false);
}

// While the rebuild keeps failing, the frame draws nothing and the next frame tries again.
void CGlRenderer::RenderStart() {
    if (m_lost && DeviceReset(true)) return;
    // Every frame is composed from nothing: a layer drawn over last frame's pixels would leave its
    // old picture showing through wherever it is not opaque.
    Clear();
}

void CGlRenderer::RenderEnd() {
    // The screen covers the window: the negative y scale maps y = 0 to +1 (top) and y = m_height
    // to -1, while the texture's first row sits at coordinate 0.
    if (!IsReady() || m_lost || !m_screenTexture) return;
    gl::Functions& g = *m_gl;
    int32_t dw = 0, dh = 0;
    Platform::GetGlDrawableSize(m_window, dw, dh);
    g.BindFramebuffer(GL_FRAMEBUFFER, 0);
    g.Viewport(0, 0, dw, dh);
    g.Disable(GL_BLEND);
    g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g.UseProgram(m_program);
    // The window's first row is at the top, the engine's textures start with their top row.
    g.Uniform4f(m_uProjection, 2.0f / m_width, -2.0f / m_height, -1.0f, 1.0f);
    g.Uniform1i(m_uSourceKind, kOpaque);
    g.Uniform1i(m_uMaskKind, 0);
    g.Uniform1f(m_uAlpha, 1.0f);
    g.Uniform1i(m_uMode, BLEND_ALPHA);
    g.Uniform4f(m_uKey, 0, 0, 0, 0);
    // The window needs real RGBA, so the engine's B, G, R, A order is swizzled here only. The
    // value is reset to 0 after the quad.
    g.Uniform1i(m_uOutputRgba, 1);
    g.ActiveTexture(GL_TEXTURE0);
    g.BindTexture(GL_TEXTURE_2D, m_screenTexture);
    float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
    const float positions[8] = {0, 0, w, 0, w, h, 0, h};
    const float coords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    DrawQuad(positions, coords, coords);
    g.Uniform1i(m_uOutputRgba, 0);
    Platform::SwapGlWindow(m_window);
    m_screenFresh = false;
    VELMORA_GL_CHECK("velmora::CGlRenderer::RenderEnd");
}

// Clearing also drops the render target, so later draws go to the screen.
void CGlRenderer::Clear() {
    m_target = nullptr;
    if (!IsReady() || m_lost) return;
    gl::Functions& g = *m_gl;
    g.BindFramebuffer(GL_FRAMEBUFFER, m_screenFramebuffer);
    g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g.ClearColor(0, 0, 0, 0);
    g.Clear(GL_COLOR_BUFFER_BIT);
}

void CGlRenderer::SetRenderTarget(ISurface* target) {
    m_target = target;
}

// Returns false when the target is not a GL render target with a framebuffer; the draw is then
// skipped.
bool CGlRenderer::BindTarget(ISurface* target, int& width, int& height) {
    unsigned framebuffer = m_screenFramebuffer;
    width = m_width;
    height = m_height;
    if (target) {
        auto* surface = dynamic_cast<CGlSurface*>(target);
        if (!surface || !surface->IsRenderTarget() || !surface->GetFramebuffer()) return false;
        framebuffer = surface->GetFramebuffer();
        width = surface->GetWidth();
        height = surface->GetHeight();
    }
    if (!framebuffer) return false;
    m_gl->BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    m_gl->Viewport(0, 0, width, height);
    return true;
}

// These are client-side arrays, read at DrawArrays. The four vertices in order make two triangles
// of a fan.
void CGlRenderer::DrawQuad(const float* positions, const float* texCoords, const float* maskCoords) {
    gl::Functions& g = *m_gl;
    g.VertexAttribPointer(kPosition, 2, GL_FLOAT, GL_FALSE, 0, positions);
    g.VertexAttribPointer(kTexCoord, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    g.VertexAttribPointer(kMaskCoord, 2, GL_FLOAT, GL_FALSE, 0, maskCoords);
    g.EnableVertexAttribArray(kPosition);
    g.EnableVertexAttribArray(kTexCoord);
    g.EnableVertexAttribArray(kMaskCoord);
    g.DrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

// A surface is never drawn into itself, and a grey image is drawn only as coverage through a mask.
void CGlRenderer::DrawSurface(const CDrawCommand& cmd) {
    if (!IsReady() || m_lost || !cmd.surface) return;
    auto* src = dynamic_cast<CGlSurface*>(cmd.surface);
    auto* mask = dynamic_cast<CGlSurface*>(cmd.mask);
    if (!src || src == m_target || (mask && mask == m_target)) return;
    bool grey = src->GetPixelBits() == ISurface::PIXEL_BITS_8;
    if (grey && !mask) return;

    int x0 = 0, y0 = 0, w = src->GetWidth(), h = src->GetHeight();
    // The source rectangle is clipped to the surface: with width 100, srcX 90 and srcWidth 50 give
    // x0 = 90 and w = 10, while srcX -10 and srcWidth 50 give x0 = 0 and w = 40.
    if (cmd.srcWidth > 0 && cmd.srcHeight > 0) {
        x0 = std::clamp(cmd.srcX, 0, w);
        y0 = std::clamp(cmd.srcY, 0, h);
        w = std::min(cmd.srcX + cmd.srcWidth, w) - x0;
        h = std::min(cmd.srcY + cmd.srcHeight, h) - y0;
    }
    if (w <= 0 || h <= 0 || cmd.matrix.Determinant() == 0) return;
    // The corners below run from 0 to w and 0 to h from (x0, y0), so they are mapped by the matrix
    // VisiblePartMatrix gives for that offset.
    const CDrawMatrix matrix = VisiblePartMatrix(cmd, x0, y0);

    gl::Functions& g = *m_gl;
    // Nearest sampling is kept only when the matrix is a pure translation; any scale, rotation or
    // mirror turns on linear filtering.
    bool linear = !matrix.IsLinearIdentity();
    // The unit is chosen before each PrepareTexture: mask on 1, source on 0, matching the
    // samplers.
    g.ActiveTexture(GL_TEXTURE1);
    unsigned maskTexture = mask ? mask->PrepareTexture() : 0;
    if (maskTexture) mask->SetFiltering(linear);
    g.ActiveTexture(GL_TEXTURE0);
    unsigned texture = src->PrepareTexture();
    if (!texture || (mask && !maskTexture)) return;
    src->SetFiltering(linear);
    int targetWidth = 0, targetHeight = 0;
    if (!BindTarget(m_target, targetWidth, targetHeight)) return;

    float positions[8], coords[8], maskCoords[8] = {};
    const double cx[4] = {0, static_cast<double>(w), static_cast<double>(w), 0};
    const double cy[4] = {0, 0, static_cast<double>(h), static_cast<double>(h)};
    for (int i = 0; i < 4; ++i) {
        double px, py;
        matrix.Map(cx[i], cy[i], px, py);
        positions[i * 2] = static_cast<float>(px);
        positions[i * 2 + 1] = static_cast<float>(py);
        // Texture coordinates divide by the texture's size, which is read separately from the
        // surface's own size.
        coords[i * 2] = static_cast<float>((x0 + cx[i]) / src->GetTextureWidth());
        coords[i * 2 + 1] = static_cast<float>((y0 + cy[i]) / src->GetTextureHeight());
        if (mask) {
            maskCoords[i * 2] = static_cast<float>((x0 + cx[i]) / mask->GetTextureWidth());
            maskCoords[i * 2 + 1] = static_cast<float>((y0 + cy[i]) / mask->GetTextureHeight());
        }
    }

    // Any mode outside BLEND_ALPHA…BLEND_SCREEN falls back to plain alpha blending.
    int mode = cmd.mode >= BLEND_ALPHA && cmd.mode <= BLEND_SCREEN ? cmd.mode : BLEND_ALPHA;
    g.UseProgram(m_program);
    // Unlike RenderEnd, y is not flipped: row 0 lands at the framebuffer's first row, so targets
    // keep the same top-row-first layout their textures are read with.
    g.Uniform4f(m_uProjection, 2.0f / targetWidth, 2.0f / targetHeight, -1.0f, -1.0f);
    g.Uniform1i(m_uSourceKind, grey                                             ? kGrey
                               : src->GetPixelBits() == ISurface::PIXEL_BITS_24 ? kOpaque
                                                                                : kColour);
    g.Uniform1i(m_uMaskKind, !mask ? 0 : mask->GetPixelBits() == ISurface::PIXEL_BITS_8 ? 1 : 2);
    // Alpha runs from 0 to 255: 128 gives about 0.502.
    g.Uniform1f(m_uAlpha, static_cast<float>(std::clamp(cmd.alpha, 0, 255)) / 255.0f);
    g.Uniform1i(m_uMode, mode);
    // Bits 16–23 become the key's red, compared with c.rgb after the shader's swizzle. w is 1 only
    // for BLEND_KEY, so keying happens only in that mode.
    g.Uniform4f(m_uKey, ((cmd.keyColour >> 16) & 0xff) / 255.0f, ((cmd.keyColour >> 8) & 0xff) / 255.0f,
                (cmd.keyColour & 0xff) / 255.0f, mode == BLEND_KEY ? 1.0f : 0.0f);
    g.Uniform1i(m_uOutputRgba, 0);
    g.Enable(GL_BLEND);
    // Add gives src·alpha + dst. Multiply gives dst·src, after the shader faded src toward white
    // by alpha, so alpha 0 leaves dst unchanged. Screen gives src·(1−dst) + dst, with src already
    // scaled by alpha.
    switch (mode) {
    case BLEND_ADD:
        g.BlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case BLEND_MULTIPLY:
        g.BlendFunc(GL_ZERO, GL_SRC_COLOR);
        break;
    case BLEND_SCREEN:
        g.BlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE);
        break;
    default:
        g.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
    // Drawing never writes the target's alpha, as on the software path.
    g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    DrawQuad(positions, coords, maskCoords);
    g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    VELMORA_GL_CHECK("velmora::CGlRenderer::DrawSurface");
}

// Returns true on failure with m_error set. The destination is reinitialised to 24 bits at the
// source size, and rows are copied four bytes a pixel in the order they are read.
bool CGlRenderer::ReadFramebuffer(unsigned framebuffer, int width, int height, ISurface& destination) {
    if (destination.Init(width, height, ISurface::PIXEL_BITS_24, 0)) {
        m_error = "cannot allocate the capture surface";
        return true;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    m_gl->BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Textures hold B, G, R, A in their RGBA channels and start with the top row: read as they are.
    m_gl->ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (VELMORA_GL_CHECK("velmora::CGlRenderer::ReadFramebuffer")) return true;
    destination.Lock();
    for (int y = 0; y < height; ++y) {
        if (uint8_t* line = destination.GetLine(y))
            std::memcpy(line, pixels.data() + static_cast<size_t>(y) * width * 4,
                        static_cast<size_t>(width) * 4);
    }
    destination.Unlock();
    return false;
}

bool CGlRenderer::CaptureScreen(ISurface& destination) {
    return CaptureSurface(nullptr, destination);
}

// A null source means the screen. A GL render target is read from its framebuffer; any other
// surface is copied from its own pixels by the software path.
bool CGlRenderer::CaptureSurface(ISurface* source, ISurface& destination) {
    if (!IsReady() || m_lost) {
        m_error = "no OpenGL context to read from";
        return true;
    }
    if (!source) return ReadFramebuffer(m_screenFramebuffer, m_width, m_height, destination);
    auto* surface = dynamic_cast<CGlSurface*>(source);
    if (surface && surface->IsRenderTarget()) {
        if (!surface->GetFramebuffer()) return true;
        return ReadFramebuffer(surface->GetFramebuffer(), surface->GetWidth(), surface->GetHeight(),
                               destination);
    }
    return soft::CopyToBgrx(*source, destination);
}

// Each surface is tied to this renderer, so its textures are ones the renderer can bind.
std::shared_ptr<ISurface> CGlSurfaceFactory::Create() {
    return std::make_shared<CGlSurface>(m_renderer);
}

} // namespace velmora
