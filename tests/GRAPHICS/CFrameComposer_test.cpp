// Frame composition on both back ends: an 800 × 600 game in a 1280 × 720 window (bars of 160 pixels
// tiled with the side picture), the -shot image at the logical size, and the clearing rule.
#include <gtest/gtest.h>

#include <functional>

#include "FILE/CFile.h"
#include "GRAPHICS/CFrameComposer.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/GL/CGlRenderer.h"
#include "GRAPHICS/SOFT/CSoftRenderer.h"
#include "support/RenderTestSupport.h"
#include "support/TestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

uint32_t GameScreen(int x, int y) {
    // Broad blocks with a gentle ramp: scaling blurs only the block edges.
    uint32_t r = static_cast<uint32_t>((x / 100) * 30 + 20), g = static_cast<uint32_t>((y / 100) * 40 + 10);
    return 0xff000000u | r << 16 | g << 8 | static_cast<uint32_t>(x * 255 / 799);
}
uint32_t SideTile(int x, int y) {
    return (x < 12) == (y < 18) ? 0xff303030u : 0xff8090a0u;
}

class Background : public IFrameScene {
public:
    explicit Background(std::shared_ptr<ISurface> image) : m_image(std::move(image)) {}
    bool IsEmpty() override { return m_empty; }
    bool IsChanged(const CDrawMatrix&) override { return m_changed; }
    void DrawRoot(IGraphicRenderer& renderer, const CDrawMatrix& screen) override {
        ++draws;
        if (!m_draw) return;
        CDrawCommand c;
        c.surface = m_image.get();
        c.matrix = screen;
        renderer.DrawSurface(c);
    }
    int draws = 0;
    bool m_empty = false;
    bool m_draw = true;
    bool m_changed = true;

private:
    std::shared_ptr<ISurface> m_image;
};

// Runs `check` on a software renderer of the given size and, when Xvfb gives OpenGL, on an OpenGL
// one; the tolerance is for the OpenGL path (the bilinear scale of the game screen).
template <class Check> void OnBothBackEnds(int width, int height, Check check) {
    {
        SCOPED_TRACE("software");
        auto soft = std::make_shared<CSoftRenderer>();
        ASSERT_FALSE(soft->InitSize(width, height));
        check(std::static_pointer_cast<IGraphicRenderer>(soft), std::make_shared<CSurfaceFactory>(),
              std::string("soft"));
    }
    std::string why;
    Platform::WindowId window = OpenGlWindow(width, height, why);
    if (!window) {
        std::printf("OpenGL half skipped: %s\n", why.c_str());
        return;
    }
    {
        SCOPED_TRACE("OpenGL");
        auto gl = std::make_shared<CGlRenderer>();
        gl->SetVSync(false);
        ASSERT_FALSE(gl->Init(window)) << gl->GetLastError();
        check(std::static_pointer_cast<IGraphicRenderer>(gl), std::make_shared<CGlSurfaceFactory>(gl),
              std::string("gl"));
    }
    Platform::CloseWindow(window);
}

TEST(CFrameComposer, WideWindowShowsTheGameBetweenTiledBarsOf160Pixels) {
    OnBothBackEnds(1280, 720,
                   [](std::shared_ptr<IGraphicRenderer> r, std::shared_ptr<ISurfaceFactory> f,
                      const std::string& backend) {
                       Background scene(MakeSurface(*f, 800, 600, ISurface::PIXEL_BITS_24, GameScreen));
                       CFrameComposer composer(r, f);
                       composer.SetScene(&scene);
                       composer.SetLogicalSize(800, 600);
                       CSurfaceFactory cpu;
                       composer.SetSidePicture(MakeSurface(cpu, 24, 36, ISurface::PIXEL_BITS_24, SideTile));
                       composer.UpdateScreenFit();
                       float scale, ox, oy;
                       composer.GetMouseMapping(scale, ox, oy);
                       EXPECT_FLOAT_EQ(scale, 600.0f / 720);
                       EXPECT_FLOAT_EQ(ox, 160);
                       EXPECT_FLOAT_EQ(oy, 0);
                       composer.Compose();
                       CSurface frame;
                       ASSERT_FALSE(r->CaptureScreen(frame)) << r->GetLastError();
                       // Both bars start their tiling at their own top-left corner.
                       for (int bar : {0, 1120}) {
                           EXPECT_EQ(frame.GetPixel(bar, 0) & 0xffffff, 0x303030);
                           EXPECT_EQ(frame.GetPixel(bar + 12, 0) & 0xffffff, 0x8090a0);
                           EXPECT_EQ(frame.GetPixel(bar + 159, 719) & 0xffffff,
                                     SideTile(159 % 24, 719 % 36) & 0xffffff);
                       }
                       EXPECT_TRUE(MatchesGolden(frame, "sidebars_1280x720", 6, backend));
                   });
}

