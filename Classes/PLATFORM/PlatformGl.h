// OpenGL contexts for platform windows (SDL2 underneath: GLX under X11, EGL with the offscreen driver).
// Only the GL back end (GRAPHICS/GL) uses this.
//
// Convention: functions returning bool for an operation return true on failure.
#pragma once

#include <cstdint>
#include <string>

#include "PLATFORM/PlatformWindow.h"

namespace velmora {
namespace Platform {

using GlContext = void*;

struct GlContextInfo {
    bool es = false; // OpenGL ES rather than desktop OpenGL
    int major = 0, minor = 0;
};

// Whether the machine has a graphics device OpenGL could run on (a DRM render node, or the NVIDIA
// driver's device). Without one every OpenGL is a CPU rasteriser, which draws 2D layers more slowly
// than the engine's own CPU path and costs tens of megabytes and a tenth of a second to load.
bool HasGpuDevice();

// Creates a context for a window opened with kWindowOpenGL and makes it current: desktop OpenGL 2.1
// (compatibility) first, then OpenGL ES 2.0. Null on failure, with the reasons in `error`.
GlContext CreateGlContext(WindowId window, GlContextInfo& info, std::string* error = nullptr);
void DeleteGlContext(GlContext context);
[[nodiscard]] bool MakeGlCurrent(WindowId window, GlContext context);
void SwapGlWindow(WindowId window);
// 1 waits for the vertical blank, 0 does not. True when the driver refused.
[[nodiscard]] bool SetGlSwapInterval(int interval);
void* GetGlProcAddress(const char* name);
// The drawable's size in pixels (may differ from the client size on high-density displays).
void GetGlDrawableSize(WindowId window, int32_t& width, int32_t& height);

} // namespace Platform
} // namespace velmora
