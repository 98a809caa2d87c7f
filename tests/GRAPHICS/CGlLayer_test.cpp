// The GPU layer on the OpenGL renderer under Xvfb: the golden scenes of the CPU layer (modes with
// and without alpha and mask, rotation, mirroring, clip, scaling) within a per-channel tolerance.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/GL/CGlLayer.h"
#include "GRAPHICS/GL/CGlRenderer.h"
#include "LayerFixtures.h"
#include "support/RenderTestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// An OpenGL renderer on a hidden Xvfb window of the scene's size, its screen holding FillBackground.
class GlCanvas : public LayerCanvas {
public:
    GlCanvas(int width, int height) {
        m_window = OpenGlWindow(width, height, why);
        if (!m_window) return;
        renderer = std::make_shared<CGlRenderer>();
        renderer->SetVSync(false);
        if (renderer->Init(m_window)) {
            why = renderer->GetLastError();
            renderer.reset();
            return;
        }
        renderer->RenderStart();
        renderer->Clear();
        auto background = std::make_shared<CSurface>();
        EXPECT_FALSE(background->Init(width, height, ISurface::PIXEL_BITS_24, 0));
        FillBackground(*background);
        CDrawCommand copy;
        std::shared_ptr<ISurface> surface = Image(background);
        copy.surface = surface.get();
        renderer->DrawSurface(copy);
    }
    ~GlCanvas() override {
        m_images.clear();
        renderer.reset();
        if (m_window) Platform::CloseWindow(m_window);
    }
    bool Ready() const { return renderer != nullptr; }

    std::shared_ptr<ISurface> Image(const std::shared_ptr<CSurface>& pixels) override {
        auto surface = CGlSurfaceFactory(renderer).Create();
        EXPECT_FALSE(surface->Init(pixels->GetWidth(), pixels->GetHeight(), pixels->GetPixelBits(), 0));
        const size_t bytes = static_cast<size_t>(pixels->GetWidth() * pixels->GetBytesPerPixel());
        surface->Lock();
        for (int y = 0; y < pixels->GetHeight(); ++y)
            std::memcpy(surface->GetLine(y), pixels->GetLine(y), bytes);
        surface->Unlock();
        m_images.push_back(surface);
        return surface;
    }
    std::shared_ptr<CLayer> NewLayer() override { return std::make_shared<CGlLayer>(renderer); }

    CSurface& Frame() {
        renderer->RenderEnd();
        EXPECT_FALSE(renderer->CaptureScreen(m_frame)) << renderer->GetLastError();
        EXPECT_EQ(renderer->GetLastError(), "");
        return m_frame;
    }

    std::shared_ptr<CGlRenderer> renderer;
    std::string why;

private:
    Platform::WindowId m_window = 0;
    std::vector<std::shared_ptr<ISurface>> m_images;
    CSurface m_frame;
};

// Pixels on the outline of what the CPU layers cover: there the GPU covers by pixel centres and
// clamps its samples while the CPU path copies the nearest pixel at the right and lower edges and
// gives nothing outside, so rotated outlines legitimately differ.
std::function<bool(int, int)> Outline(const std::function<void(LayerCanvas&)>& draw, int width, int height) {
    SoftCanvas bare(width, height), drawn(width, height);
    draw(drawn);
    auto covered = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        return (bare.screen->GetPixel(x, y) & 0xffffff) != (drawn.screen->GetPixel(x, y) & 0xffffff);
    };
    auto outline = std::make_shared<std::vector<bool>>(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool any = false, all = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    bool c = covered(x + dx, y + dy);
                    any = any || c;
                    all = all && c;
                }
            (*outline)[static_cast<size_t>(y * width + x)] = any && !all;
        }
    return [outline, width](int x, int y) { return (*outline)[static_cast<size_t>(y * width + x)]; };
}

} // namespace

TEST(CGlLayer, ModesMatchTheGoldenImage) {
    GlCanvas canvas(kModesWidth, kModesHeight);
    if (!canvas.Ready()) GTEST_SKIP() << "no OpenGL on Xvfb here: " << canvas.why;
    DrawLayerModes(canvas);
    EXPECT_TRUE(MatchesGolden(canvas.Frame(), "layer_modes", 2, "gl"));
}

TEST(CGlLayer, TransformsMatchTheGoldenImage) {
    GlCanvas canvas(kTransformsWidth, kTransformsHeight);
    if (!canvas.Ready()) GTEST_SKIP() << "no OpenGL on Xvfb here: " << canvas.why;
    DrawLayerTransforms(canvas);
    EXPECT_TRUE(MatchesGolden(canvas.Frame(), "layer_transforms", 4, "gl",
                              Outline(DrawLayerTransforms, kTransformsWidth, kTransformsHeight)));
}

// Copy on write clones the committed layer: the clone must draw on the same back end.
TEST(CGlLayer, CloneStaysOnTheGpu) {
    auto layer = std::make_shared<CGlLayer>(nullptr);
    layer->SetSurface(MakeSprite(4, 4, true));
    layer->SetLeft(7);
    auto clone = std::dynamic_pointer_cast<CGlLayer>(layer->Clone(true));
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetLeft(), 7);
    EXPECT_EQ(clone->GetSurface(), layer->GetSurface());
    EXPECT_TRUE(std::dynamic_pointer_cast<CGlLayer>(layer->Clone(false)));
}