TEST(CFrameComposer, ShotIsTheLogicalScreenWithoutBars) {
    OnBothBackEnds(
        1280, 720,
        [](std::shared_ptr<IGraphicRenderer> r, std::shared_ptr<ISurfaceFactory> f, const std::string&) {
            auto image = MakeSurface(*f, 800, 600, ISurface::PIXEL_BITS_24, GameScreen);
            Background scene(image);
            CFrameComposer composer(r, f);
            composer.SetScene(&scene);
            composer.SetLogicalSize(800, 600);
            composer.UpdateScreenFit();
            composer.Compose();
            TempDir dir;
            std::string error;
            ASSERT_FALSE(composer.SaveLastFrame(dir / "shot.png", false, &error)) << error;
            CFile file;
            CPng png;
            CSurface shot;
            ASSERT_FALSE(file.Open(dir / "shot.png"));
            ASSERT_FALSE(png.Load(&shot, file)) << png.GetLastError();
            ASSERT_EQ(shot.GetWidth(), 800);
            ASSERT_EQ(shot.GetHeight(), 600);
            for (int y = 0; y < 600; y += 37)
                for (int x = 0; x < 800; x += 41)
                    ASSERT_EQ(shot.GetPixel(x, y) & 0xffffff, GameScreen(x, y) & 0xffffff) << x << "," << y;
            EXPECT_TRUE(composer.SaveLastFrame(dir / "no/such/folder/shot.png", false, &error));
            EXPECT_NE(error, "");
        });
}

TEST(CFrameComposer, ShotAtTheLogicalSizeIsTheScreenAsComposed) {
    OnBothBackEnds(
        160, 120,
        [](std::shared_ptr<IGraphicRenderer> r, std::shared_ptr<ISurfaceFactory> f, const std::string&) {
            Background scene(MakeSurface(*f, 160, 120, ISurface::PIXEL_BITS_24, GameScreen));
            CFrameComposer composer(r, f);
            composer.SetScene(&scene);
            composer.UpdateScreenFit(); // logical size 0 x 0 → the renderer's
            EXPECT_EQ(composer.GetLogicalWidth(), 160);
            EXPECT_FALSE(composer.GetScreenFit().barsVisible);
            composer.Compose();
            int drawsBefore = scene.draws;
            CSurface shot;
            ASSERT_FALSE(composer.CaptureLogicalFrame(shot));
            EXPECT_EQ(scene.draws, drawsBefore) << "taken from the screen, not drawn again";
            EXPECT_EQ(shot.GetPixel(100, 100) & 0xffffff, GameScreen(100, 100) & 0xffffff);
        });
}

// A composed frame never depends on the ones before it: what the scene no longer draws is gone, on
// both back ends (the software one redraws only the changed area, the OpenGL one keeps its screen).
TEST(CFrameComposer, EveryComposedFrameStartsFromBlack) {
    OnBothBackEnds(
        32, 32,
        [](std::shared_ptr<IGraphicRenderer> r, std::shared_ptr<ISurfaceFactory> f, const std::string&) {
            Background scene(MakeSurface(*f, 32, 32, ISurface::PIXEL_BITS_24, GameScreen));
            CFrameComposer composer(r, f);
            composer.SetScene(&scene);
            composer.UpdateScreenFit();
            auto centre = [&] {
                CSurface frame;
                EXPECT_FALSE(r->CaptureScreen(frame));
                return frame.GetPixel(16, 16) & 0xffffff;
            };
            const int64_t drawn = GameScreen(16, 16) & 0xffffff;
            composer.Compose();
            EXPECT_EQ(centre(), drawn);
            scene.m_draw = false;
            composer.Compose();
            EXPECT_EQ(centre(), 0);
            scene.m_draw = true;
            composer.Compose();
            EXPECT_EQ(centre(), drawn);
            scene.m_draw = false;
            composer.Compose(); // a tree that draws nothing here: black, not the last picture
            EXPECT_EQ(centre(), 0);
            scene.m_empty = true;
            composer.Compose();
            EXPECT_EQ(centre(), 0);
            EXPECT_EQ(composer.GetFrameCount(), 5u);
        });
}

