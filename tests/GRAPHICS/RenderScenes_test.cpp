// The same scenes through the software renderer (exactly equal to the golden images, which it
// produces) and through the OpenGL renderer on Xvfb (within each scene's tolerance).
#include <gtest/gtest.h>

#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/GL/CGlRenderer.h"
#include "GRAPHICS/SOFT/CSoftRenderer.h"
#include "RenderScenes.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Gives each instantiated test the scene's own name as its suffix, so a failure names the scene;
// the names use only letters and underscores, as test names require.
std::string SceneName(const ::testing::TestParamInfo<Scene>& info) {
    return info.param.name;
}

class SoftScene : public ::testing::TestWithParam<Scene> {};

// Tolerance 0: the software renderer must reproduce its golden image bit for bit. Clear runs
// before the scene so pixels the scene leaves untouched start from a known value.
TEST_P(SoftScene, MatchesGoldenExactly) {
    CSoftRenderer renderer;
    ASSERT_FALSE(renderer.InitSize(kSceneWidth, kSceneHeight));
    CSurfaceFactory factory;
    std::vector<std::shared_ptr<ISurface>> keep;
    renderer.RenderStart();
    renderer.Clear();
    GetParam().draw(renderer, factory, keep);
    CSurface frame;
    // Like Init, CaptureScreen reports success by returning false; the capture is expected to be
    // 24-bit.
    ASSERT_FALSE(renderer.CaptureScreen(frame));
    EXPECT_EQ(frame.GetPixelBits(), ISurface::PIXEL_BITS_24);
    EXPECT_TRUE(MatchesGolden(frame, GetParam().name, 0, "soft"));
}

INSTANTIATE_TEST_SUITE_P(Scenes, SoftScene, ::testing::ValuesIn(Scenes()), SceneName);

class GlScene : public ::testing::TestWithParam<Scene> {};

TEST_P(GlScene, MatchesGoldenWithinTolerance) {
    std::string why;
    Platform::WindowId window = OpenGlWindow(kSceneWidth, kSceneHeight, why);
    // Without a window there is no OpenGL context, so the test is skipped, not failed, and the
    // reason is reported.
    if (!window) GTEST_SKIP() << "no OpenGL on Xvfb here: " << why;
    auto renderer = std::make_shared<CGlRenderer>();
    renderer->SetVSync(false);
    ASSERT_FALSE(renderer->Init(window)) << renderer->GetLastError();
    {
        CGlSurfaceFactory factory(renderer);
        std::vector<std::shared_ptr<ISurface>> keep;
        renderer->RenderStart();
        renderer->Clear();
        GetParam().draw(*renderer, factory, keep);
        renderer->RenderEnd(); // the screen stays readable after it was presented
        CSurface frame;
        ASSERT_FALSE(renderer->CaptureScreen(frame)) << renderer->GetLastError();
        EXPECT_TRUE(MatchesGolden(frame, GetParam().name, GetParam().glTolerance, "gl"));
        // An empty error after capture means no step of the scene recorded an error.
        EXPECT_EQ(renderer->GetLastError(), "");
    }
    // The renderer is released before its window is closed.
    renderer.reset();
    Platform::CloseWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlScene, ::testing::ValuesIn(Scenes()), SceneName);

// The blend arithmetic at single pixels, worked out by hand (s = source, d = target, k = alpha).
struct PixelCase {
    const char* what;
    int mode;
    ISurface::PIXEL_BITS bits;
    uint32_t source;
    int alpha;
    uint8_t target;   // every colour channel of the target
    uint8_t expected; // the blue channel afterwards
};

