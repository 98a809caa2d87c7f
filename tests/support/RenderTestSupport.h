// Helpers for the renderer tests (tests/GRAPHICS): an Xvfb server for the OpenGL back end, a window with an
// OpenGL context on it, surface patterns and golden-image comparison.
//
// Golden images live in tests/GRAPHICS/golden/NAME.png and are produced by the software renderer
// (VELMORA_UPDATE_GOLDEN=1 rewrites them). A failed comparison writes NAME.actual.png and
// NAME.diff.png under the build tree's test-output/graphics/ folder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "GRAPHICS/ISurface.h"
#include "GRAPHICS/ISurfaceFactory.h"
#include "PLATFORM/PlatformWindow.h"

namespace velmora {
namespace test {

// Starts one Xvfb for the process (on a display number it picks itself) and the SDL video
// subsystem on it. Stopped at process exit. True on failure, with the reason in `why`.
bool StartXvfb(std::string& why);
// An OpenGL-capable window of that client size on the Xvfb display; 0 with `why` on failure.
Platform::WindowId OpenGlWindow(int width, int height, std::string& why);

// Fills a fresh surface from the factory: pixel(x, y) gives 0xAARRGGBB (or the grey byte).
std::shared_ptr<ISurface> MakeSurface(ISurfaceFactory& factory, int width, int height,
                                      ISurface::PIXEL_BITS bits, uint32_t (*pixel)(int x, int y));

// Compares a captured frame with golden/NAME.png channel by channel (B, G, R; alpha is ignored).
// With VELMORA_UPDATE_GOLDEN=1 the software back end rewrites the golden image instead.
// `backend` ("soft", "gl") names the output files; only "soft" may update the golden image.
// `exempt`, when given, names pixels (x, y) that may differ by any amount (the outlines of rotated
// images, where the GPU's coverage rule and the CPU's edge sampling disagree by design).
::testing::AssertionResult MatchesGolden(ISurface& frame, const std::string& name, int tolerance,
                                         const std::string& backend,
                                         const std::function<bool(int, int)>& exempt = nullptr);

// Leak suppressions for a test binary that starts OpenGL: allocations the system's GL driver, X and
// D-Bus libraries keep until the process ends. Return it from that binary's
// __lsan_default_suppressions.
const char* GlDriverLeakSuppressions();

} // namespace test
} // namespace velmora
