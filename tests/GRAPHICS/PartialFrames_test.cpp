// The software renderer's partial frames: after every kind of edit, a frame that redraws only where
// the layers' blits changed must equal the frame drawn from scratch, and cover little more than the
// change.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GRAPHICS/SOFT/CSoftLayerTarget.h"
#include "LayerFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int kWidth = 96, kHeight = 64;

// The same scene twice: layers of the renderer (partial frames) and layers drawn from scratch into a
// plain surface every frame. An opaque background covers the screen, as in a game: where nothing
// is drawn, both paths leave what was there before, and only the scratch one starts from black.
struct Twin {
    std::shared_ptr<CSoftRenderer> renderer = std::make_shared<CSoftRenderer>();
    std::shared_ptr<CSoftLayerTarget> partialTarget = std::make_shared<CSoftLayerTarget>(renderer);
    std::shared_ptr<CSurface> reference = std::make_shared<CSurface>();
    std::shared_ptr<CSurfaceRenderTarget> referenceTarget = std::make_shared<CSurfaceRenderTarget>(reference);
    // Drawing order; each entry is the pair (partial, reference).
    std::vector<std::pair<std::shared_ptr<CLayer>, std::shared_ptr<CLayer>>> layers;

    Twin() {
        EXPECT_FALSE(renderer->InitSize(kWidth, kHeight));
        EXPECT_FALSE(reference->Init(kWidth, kHeight, ISurface::PIXEL_BITS_32, 0));
    }
    void Add(const std::shared_ptr<ISurface>& image, int left, int top) {
        auto a = std::make_shared<CLayer>(partialTarget), b = std::make_shared<CLayer>(referenceTarget);
        for (CLayer* l : {a.get(), b.get()}) {
            l->SetSurface(image);
            l->SetLeft(left);
            l->SetTop(top);
            l->SetAnchorX(l->GetWidth() / 2);
            l->SetAnchorY(l->GetHeight() / 2);
        }
        layers.emplace_back(a, b);
    }
    void Edit(size_t index, const std::function<void(CLayer&)>& edit) {
        edit(*layers.at(index).first);
        edit(*layers.at(index).second);
    }
    // One frame each way; true when both frames are the same.
    bool Frame() {
        renderer->RenderStart();
        for (auto& pair : layers)
            pair.first->Draw(CMatrix2D(), 255);
        renderer->RenderEnd();
        reference->Clear();
        for (auto& pair : layers)
            pair.second->Draw(CMatrix2D(), 255);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if ((renderer->GetFrameBuffer().GetPixel(x, y) & 0xffffff) !=
                    (reference->GetPixel(x, y) & 0xffffff))
                    return false;
        return true;
    }
    int DamageArea() const { return renderer->GetLastDamage().width * renderer->GetLastDamage().height; }
};

} // namespace

TEST(PartialFrames, EqualFullFramesAndStaySmall) {
    Twin twin;
    auto background = MakeImage(kWidth, kHeight, ISurface::PIXEL_BITS_24, [](int x, int y) {
        return 0xff000000u | static_cast<uint32_t>(x * 2) << 16 | y * 3u;
    });
    twin.Add(background, 0, 0);
    twin.Add(MakeSprite(16, 12, true), 20, 20);
    twin.Add(MakeSprite(12, 12, false), 60, 30);
    twin.Add(MakeSprite(10, 8, true), 40, 8);
    // Two layers showing one image, as two `lyc` of the same file do.
    auto shared = MakeSprite(8, 8, false);
    twin.Add(shared, 6, 46);
    twin.Add(shared, 84, 4);
    ASSERT_TRUE(twin.Frame());
    EXPECT_EQ(twin.DamageArea(), kWidth * kHeight) << "the first frame shows everything";

    struct Step {
        const char* what;
        std::function<void()> edit;
        int largestDamage; // in pixels
    } steps[] = {
        {"nothing", [] {}, 0},
        {"move a sprite", [&] { twin.Edit(1, [](CLayer& l) { l.SetLeft(23); }); }, 19 * 12},
        {"fade it", [&] { twin.Edit(1, [](CLayer& l) { l.SetAlpha(128); }); }, 16 * 12},
        {"turn one", [&] { twin.Edit(2, [](CLayer& l) { l.SetRotate(30); }); }, 18 * 18},
        {"change its mode", [&] { twin.Edit(2, [](CLayer& l) { l.SetLayerMode(LAYER_MODE_ADD); }); },
         18 * 18},
        {"edit an image in place",
         [&] {
             twin.Edit(3, [](CLayer& l) {
                 if (l.GetSurface()->GetLine(0)[0] != 0x11) l.GetSurface()->Fill(0x80112233);
                 l.OnSurfaceModified();
             });
         },
         // An edit in place may change what other layers of the same image show: drawn in full once.
         kWidth * kHeight},
        {"edit a shared image through one of its layers",
         [&] {
             shared->Fill(0xff405060);
             twin.Edit(4, [](CLayer& l) { l.OnSurfaceModified(); });
         },
         kWidth * kHeight},
        {"and rest", [] {}, 0},
        {"hide one", [&] { twin.Edit(3, [](CLayer& l) { l.SetVisible(false); }); }, 10 * 8},
        {"a new sprite on top", [&] { twin.Add(MakeSprite(8, 8, true), 70, 50); }, 8 * 8},
        {"reorder", [&] { std::swap(twin.layers[1], twin.layers[2]); }, 60 * 30},
        {"drop one", [&] { twin.layers.erase(twin.layers.begin() + 1); }, 60 * 30},
        {"a new background",
         [&] {
             twin.Edit(0, [](CLayer& l) {
                 l.SetSurface(MakeImage(kWidth, kHeight, ISurface::PIXEL_BITS_24,
                                        [](int x, int y) { return 0xff000000u | (x ^ y) * 0x010203u; }));
             });
         },
         kWidth * kHeight},
    };
    for (const Step& step : steps) {
        step.edit();
        EXPECT_TRUE(twin.Frame()) << step.what;
        EXPECT_LE(twin.DamageArea(), step.largestDamage) << step.what;
    }
    EXPECT_TRUE(twin.Frame());
    EXPECT_EQ(twin.DamageArea(), 0) << "a repeated frame changes nothing";
    twin.renderer->Invalidate();
    EXPECT_TRUE(twin.Frame());
    EXPECT_EQ(twin.DamageArea(), kWidth * kHeight) << "a lost window picture is presented in full";
}