// Worked case "opaque at k=128": 100 + (128·100 >> 8) = 100 + 50 = 150. With "half source alpha"
// the source's own alpha 0x80 plays the part of k and gives the same 150.
TEST(SoftDraw, BlendArithmeticMatchesTheLayerModes) {
    const PixelCase cases[] = {
        {"opaque copy", BLEND_ALPHA, ISurface::PIXEL_BITS_24, 0xff0000c8, 255, 100, 200},
        {"opaque at k=128", BLEND_ALPHA, ISurface::PIXEL_BITS_24, 0xff0000c8, 128, 100,
         100 + (128 * 100 >> 8)},
        {"half source alpha", BLEND_ALPHA, ISurface::PIXEL_BITS_32, 0x800000c8, 255, 100, 150},
        {"source alpha 0 is skipped", BLEND_MULTIPLY, ISurface::PIXEL_BITS_32, 0x00000000, 255, 100, 100},
        {"add saturates", BLEND_ADD, ISurface::PIXEL_BITS_24, 0xff0000c8, 255, 100, 255},
        {"add with alpha", BLEND_ADD, ISurface::PIXEL_BITS_32, 0x80000064, 255, 100, 100 + 100 * 128 / 256},
        {"multiply", BLEND_MULTIPLY, ISurface::PIXEL_BITS_24, 0xff000080, 255, 200, 100},
        {"multiply with alpha", BLEND_MULTIPLY, ISurface::PIXEL_BITS_32, 0x80000000, 255, 200,
         200 * ((255 * 128 >> 8) ^ 255) >> 8},
        {"screen", BLEND_SCREEN, ISurface::PIXEL_BITS_24, 0xff000064, 255, 100, 100 + 100 - 10000 / 256},
        {"key colour skipped", BLEND_KEY, ISurface::PIXEL_BITS_24, 0xffff00ff, 255, 100, 100},
        {"key mode copies others", BLEND_KEY, ISurface::PIXEL_BITS_32, 0x100000c8, 255, 100, 200},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.what);
        CSurface target, source;
        ASSERT_FALSE(target.Init(1, 1, ISurface::PIXEL_BITS_32, 0));
        ASSERT_FALSE(source.Init(1, 1, c.bits, 0));
        // Every colour channel holds c.target and the alpha is 0x11; byte 0 of the line is read as
        // blue and byte 3 as alpha.
        target.Fill(0x11000000u | c.target * 0x010101u);
        source.Fill(c.source);
        // A fresh renderer for each case, drawing into the 1×1 target instead of its own frame
        // buffer.
        CSoftRenderer renderer;
        ASSERT_FALSE(renderer.InitSize(1, 1));
        renderer.SetRenderTarget(&target);
        renderer.DrawSurface(At(&source, 0, 0, c.alpha, c.mode));
        EXPECT_EQ(target.GetLine(0)[0], c.expected);
        EXPECT_EQ(target.GetLine(0)[3], 0x11) << "drawing never writes the target's alpha";
    }
}

// Over an opaque background, only the first command may leave a mark: its source starts at (3,3)
// of a 4×4 image, so clipping leaves one white pixel, drawn at (0,0).
TEST(SoftDraw, HostileCommandsDrawNothingAndDoNotCrash) {
    CSoftRenderer renderer;
    ASSERT_FALSE(renderer.InitSize(8, 8));
    CSurface background;
    ASSERT_FALSE(background.Init(8, 8, ISurface::PIXEL_BITS_24, 0));
    background.Fill(0xff102030);
    renderer.DrawSurface(At(&background, 0, 0));
    CSurface img, smallMask, empty;
    ASSERT_FALSE(img.Init(4, 4, ISurface::PIXEL_BITS_24, 0));
    img.Fill(0xffffffff);
    ASSERT_FALSE(smallMask.Init(1, 1, ISurface::PIXEL_BITS_8, 0));
    smallMask.Fill(0);
    CDrawCommand c = At(&img, 0, 0);
    c.srcX = 3, c.srcY = 3, c.srcWidth = 100, c.srcHeight = 100; // runs past the surface: clipped
    renderer.DrawSurface(c);
    c = At(&img, 4, 4);
    // With a = 0 and b = c = 0 the matrix's determinant is 0.
    c.matrix.a = 0; // degenerate: cannot be inverted
    renderer.DrawSurface(c);
    c = At(&img, 1e12, -1e12); // far outside
    renderer.DrawSurface(c);
    // The empty surface was never initialised.
    renderer.DrawSurface(At(&empty, 0, 0));
    c = At(&img, 4, 4);
    // The mask's single value is 0, so (4,4) stays background, and the image's other pixels fall
    // outside the mask and draw nothing either.
    c.mask = &smallMask; // the mask covers only its own pixel (0 there), nothing beyond
    renderer.DrawSurface(c);
    CSurface frame;
    ASSERT_FALSE(renderer.CaptureScreen(frame));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(frame.GetPixel(x, y) & 0xffffff, (x == 0 && y == 0) ? 0xffffff : 0x102030)
                << x << "," << y;
}

} // namespace