// An unchanged scene is neither drawn nor presented after the first two frames; a change, a lost
// window picture (Invalidate) or a new screen fit brings drawing back for one frame each.
TEST(CFrameComposer, UnchangedFramesAreLeftOnScreen) {
    auto soft = std::make_shared<CSoftRenderer>();
    ASSERT_FALSE(soft->InitSize(32, 32));
    auto factory = std::make_shared<CSurfaceFactory>();
    Background scene(MakeSurface(*factory, 32, 32, ISurface::PIXEL_BITS_24, GameScreen));
    scene.m_changed = false;
    CFrameComposer composer(soft, factory);
    composer.SetScene(&scene);
    composer.UpdateScreenFit();
    struct Step {
        const char* what;
        std::function<void()> before;
        int draws;
    };
    const Step steps[] = {
        {"first frame", [] {}, 1},
        {"second frame clears the window", [] {}, 2},
        {"nothing changed", [] {}, 2},
        {"still nothing", [] {}, 2},
        {"the scene changed", [&] { scene.m_changed = true; }, 3},
        {"and settled", [&] { scene.m_changed = false; }, 3},
        {"the window lost its picture", [&] { composer.Invalidate(); }, 4},
        {"settled again", [] {}, 4},
        {"a new screen fit", [&] { composer.UpdateScreenFit(); }, 5},
        {"empty and unchanged", [&] { scene.m_empty = true; }, 5},
    };
    for (const Step& step : steps) {
        step.before();
        composer.Compose();
        EXPECT_EQ(scene.draws, step.draws) << step.what;
    }
    EXPECT_EQ(composer.GetFrameCount(), 5u);
    EXPECT_EQ(composer.GetSkippedFrameCount(), 5u);
    CSurface frame;
    ASSERT_FALSE(composer.CaptureLogicalFrame(frame)) << "a shot still reads the last frame";
    EXPECT_EQ(frame.GetPixel(16, 16) & 0xffffff, GameScreen(16, 16) & 0xffffff);
}

// A lost OpenGL context is rebuilt on the next frame, which must then be drawn although the game did
// not change: the new screen holds nothing.
TEST(CFrameComposer, ALostScreenIsDrawnAgain) {
    std::string why;
    Platform::WindowId window = OpenGlWindow(32, 32, why);
    if (!window) GTEST_SKIP() << "no OpenGL on Xvfb here: " << why;
    {
        auto gl = std::make_shared<CGlRenderer>();
        gl->SetVSync(false);
        ASSERT_FALSE(gl->Init(window)) << gl->GetLastError();
        auto factory = std::make_shared<CGlSurfaceFactory>(gl);
        Background scene(MakeSurface(*factory, 32, 32, ISurface::PIXEL_BITS_24, GameScreen));
        scene.m_changed = false;
        CFrameComposer composer(gl, factory);
        composer.SetScene(&scene);
        composer.UpdateScreenFit();
        for (int i = 0; i < 3; ++i) composer.Compose();
        EXPECT_EQ(scene.draws, 2) << "the third frame changed nothing";
        gl->MarkContextLost();
        composer.Compose();
        EXPECT_EQ(scene.draws, 3);
        EXPECT_FALSE(gl->IsContextLost());
        CSurface frame;
        ASSERT_FALSE(gl->CaptureScreen(frame)) << gl->GetLastError();
        EXPECT_EQ(frame.GetPixel(16, 16) & 0xffffff, GameScreen(16, 16) & 0xffffff);
        composer.Compose();
        EXPECT_EQ(scene.draws, 3) << "and then rests again";
    }
    Platform::CloseWindow(window);
}

} // namespace

// A window resized (or made full screen) while the game runs: the software renderer's frame buffer
// follows the client area and the game is scaled into it between bars, exactly as a window of that
// size from the start shows it.
TEST(CFrameComposer, SoftwareWindowResizedWhileRunningShowsTheScaledGameWithBars) {
    auto soft = std::make_shared<CSoftRenderer>();
    ASSERT_FALSE(soft->InitSize(800, 600));
    CSurfaceFactory cpu;
    Background scene(MakeSurface(cpu, 800, 600, ISurface::PIXEL_BITS_24, GameScreen));
    CFrameComposer composer(soft, std::make_shared<CSurfaceFactory>());
    composer.SetScene(&scene);
    composer.SetLogicalSize(800, 600);
    composer.SetSidePicture(MakeSurface(cpu, 24, 36, ISurface::PIXEL_BITS_24, SideTile));
    composer.UpdateScreenFit();
    composer.Compose();
    composer.Compose();

    ASSERT_FALSE(soft->InitSize(1280, 720));
    composer.UpdateScreenFit();
    composer.Compose();
    CSurface frame;
    ASSERT_FALSE(soft->CaptureScreen(frame)) << soft->GetLastError();
    EXPECT_TRUE(MatchesGolden(frame, "sidebars_1280x720", 0, "soft"));
}
