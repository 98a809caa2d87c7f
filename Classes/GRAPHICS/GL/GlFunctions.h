// The OpenGL entry points the GL back end uses, loaded through the platform layer so that the same
// code runs on desktop OpenGL 2.1 and on OpenGL ES 2.0 contexts.
#pragma once

#include <SDL_opengl.h>

#include <string>

#ifndef GL_CONTEXT_LOST
// Defined here only when the included GL headers lack it, so code can compare GetError results
// with GL_CONTEXT_LOST on both desktop GL and GL ES headers.
#define GL_CONTEXT_LOST 0x0507
#endif

namespace velmora {
namespace gl {

// name, then the alternative name some drivers export (the EXT framebuffer entry points of old GL 2.1).
#define VELMORA_GL_FUNCTIONS(X)                                                                              \
    X(GetError, decltype(&::glGetError), nullptr)                                                            \
    X(GetString, decltype(&::glGetString), nullptr)                                                          \
    X(GetIntegerv, decltype(&::glGetIntegerv), nullptr)                                                      \
    X(Viewport, decltype(&::glViewport), nullptr)                                                            \
    X(ClearColor, decltype(&::glClearColor), nullptr)                                                        \
    X(Clear, decltype(&::glClear), nullptr)                                                                  \
    X(Enable, decltype(&::glEnable), nullptr)                                                                \
    X(Disable, decltype(&::glDisable), nullptr)                                                              \
    X(BlendFunc, decltype(&::glBlendFunc), nullptr)                                                          \
    X(ColorMask, decltype(&::glColorMask), nullptr)                                                          \
    X(GenTextures, decltype(&::glGenTextures), nullptr)                                                      \
    X(DeleteTextures, decltype(&::glDeleteTextures), nullptr)                                                \
    X(BindTexture, decltype(&::glBindTexture), nullptr)                                                      \
    X(TexImage2D, decltype(&::glTexImage2D), nullptr)                                                        \
    X(TexSubImage2D, decltype(&::glTexSubImage2D), nullptr)                                                  \
    X(TexParameteri, decltype(&::glTexParameteri), nullptr)                                                  \
    X(PixelStorei, decltype(&::glPixelStorei), nullptr)                                                      \
    X(ReadPixels, decltype(&::glReadPixels), nullptr)                                                        \
    X(DrawArrays, decltype(&::glDrawArrays), nullptr)                                                        \
    X(Finish, decltype(&::glFinish), nullptr)                                                                \
    X(ActiveTexture, PFNGLACTIVETEXTUREPROC, nullptr)                                                        \
    X(GenFramebuffers, PFNGLGENFRAMEBUFFERSPROC, "glGenFramebuffersEXT")                                     \
    X(DeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC, "glDeleteFramebuffersEXT")                            \
    X(BindFramebuffer, PFNGLBINDFRAMEBUFFERPROC, "glBindFramebufferEXT")                                     \
    X(FramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC, "glFramebufferTexture2DEXT")                      \
    X(CheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC, "glCheckFramebufferStatusEXT")                \
    X(CreateShader, PFNGLCREATESHADERPROC, nullptr)                                                          \
    X(ShaderSource, PFNGLSHADERSOURCEPROC, nullptr)                                                          \
    X(CompileShader, PFNGLCOMPILESHADERPROC, nullptr)                                                        \
    X(GetShaderiv, PFNGLGETSHADERIVPROC, nullptr)                                                            \
    X(GetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC, nullptr)                                                  \
    X(DeleteShader, PFNGLDELETESHADERPROC, nullptr)                                                          \
    X(CreateProgram, PFNGLCREATEPROGRAMPROC, nullptr)                                                        \
    X(AttachShader, PFNGLATTACHSHADERPROC, nullptr)                                                          \
    X(BindAttribLocation, PFNGLBINDATTRIBLOCATIONPROC, nullptr)                                              \
    X(LinkProgram, PFNGLLINKPROGRAMPROC, nullptr)                                                            \
    X(GetProgramiv, PFNGLGETPROGRAMIVPROC, nullptr)                                                          \
    X(GetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC, nullptr)                                                \
    X(DeleteProgram, PFNGLDELETEPROGRAMPROC, nullptr)                                                        \
    X(UseProgram, PFNGLUSEPROGRAMPROC, nullptr)                                                              \
    X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC, nullptr)                                              \
    X(Uniform1i, PFNGLUNIFORM1IPROC, nullptr)                                                                \
    X(Uniform1f, PFNGLUNIFORM1FPROC, nullptr)                                                                \
    X(Uniform4f, PFNGLUNIFORM4FPROC, nullptr)                                                                \
    X(VertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC, nullptr)                                            \
    X(EnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC, nullptr)                                    \
    X(DisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC, nullptr)

// Holds one function pointer per entry of VELMORA_GL_FUNCTIONS, each typed either from the core
// declaration through decltype or from the matching PFN typedef. Every pointer starts null, so a
// member must not be called until Load has reported success. Adding a GL call means adding one X
// line to the list: the member is then declared here with the right type, and every other
// expansion of the list sees the same entry. The third column is not used by the members; it names
// the alternative export of the framebuffer entry points.
struct Functions {
// Expands each list entry to a typed, null-initialised member and ignores the alternative name.
// For example, X(Clear, decltype(&::glClear), nullptr) becomes "decltype(&::glClear) Clear =
// nullptr;". The macro is undefined right after the expansion, so the name can be reused for other
// expansions of the list.
#define VELMORA_GL_MEMBER(name, type, alt) type name = nullptr;
    VELMORA_GL_FUNCTIONS(VELMORA_GL_MEMBER)
#undef VELMORA_GL_MEMBER

    // True when an entry point is missing; `missing` names it.
    bool Load(std::string& missing);
};

// "GL_INVALID_ENUM" and its description, for error texts.
const char* ErrorName(GLenum error);
const char* ErrorDescription(GLenum error);
// "%s(%d): %s() %s - %s": source file (without folders), line, qualified function, error name and
// description.
std::string FormatError(const char* file, int line, const char* function, const std::string& name,
                        const std::string& description);

} // namespace gl
} // namespace velmora
