// OpenGL back end on Xvfb: texture sizes, render targets across resets and a lost context, the
// render-target rules and the error text of a failed GL call.
#include <gtest/gtest.h>

#include "APP/CDynamicVariables.h"
#include "GRAPHICS/CGraphicRenderer.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/GL/CGlRenderer.h"
#include "GRAPHICS/GL/CGlSurface.h"
#include "GRAPHICS/GL/GlFunctions.h"
#include "GRAPHICS/RendererSelection.h"
#include "RenderScenes.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Each test gets a hidden 64x48 OpenGL window, a renderer on it with vsync off, and a surface
// factory built from that renderer; without an OpenGL window the test is skipped, not failed.
class GlRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        window = OpenGlWindow(64, 48, why);
        // TearDown still runs after a skip in SetUp, which is why it checks the window and copes
        // with null pointers.
        if (!window) GTEST_SKIP() << "no OpenGL on Xvfb here: " << why;
        renderer = std::make_shared<CGlRenderer>();
        renderer->SetVSync(false);
        // Init returns false on success, as every Init and Create call in these tests does; the
        // reason for a failure is read from the renderer.
        ASSERT_FALSE(renderer->Init(window)) << renderer->GetLastError();
        factory = std::make_shared<CGlSurfaceFactory>(renderer);
    }
    // The factory was built from the renderer, so it is released first; the window is closed last,
    // after the renderer that was initialised on it.
    void TearDown() override {
        factory.reset();
        renderer.reset();
        if (window) Platform::CloseWindow(window);
    }
    // Captures the whole screen and masks off the alpha byte, so comparisons are on RGB only; a
    // failed capture is reported but the test goes on.
    int64_t ScreenPixel(int x, int y) {
        CSurface frame;
        EXPECT_FALSE(renderer->CaptureScreen(frame)) << renderer->GetLastError();
        return frame.GetPixel(x, y) & 0xffffff;
    }
    // Render targets have no readable lines, so their pixels are reached only through the
    // renderer's capture.
    int64_t TargetPixel(ISurface& target, int x, int y) {
        CSurface copy;
        EXPECT_FALSE(renderer->CaptureSurface(&target, copy)) << renderer->GetLastError();
        return copy.GetPixel(x, y) & 0xffffff;
    }

    Platform::WindowId window = 0;
    std::shared_ptr<CGlRenderer> renderer;
    std::shared_ptr<CGlSurfaceFactory> factory;
};

// On one renderer, both ways: forcing powers of two rounds 300x200 up to a 512x256 texture, while
// otherwise the texture matches the image.
TEST_F(GlRenderer, TexturesArePowerOfTwoOnlyWhenTheContextNeedsIt) {
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "power of two" : "any size");
        renderer->SetForcePowerOfTwo(force);
        auto s = std::static_pointer_cast<CGlSurface>(
            MakeSurface(*factory, 300, 200, ISurface::PIXEL_BITS_24, Blocks));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetWidth(), 300);
        EXPECT_EQ(s->GetHeight(), 200);
        EXPECT_EQ(s->GetTextureWidth(), force ? 512 : 300);
        EXPECT_EQ(s->GetTextureHeight(), force ? 256 : 200);
        // The padding never shows: the image is sampled through its own part of the texture.
        renderer->Clear();
        // At (-250,-160) the image's last pixel (299,199) lands on screen pixel (49,39); (50,40)
        // lies just past the image, so it must stay cleared black even where the padded texture
        // would reach.
        CDrawCommand c = At(s.get(), -250, -160);
        renderer->DrawSurface(c);
        EXPECT_EQ(ScreenPixel(49, 39), Blocks(299, 199) & 0xffffff);
        EXPECT_EQ(ScreenPixel(50, 40), 0);
    }
}

