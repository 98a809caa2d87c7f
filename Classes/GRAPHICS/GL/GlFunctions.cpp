/*
 * Fills a table of GL entry points through the platform's proc-address lookup and turns GL error
 * codes into names and sentences. Load walks the VELMORA_GL_FUNCTIONS list in order and stops at
 * the first entry it cannot find. FormatError joins a source location, a function and an error
 * name and description into one line, such as "CGlSurface.cpp(247): velmora::CGlSurface::Init()
 * GL_FRAMEBUFFER_INCOMPLETE - the texture cannot be drawn into".
 */
#include "GRAPHICS/GL/GlFunctions.h"

#include <cstdio>
#include <cstring>

#include "PLATFORM/PlatformGl.h"

namespace velmora {
namespace gl {

namespace {
void* Find(const char* name, const char* alternative) {
    void* p = Platform::GetGlProcAddress(name);
    // The alternative is tried only when one is given and the first lookup returned null.
    return p || !alternative ? p : Platform::GetGlProcAddress(alternative);
}
} // namespace

// Each listed function goes into the member of the same name. The first one that is missing is
// named in `missing`, and Load returns true. Entries loaded before it stay set, and later ones are
// not touched.
bool Functions::Load(std::string& missing) {
#define VELMORA_GL_LOAD(name, type, alt)                                                                     \
    name = reinterpret_cast<type>(Find("gl" #name, alt));                                                    \
    if (!name) {                                                                                             \
        missing = "gl" #name;                                                                                \
        return true;                                                                                         \
    }
    VELMORA_GL_FUNCTIONS(VELMORA_GL_LOAD)
#undef VELMORA_GL_LOAD
    return false;
}

const char* ErrorName(GLenum error) {
    switch (error) {
    case GL_NO_ERROR:
        return "GL_NO_ERROR";
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
        return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
        return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_CONTEXT_LOST:
        return "GL_CONTEXT_LOST";
    default:
        // Codes not listed here get a generic name instead of failing.
        return "GL_UNKNOWN_ERROR";
    }
}

const char* ErrorDescription(GLenum error) {
    switch (error) {
    case GL_NO_ERROR:
        return "No error has been recorded.";
    case GL_INVALID_ENUM:
        return "An unacceptable value is specified for an enumerated argument.";
    case GL_INVALID_VALUE:
        return "A numeric argument is out of range.";
    case GL_INVALID_OPERATION:
        return "The specified operation is not allowed in the current state.";
    case GL_STACK_OVERFLOW:
        return "An operation would cause an internal stack to overflow.";
    case GL_STACK_UNDERFLOW:
        return "An operation would cause an internal stack to underflow.";
    case GL_OUT_OF_MEMORY:
        return "There is not enough memory left to execute the command.";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "The framebuffer object is not complete.";
    case GL_CONTEXT_LOST:
        return "The context has been lost, due to a graphics card reset.";
    default:
        return "An error code the driver did not document.";
    }
}

std::string FormatError(const char* file, int line, const char* function, const std::string& name,
                        const std::string& description) {
    // Only '/' separates directories here: "Classes/GRAPHICS/GL/CGlSurface.cpp" becomes
    // "CGlSurface.cpp".
    const char* base = std::strrchr(file, '/');
    base = base ? base + 1 : file;
    // A first pass with a null buffer measures the text, so the string can be made exactly that
    // long.
    int n = std::snprintf(nullptr, 0, "%s(%d): %s() %s - %s", base, line, function, name.c_str(),
                          description.c_str());
    // A negative count, meaning snprintf failed, gives an empty string.
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    // The size plus 1 leaves room for the terminator that snprintf always writes, which falls on
    // the string's own closing null.
    std::snprintf(out.data(), out.size() + 1, "%s(%d): %s() %s - %s", base, line, function, name.c_str(),
                  description.c_str());
    return out;
}

} // namespace gl
} // namespace velmora
