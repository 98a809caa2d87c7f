// OpenGL contexts on SDL2.
#include "PLATFORM/PlatformGl.h"

#include "PLATFORM/PlatformWindow.h"

#include <SDL.h>
#include <dirent.h>
#include <unistd.h>

#include <cstring>

namespace velmora {
namespace Platform {

namespace {

// Every try sets all four attributes again because SDL reads them when the context is created;
// SDL_GL_CreateContext returns null when the driver refuses.
SDL_GLContext TryContext(SDL_Window* w, int profile, int major, int minor) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    return SDL_GL_CreateContext(w);
}

} // namespace

// True on the first sign found: the NVIDIA device node exists, or a /dev/dri entry's name starts
// with "renderD". No /dev/dri folder means false.
bool HasGpuDevice() {
    if (access("/dev/nvidia0", F_OK) == 0) return true;
    DIR* dri = opendir("/dev/dri");
    if (!dri) return false;
    bool found = false;
    // Render nodes only: a display-only device (simpledrm's card0) leaves OpenGL to the CPU.
    while (const dirent* entry = readdir(dri)) {
        // Only the seven-character prefix is compared, so "renderD128" matches.
        if (std::strncmp(entry->d_name, "renderD", 7) == 0) {
            found = true;
            break;
        }
    }
    closedir(dri);
    return found;
}

GlContext CreateGlContext(WindowId window, GlContextInfo& info, std::string* error) {
    SDL_Window* w = static_cast<SDL_Window*>(GetNativeWindow(window));
    if (!w || !WindowHasOpenGL(window)) {
        if (error) *error = "the window was not made for OpenGL";
        return nullptr;
    }
    // Resets info so that a failed call leaves no values from an earlier context.
    info = GlContextInfo{};
    SDL_GLContext context = TryContext(w, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY, 2, 1);
    std::string reasons;
    if (!context) {
        // Each SDL_GetError is read right after its failure, before the next SDL call can replace
        // it. The message then reads "OpenGL 2.1: ...; OpenGL ES 2.0: ...".
        reasons = std::string("OpenGL 2.1: ") + SDL_GetError();
        context = TryContext(w, SDL_GL_CONTEXT_PROFILE_ES, 2, 0);
        if (context)
            info.es = true;
        else
            reasons += std::string("; OpenGL ES 2.0: ") + SDL_GetError();
    }
    if (!context) {
        if (error) *error = reasons;
        return nullptr;
    }
    int profile = 0;
    // The version and profile come from what SDL reports after creation; es is also set by the ES
    // fallback above.
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &info.major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &info.minor);
    if (SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile) == 0 &&
        profile == SDL_GL_CONTEXT_PROFILE_ES)
        info.es = true;
    // A context that cannot be made current is deleted here, so the caller never gets one it must
    // free.
    if (SDL_GL_MakeCurrent(w, context) != 0) {
        if (error) *error = std::string("make current: ") + SDL_GetError();
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    return context;
}

void DeleteGlContext(GlContext context) {
    if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

bool MakeGlCurrent(WindowId window, GlContext context) {
    NoteVideoActivity();
    SDL_Window* w = static_cast<SDL_Window*>(GetNativeWindow(window));
    // True means failure, as in the header's convention; a window with no native handle counts as
    // failure.
    return !w || SDL_GL_MakeCurrent(w, static_cast<SDL_GLContext>(context)) != 0;
}

void SwapGlWindow(WindowId window) {
    NoteVideoActivity(); // the swap talks to the window system
    if (SDL_Window* w = static_cast<SDL_Window*>(GetNativeWindow(window))) SDL_GL_SwapWindow(w);
}

bool SetGlSwapInterval(int interval) {
    return SDL_GL_SetSwapInterval(interval) != 0;
}

void* GetGlProcAddress(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

void GetGlDrawableSize(WindowId window, int32_t& width, int32_t& height) {
    // Both outputs are zeroed first, so an unknown window reports 0 by 0.
    width = height = 0;
    if (SDL_Window* w = static_cast<SDL_Window*>(GetNativeWindow(window)))
        SDL_GL_GetDrawableSize(w, &width, &height);
}

} // namespace Platform
} // namespace velmora