TEST_F(GlRenderer, InitRefusesUnknownFormatsAndGreyRenderTargets) {
    // A true result means refusal: size code 3 is no known format, and an 8-bit grey surface may
    // not be a render target; only the 32-bit target succeeds.
    CGlSurface s(renderer);
    EXPECT_TRUE(s.Init(8, 8, static_cast<ISurface::PIXEL_BITS>(3), 0));
    EXPECT_TRUE(s.Init(8, 8, static_cast<ISurface::PIXEL_BITS>(3), ISurface::FLAG_RENDER_TARGET));
    EXPECT_TRUE(s.Init(8, 8, ISurface::PIXEL_BITS_8, ISurface::FLAG_RENDER_TARGET));
    EXPECT_NE(s.GetLastError(), "");
    ASSERT_FALSE(s.Init(8, 8, ISurface::PIXEL_BITS_32, ISurface::FLAG_RENDER_TARGET));
    EXPECT_EQ(s.GetLine(0), nullptr) << "render target pixels cannot be reached";
    EXPECT_EQ(s.GetPixel(0, 0), -1);
}

// A target that is not a GL surface is still reported by GetRenderTarget, but draws reach neither
// it nor the screen until the target is set back to null.
TEST_F(GlRenderer, ForeignRenderTargetIsRecordedButDrawsNowhere) {
    CSurface plain;
    ASSERT_FALSE(plain.Init(16, 16, ISurface::PIXEL_BITS_32, 0));
    plain.Fill(0xff000000);
    auto img = MakeSurface(*factory, 8, 8, ISurface::PIXEL_BITS_24, Blocks);
    renderer->Clear();
    renderer->SetRenderTarget(&plain);
    EXPECT_EQ(renderer->GetRenderTarget(), &plain);
    renderer->DrawSurface(At(img.get(), 0, 0));
    EXPECT_EQ(plain.GetPixel(0, 0), static_cast<int64_t>(0xff000000));
    EXPECT_EQ(ScreenPixel(0, 0), 0);
    renderer->SetRenderTarget(nullptr);
    renderer->DrawSurface(At(img.get(), 0, 0));
    EXPECT_EQ(ScreenPixel(0, 0), Blocks(0, 0) & 0xffffff);
}

TEST_F(GlRenderer, ResetsBringRenderTargetsBackEmptyAndKeepPlainTextures) {
    auto target = factory->Create();
    ASSERT_FALSE(target->Init(20, 10, ISurface::PIXEL_BITS_32, ISurface::FLAG_RENDER_TARGET));
    auto img = MakeSurface(*factory, 8, 8, ISurface::PIXEL_BITS_24, Blocks);
    // Each step forces a rebuild; newContext says whether a new GL context, and so a new
    // generation number, is expected.
    struct Step {
        const char* what;
        void (*provoke)(CGlRenderer& r, Platform::WindowId w);
        bool newContext;
    };
    const Step steps[] = {
        {"window size change", [](CGlRenderer& r, Platform::WindowId w) { ASSERT_FALSE(r.ChangeMode(w)); },
         false},
        {"lost context",
         [](CGlRenderer& r, Platform::WindowId) {
             // Marking the context lost does not rebuild it by itself; the following RenderStart
             // does.
             r.MarkContextLost();
             r.RenderStart();
         },
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Filling with a known colour first means reading 0 afterwards proves the contents were
        // dropped, not that they were never written.
        target->Fill(0xff112233);
        ASSERT_EQ(TargetPixel(*target, 5, 5), 0x112233);
        const uint32_t generation = renderer->GetGeneration();
        step.provoke(*renderer, window);
        EXPECT_FALSE(renderer->IsContextLost());
        EXPECT_EQ(renderer->GetGeneration() != generation, step.newContext);
        EXPECT_EQ(target->GetWidth(), 20);
        EXPECT_EQ(target->GetHeight(), 10);
        EXPECT_EQ(target->GetPixelBits(), ISurface::PIXEL_BITS_32);
        EXPECT_TRUE(target->IsRenderTarget());
        EXPECT_EQ(TargetPixel(*target, 5, 5), 0) << "render targets come back empty";
        renderer->Clear();
        renderer->DrawSurface(At(img.get(), 0, 0));
        EXPECT_EQ(ScreenPixel(7, 7), Blocks(7, 7) & 0xffffff) << "plain textures survive";
        renderer->SetRenderTarget(target.get());
        renderer->DrawSurface(At(img.get(), 0, 0));
        renderer->SetRenderTarget(nullptr);
        EXPECT_EQ(TargetPixel(*target, 3, 3), Blocks(3, 3) & 0xffffff)
            << "and the target can be drawn into again";
    }
}

// ChangeMode picks up the new client size; an 8x8 image at (92,22) puts its last pixel (7,7) on
// (99,29), the bottom-right pixel of the 100x30 screen.
TEST_F(GlRenderer, FollowsTheWindowSize) {
    Platform::SetWindowClientSize(window, 100, 30);
    ASSERT_FALSE(renderer->ChangeMode(window)) << renderer->GetLastError();
    EXPECT_EQ(renderer->GetWidth(), 100);
    EXPECT_EQ(renderer->GetHeight(), 30);
    auto img = MakeSurface(*factory, 8, 8, ISurface::PIXEL_BITS_24, Blocks);
    renderer->Clear();
    renderer->DrawSurface(At(img.get(), 92, 22));
    renderer->RenderEnd();
    EXPECT_EQ(ScreenPixel(99, 29), Blocks(7, 7) & 0xffffff);
}

TEST_F(GlRenderer, FailedCallsLeaveTheErrorTextOnTheObject) {
    // An invalid target makes GL queue GL_INVALID_ENUM without drawing anything.
    renderer->GetFunctions().BindTexture(0x1234, 0); // not a texture target
    // CheckError returns true when an error was queued; the text keeps only the file's base name,
    // the line in parentheses, the function with "()", the error name and its description.
    ASSERT_TRUE(renderer->CheckError("/src/Classes/GRAPHICS/GL/Example.cpp", 42, "velmora::Example::Run"));
    EXPECT_EQ(renderer->GetLastError(), "Example.cpp(42): velmora::Example::Run() GL_INVALID_ENUM - "
                                        "An unacceptable value is specified for an enumerated argument.");
    // Nothing is left to report because the first check drained GL's error queue, and an ordinary
    // error does not count as a lost context.
    EXPECT_FALSE(renderer->CheckError(__FILE__, __LINE__, "velmora::Example::Run"))
        << "the queue was emptied";
    EXPECT_FALSE(renderer->IsContextLost());
}

} // namespace

