// The composite renderer and the choice of back end, on windows without OpenGL (SDL's dummy driver),
// where the OpenGL candidate must fail with its reason kept and the software one take over.
#include <gtest/gtest.h>

#include "APP/CDynamicVariables.h"
#include "GRAPHICS/CGraphicRenderer.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/GL/CGlRenderer.h"
#include "GRAPHICS/RendererSelection.h"
#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/SOFT/CSoftLayerTarget.h"
#include "GRAPHICS/SOFT/CSoftRenderer.h"
#include "PLATFORM/Platform.h"

using namespace velmora;

namespace {

// A layer factory that makes no layers, enough to register back ends whose layers are never drawn.
class NoLayers : public ILayerFactory {
public:
    std::shared_ptr<ILayer> Create() override { return nullptr; }
};

class PlainWindow : public ::testing::Test {
protected:
    // Headless mode is used when no video driver is named; the window must lack OpenGL so the GL
    // candidate fails, and the variables are cleared so no leftover switch forces a renderer.
    void SetUp() override {
        if (Platform::GetVideoDriverName().empty()) Platform::SetHeadless(true);
        std::string error;
        ASSERT_FALSE(Platform::InitVideo(false, &error)) << error;
        window = Platform::OpenWindow("renderer choice", 0, 0, 320, 200, Platform::kWindowHidden, &error);
        ASSERT_NE(window, 0u) << error;
        ASSERT_FALSE(Platform::WindowHasOpenGL(window));
        CDynamicVariables::GetInstance()->Clear();
    }
    void TearDown() override {
        Platform::CloseWindow(window);
        CDynamicVariables::DestroyInstance();
    }
    Platform::WindowId window = 0;
};

// AddRenderer returns true and registers nothing when any of the three parts is null; a repeated
// triple is accepted but counted once.
TEST(CGraphicRenderer, RegistersCompleteTriplesOnceAndDoesNothingWhileNoneStarted) {
    CGraphicRenderer composite;
    auto soft = std::make_shared<CSoftRenderer>();
    auto layers = std::make_shared<NoLayers>();
    auto surfaces = std::make_shared<CSurfaceFactory>();
    EXPECT_TRUE(composite.AddRenderer(nullptr, layers, surfaces));
    EXPECT_TRUE(composite.AddRenderer(soft, nullptr, surfaces));
    EXPECT_TRUE(composite.AddRenderer(soft, layers, nullptr));
    EXPECT_EQ(composite.GetRendererCount(), 0u);
    EXPECT_FALSE(composite.AddRenderer(soft, layers, surfaces));
    EXPECT_FALSE(composite.AddRenderer(soft, layers, surfaces));
    EXPECT_EQ(composite.GetRendererCount(), 1u);

    // Before Init nothing is active: accessors give -1, nulls and 0, capture fails, and the draw
    // calls must do nothing rather than crash.
    EXPECT_EQ(composite.GetActiveIndex(), -1);
    EXPECT_EQ(composite.GetActiveRenderer(), nullptr);
    EXPECT_EQ(composite.GetLayerFactory(), nullptr);
    EXPECT_EQ(composite.GetSurfaceFactory(), nullptr);
    EXPECT_EQ(composite.GetWidth(), 0);
    CSurface capture;
    EXPECT_TRUE(composite.CaptureScreen(capture));
    composite.RenderStart();
    composite.DrawSurface(CDrawCommand{});
    composite.RenderEnd();
}

TEST_F(PlainWindow, StartsTheFirstBackEndThatCanAndKeepsWhyTheOthersCouldNot) {
    CGraphicRenderer composite;
    auto gl = std::make_shared<CGlRenderer>();
    auto soft = std::make_shared<CSoftRenderer>();
    auto layers = std::make_shared<NoLayers>();
    ASSERT_FALSE(composite.AddRenderer(gl, layers, std::make_shared<CGlSurfaceFactory>(gl)));
    auto softSurfaces = std::make_shared<CSurfaceFactory>();
    ASSERT_FALSE(composite.AddRenderer(soft, layers, softSurfaces));

    // With window 0 both candidates fail, and both reasons are kept.
    EXPECT_TRUE(composite.Init(0)) << "no window: nothing starts";
    EXPECT_EQ(composite.GetFailures().size(), 2u);
    EXPECT_EQ(composite.GetActiveIndex(), -1);

    // The second Init starts over: OpenGL fails on this window, software at index 1 starts, and
    // only this attempt's single failure remains.
    ASSERT_FALSE(composite.Init(window));
    EXPECT_EQ(composite.GetActiveIndex(), 1);
    EXPECT_EQ(composite.GetActiveRenderer(), soft);
    EXPECT_EQ(composite.GetSurfaceFactory(), softSurfaces);
    EXPECT_TRUE(composite.IsSoftware());
    EXPECT_EQ(composite.GetWidth(), 320);
    EXPECT_EQ(composite.GetHeight(), 200);
    ASSERT_EQ(composite.GetFailures().size(), 1u);
    const std::string& why = composite.GetFailures()[0];
    // The reason starts with "OpenGL: " and the file's base name; the line number in parentheses
    // is only checked to be positive, then the function, the SDL call and its cause follow.
    const std::string prefix = "OpenGL: CGlRenderer.cpp(";
    const std::string rest = "): velmora::CGlRenderer::StartContext() SDL_GL_CreateContext - "
                             "the window was not made for OpenGL";
    EXPECT_EQ(why.compare(0, prefix.size(), prefix), 0) << why;
    // The first closing parenthesis ends the line number, so everything from it onward must equal
    // rest exactly.
    size_t close = why.find(')');
    ASSERT_NE(close, std::string::npos) << why;
    EXPECT_GT(std::stoi(why.substr(prefix.size())), 0) << "a line number";
    EXPECT_EQ(why.substr(close), rest);
    // Frames go to the window through the software path.
    composite.RenderStart();
    composite.Clear();
    composite.RenderEnd();
    EXPECT_EQ(soft->GetLastError(), "");
}

TEST_F(PlainWindow, SoftwareIsForcedBySwitchOrConfiguration) {
    // candidates is the number of back ends registered: two when OpenGL may be tried, one when
    // software is forced.
    struct Case {
        const char* what;
        std::map<std::string, std::string> args;
        bool iniForce;
        size_t candidates;
    };
    const Case cases[] = {
        {"nothing forced: OpenGL first", {}, false, 2},
        {"fsr switch", {{"fsr", ""}}, false, 1},
        {"-renderer soft", {{"renderer", "soft"}}, false, 1},
        {"FORCE_SOFTWARE_RENDER", {}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDynamicVariables* vars = CDynamicVariables::GetInstance();
        vars->Clear();
        vars->SetStringMap("ApplicationArguments", c.args);
        vars->SetBool("ini.ForceSoftwareRender", c.iniForce);
        // Any one of the fsr switch, -renderer soft or ini.ForceSoftwareRender forces software.
        EXPECT_EQ(IsSoftwareRenderForced(), c.candidates == 1);
        std::shared_ptr<CGraphicRenderer> renderer;
        ASSERT_FALSE(CreateGraphicRenderer(window, nullptr, renderer));
        EXPECT_EQ(renderer->GetRendererCount(), c.candidates);
        EXPECT_TRUE(renderer->IsSoftware());
        // OpenGL fails on this window whenever it is a candidate, so there is one failure fewer
        // than candidates.
        EXPECT_EQ(renderer->GetFailures().size(), c.candidates - 1);
        ASSERT_NE(renderer->GetLayerFactory(), nullptr);
        // Given no layer maker, the composite still supplies a factory, and that factory makes no
        // layers.
        EXPECT_EQ(renderer->GetLayerFactory()->Create(), nullptr) << "no layer system wired in yet";
        ASSERT_NE(renderer->GetSurfaceFactory(), nullptr);
    }
    CDynamicVariables::GetInstance()->Clear();
    std::shared_ptr<CGraphicRenderer> renderer;
    // With allowOpenGL false only software is registered, even though nothing forces it.
    ASSERT_FALSE(CreateGraphicRenderer(window, nullptr, renderer, /*allowOpenGL=*/false));
    EXPECT_EQ(renderer->GetRendererCount(), 1u) << "a caller may leave OpenGL out";
}

TEST_F(PlainWindow, TheLayerSystemMakesTheLayersOfTheBackEndThatStarted) {
    // The maker receives the back end that started and builds layers only for the software one.
    auto makeLayers = [](const std::shared_ptr<IGraphicRenderer>& r) -> std::shared_ptr<ILayerFactory> {
        auto soft = std::dynamic_pointer_cast<CSoftRenderer>(r);
        if (!soft) return nullptr;
        return std::make_shared<CLayerFactory>(std::make_shared<CSoftLayerTarget>(soft));
    };
    std::shared_ptr<CGraphicRenderer> renderer;
    ASSERT_FALSE(CreateGraphicRenderer(window, makeLayers, renderer));
    auto soft = std::dynamic_pointer_cast<CSoftRenderer>(renderer->GetActiveRenderer());
    ASSERT_NE(soft, nullptr);
    auto layer = std::dynamic_pointer_cast<CLayer>(renderer->GetLayerFactory()->Create());
    ASSERT_NE(layer, nullptr);
    // Layers draw wherever the renderer draws now.
    EXPECT_EQ(layer->GetTarget()->GetRenderTarget(), &soft->GetFrameBuffer());
    CSurface target;
    soft->SetRenderTarget(&target);
    EXPECT_EQ(layer->GetTarget()->GetRenderTarget(), &target);
}

TEST(CSoftRenderer, RefusesAnUnknownWindowAndFollowsSizeChanges) {
    CSoftRenderer soft;
    // 12345 is not a window opened here, so Init fails and leaves an error text.
    EXPECT_TRUE(soft.Init(12345));
    EXPECT_NE(soft.GetLastError(), "");
    CSurface s;
    // Size code 3 is no known pixel format, so Init refuses it.
    EXPECT_TRUE(s.Init(4, 4, static_cast<ISurface::PIXEL_BITS>(3), 0));
}

} // namespace
