// Scenes drawn through IGraphicRenderer::DrawSurface by both back ends and compared with the same
// golden images. `glTolerance` is the largest per-channel difference allowed on the OpenGL path: the
// software path computes alpha with shifts (x·a >> 8) and bilinear weights in 8-bit steps, the GPU
// with exact fractions, so unscaled scenes may differ by 2 and filtered ones by a few more.
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "GRAPHICS/IGraphicRenderer.h"
#include "GRAPHICS/ISurfaceFactory.h"
#include "support/RenderTestSupport.h"

namespace velmora {
namespace test {

constexpr int kSceneWidth = 96, kSceneHeight = 64;
constexpr uint32_t kKeyColour = 0xff00ff;

inline uint32_t Background(int x, int y) {
    uint32_t check = ((x / 8 + y / 8) & 1) ? 0xc0 : 0x40;
    return 0xff000000u | static_cast<uint32_t>(x * 255 / 95) << 16 |
           static_cast<uint32_t>(y * 255 / 63) << 8 | check;
}
inline uint32_t Blocks(int x, int y) {
    static const uint32_t colours[] = {0xffe02020, 0xff20e020, 0xff2020e0,
                                       0xffe0e020, 0xff20e0e0, 0xfff0f0f0};
    return colours[(x / 6 + y / 6 * 3) % 6];
}
// Alpha rising from left to right (0 at the first column), colour changing down the rows.
inline uint32_t Fade(int x, int y) {
    uint32_t a = static_cast<uint32_t>(x * 255 / 31);
    return a << 24 | (y & 4 ? 0x00ff8000u : 0x000080ffu);
}
inline uint32_t GreyRamp(int x, int y) {
    return static_cast<uint32_t>((x * 8 + y * 3) & 0xff);
}
inline uint32_t MaskRamp(int x, int y) {
    return static_cast<uint32_t>(y * 255 / 23);
}
// Mode 3 skips the key colour, so a third of these pixels are magenta.
inline uint32_t Keyed(int x, int y) {
    if ((x + y) % 3 == 0) return 0xff000000u | kKeyColour;
    return 0xc0000000u | static_cast<uint32_t>(x * 16) << 16 | 0x6000u | static_cast<uint32_t>(y * 10);
}

struct Scene {
    const char* name;
    int glTolerance;
    void (*draw)(IGraphicRenderer& r, ISurfaceFactory& f, std::vector<std::shared_ptr<ISurface>>& keep);
};
inline void PrintTo(const Scene& scene, std::ostream* out) {
    *out << scene.name;
}

inline CDrawCommand At(ISurface* s, double x, double y, int alpha = 255, int mode = BLEND_ALPHA) {
    CDrawCommand c;
    c.surface = s;
    c.matrix = CDrawMatrix::Translation(x, y);
    c.alpha = alpha;
    c.mode = mode;
    c.keyColour = kKeyColour;
    return c;
}

inline ISurface* Keep(std::vector<std::shared_ptr<ISurface>>& keep, std::shared_ptr<ISurface> s) {
    keep.push_back(s);
    return s.get();
}

inline void DrawBackground(IGraphicRenderer& r, ISurfaceFactory& f,
                           std::vector<std::shared_ptr<ISurface>>& keep) {
    r.DrawSurface(
        At(Keep(keep, MakeSurface(f, kSceneWidth, kSceneHeight, ISurface::PIXEL_BITS_24, Background)), 0, 0));
}

inline const std::vector<Scene>& Scenes() {
    using Keepers = std::vector<std::shared_ptr<ISurface>>;
    static const std::vector<Scene> scenes = {
        {"opaque", 0,
         [](IGraphicRenderer& r, ISurfaceFactory& f, Keepers& k) {
             DrawBackground(r, f, k);
             ISurface* img = Keep(k, MakeSurface(f, 32, 24, ISurface::PIXEL_BITS_24, Blocks));
             r.DrawSurface(At(img, 10, 8));
             CDrawCommand part = At(img, 50, 30);
             part.srcX = 8, part.srcY = 4, part.srcWidth = 16, part.srcHeight = 12;
             r.DrawSurface(part);
             // A source rectangle reaching left of and above the image: the image keeps its place
             // inside the rectangle, the missing part shows nothing.
             CDrawCommand before = At(img, 60, 2);
             before.srcX = -6, before.srcY = -4, before.srcWidth = 20, before.srcHeight = 16;
             r.DrawSurface(before);
             // Partly off the target: clipped, not wrapped.
             r.DrawSurface(At(img, 80, 50));
             r.DrawSurface(At(img, -20, -10));
         }},
        {"alpha", 2,
         [](IGraphicRenderer& r, ISurfaceFactory& f, Keepers& k) {
             DrawBackground(r, f, k);
             ISurface* img = Keep(k, MakeSurface(f, 32, 24, ISurface::PIXEL_BITS_32, Fade));
             r.DrawSurface(At(img, 8, 8));
             r.DrawSurface(At(img, 50, 8, 128));
             r.DrawSurface(At(img, 30, 36, 0)); // fully transparent: nothing
         }},
        {"grey_and_masked", 2,
         [](IGraphicRenderer& r, ISurfaceFactory& f, Keepers& k) {
             DrawBackground(r, f, k);
             ISurface* grey = Keep(k, MakeSurface(f, 32, 24, ISurface::PIXEL_BITS_8, GreyRamp));
             ISurface* mask = Keep(k, MakeSurface(f, 32, 24, ISurface::PIXEL_BITS_8, MaskRamp));
             ISurface* opaque = Keep(k, MakeSurface(f, 32, 24, ISurface::PIXEL_BITS_24, Blocks));
             ISurface* fade = Keep(k, MakeSurface(f, 32, 24, ISurface::PIXEL_BITS_32, Fade));
             r.DrawSurface(At(grey, 8, 8)); // a grey image without mask draws nothing
             CDrawCommand c = At(grey, 50, 8);
             c.mask = mask;
             r.DrawSurface(c);
             c = At(opaque, 8, 36);
             c.mask = mask;
             r.DrawSurface(c);
             c = At(fade, 50, 36, 160);
             c.mask = mask;
             r.DrawSurface(c);
         }},
        {"modes", 2,
         [](IGraphicRenderer& r, ISurfaceFactory& f, Keepers& k) {
             DrawBackground(r, f, k);
             ISurface* img = Keep(k, MakeSurface(f, 16, 24, ISurface::PIXEL_BITS_32, Keyed));
             ISurface* opaque = Keep(k, MakeSurface(f, 16, 24, ISurface::PIXEL_BITS_24, Keyed));
             for (int mode = 0; mode <= 4; ++mode) {
                 r.DrawSurface(At(img, 2 + mode * 19, 4, 255, mode));
                 r.DrawSurface(At(img, 2 + mode * 19, 30, 160, mode));
                 CDrawCommand strip = At(opaque, 2 + mode * 19, 56, mode % 2 ? 255 : 100, mode);
                 strip.srcHeight = 8, strip.srcWidth = 16;
                 r.DrawSurface(strip);
             }
         }},
        {"transformed", 4,
         [](IGraphicRenderer& r, ISurfaceFactory& f, Keepers& k) {
             DrawBackground(r, f, k);
             ISurface* img = Keep(k, MakeSurface(f, 16, 12, ISurface::PIXEL_BITS_24, Blocks));
             ISurface* fade = Keep(k, MakeSurface(f, 32, 24, ISurface::PIXEL_BITS_32, Fade));
             CDrawCommand c = At(img, 4, 4);
             c.matrix = CDrawMatrix::Scaling(2, 2);
             c.matrix.tx = 4, c.matrix.ty = 4;
             r.DrawSurface(c);
             c.matrix = CDrawMatrix{-1, 0, 0, 1, 60, 4}; // mirrored
             r.DrawSurface(c);
             c.matrix = CDrawMatrix{0, 1, -1, 0, 90, 20}; // a quarter turn
             r.DrawSurface(c);
             c = At(fade, 40, 34);
             c.matrix = CDrawMatrix{1.5, 0, 0, 1.25, 40, 34};
             r.DrawSurface(c);
         }},
        {"render_target", 4, // drawn twice with alpha: the rounding adds up
         [](IGraphicRenderer& r, ISurfaceFactory& f, Keepers& k) {
             DrawBackground(r, f, k);
             std::shared_ptr<ISurface> target = f.Create();
             ASSERT_FALSE(target->Init(40, 30, ISurface::PIXEL_BITS_32, ISurface::FLAG_RENDER_TARGET));
             k.push_back(target);
             target->Fill(0xff204060);
             ISurface* fade = Keep(k, MakeSurface(f, 32, 24, ISurface::PIXEL_BITS_32, Fade));
             r.SetRenderTarget(target.get());
             r.DrawSurface(At(fade, 4, 3));
             r.DrawSurface(At(fade, 20, 15, 255, BLEND_ADD));
             r.SetRenderTarget(nullptr);
             r.DrawSurface(At(target.get(), 20, 16, 200));
         }},
    };
    return scenes;
}

} // namespace test
} // namespace velmora