// For the whole test_graphics binary (every OpenGL test runs in it).
// Allocations the system's GL driver, X and D-Bus libraries keep until the process ends.
extern "C" const char* __lsan_default_suppressions() { return velmora::test::GlDriverLeakSuppressions(); }

// Without -renderer gl, an OpenGL that draws on the CPU (Xvfb gives Mesa's llvmpipe) is refused
// with its reason, and the software renderer takes the same OpenGL window and presents through it.
TEST_F(GlRenderer, ACpuRasteriserGivesWayToTheSoftwareRendererUnlessAskedFor) {
    if (renderer->GetDescription().find("llvmpipe") == std::string::npos)
        GTEST_SKIP() << "this OpenGL is not Mesa's CPU rasteriser: " << renderer->GetDescription();
    // The fixture's renderer and factory are dropped so that CreateGraphicRenderer can start its
    // own on the same window.
    renderer.reset();
    factory.reset();
    CDynamicVariables* vars = CDynamicVariables::GetInstance();
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "-renderer gl" : "no switch");
        vars->SetStringMap("ApplicationArguments", asked ? CDynamicVariables::StringMap{{"renderer", "gl"}}
                                                         : CDynamicVariables::StringMap{});
        std::shared_ptr<CGraphicRenderer> chosen;
        ASSERT_FALSE(CreateGraphicRenderer(window, MakeLayerFactory, chosen));
        // Software wins only without the switch, and then exactly one failure is recorded: the
        // refusal of the CPU-drawn OpenGL.
        EXPECT_EQ(chosen->IsSoftware(), !asked);
        if (!asked) {
            ASSERT_EQ(chosen->GetFailures().size(), 1u);
            EXPECT_NE(chosen->GetFailures()[0].find("draws on the CPU"), std::string::npos)
                << chosen->GetFailures()[0];
        }
        // One whole frame through whichever back end started must leave it without an error.
        chosen->RenderStart();
        chosen->Clear();
        chosen->RenderEnd();
        EXPECT_EQ(chosen->GetActiveRenderer()->GetLastError(), "");
    }
    // Destroying the singleton keeps the arguments set here out of later tests.
    CDynamicVariables::DestroyInstance();
}
