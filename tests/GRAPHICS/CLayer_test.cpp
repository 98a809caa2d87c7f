// The software layer against golden images (exact), and its property and matrix rules.
#include <gtest/gtest.h>

#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CLayerScene.h"
#include "GRAPHICS/CVelmoraLayer.h"
#include "GoldenImage.h"
#include "LayerFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

struct Scene {
    std::shared_ptr<CSurface> screen = std::make_shared<CSurface>();
    std::shared_ptr<CSurfaceRenderTarget> target = std::make_shared<CSurfaceRenderTarget>(screen);

    Scene(int width, int height) {
        EXPECT_FALSE(screen->Init(width, height, ISurface::PIXEL_BITS_32, 0));
        FillBackground(*screen);
    }
    std::shared_ptr<CLayer> Layer(std::shared_ptr<ISurface> surface, int left, int top) {
        auto layer = std::make_shared<CLayer>(target);
        layer->SetSurface(std::move(surface));
        layer->SetLeft(left);
        layer->SetTop(top);
        layer->SetAnchorX(layer->GetWidth() / 2);
        layer->SetAnchorY(layer->GetHeight() / 2);
        return layer;
    }
};

} // namespace

// One cell per layer mode (rows) and source kind at full and partial alpha (columns): opaque,
// 32-bit alpha, opaque through a mask.
TEST(CLayer, ModesGolden) {
    const int w = 16, h = 12;
    Scene scene(6 * (w + 2) + 2, 5 * (h + 2) + 2);
    auto mask = MakeMask(w, h);
    const int modes[] = {LAYER_MODE_NORMAL, LAYER_MODE_ADD, LAYER_MODE_MULTIPLY, LAYER_MODE_KEY, LAYER_MODE_SCREEN};
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 6; ++column) {
            const int kind = column / 2;
            // Layers keep their own copy: the colour key writes the alpha bytes of the image.
            auto image = MakeSprite(w, h, kind == 1);
            auto layer = scene.Layer(image, 2 + column * (w + 2), 2 + row * (h + 2));
            if (kind == 2) layer->SetMask(mask);
            layer->SetLayerMode(modes[row]);
            layer->SetKeyColour(static_cast<int>(kKeyColour));
            layer->Draw(CMatrix2D(), column % 2 == 0 ? 255.0f : 160.0f);
        }
    }
    EXPECT_TRUE(MatchesGolden(*scene.screen, "layer_modes"));
}

// Rotation and mirroring about the anchor, scaling up and down, clip, a rotated masked opaque
// image, and partial alpha with a mode on a rotated layer.
TEST(CLayer, TransformsGolden) {
    Scene scene(160, 72);
    auto sprite = MakeSprite(24, 16, true);
    auto opaque = MakeSprite(24, 16, false);
    struct Case {
        std::shared_ptr<CSurface> image;
        int left, top, rotate, xscale, yscale;
        bool reverseX, reverseY;
        CRect clip;
        bool masked;
        int mode;
        float alpha;
    } cases[] = {
        {sprite, 8, 8, 30, 0x10000, 0x10000, false, false, {}, false, 0, 255},
        {sprite, 48, 8, -45, 0x18000, 0x10000, false, false, {}, false, 0, 255},
        {sprite, 88, 8, 0, 0x10000, 0x10000, true, false, {}, false, 0, 255},
        {sprite, 124, 8, 90, 0x10000, 0x10000, false, true, {}, false, 0, 255},
        {sprite, 8, 44, 0, 0x10000, 0x10000, false, false, {4, 2, 12, 10}, false, 0, 255},
        {opaque, 40, 44, 20, 0x10000, 0x10000, false, false, {}, true, 0, 255},
        {opaque, 80, 44, 0, 0x8000, 0xC000, false, false, {}, false, 0, 255},
        {sprite, 120, 44, 10, 0x10000, 0x10000, false, false, {}, false, LAYER_MODE_ADD, 128},
    };
    for (const Case& c : cases) {
        auto layer = scene.Layer(c.image, c.left, c.top);
        layer->SetRotate(c.rotate);
        layer->SetXScale(c.xscale);
        layer->SetYScale(c.yscale);
        layer->SetReverseX(c.reverseX);
        layer->SetReverseY(c.reverseY);
        layer->SetClip(c.clip);
        if (c.masked) layer->SetMask(MakeMask(24, 16));
        layer->SetLayerMode(c.mode);
        layer->Draw(CMatrix2D(), c.alpha);
    }
    EXPECT_TRUE(MatchesGolden(*scene.screen, "layer_transforms"));
}

// Nothing is drawn for a zero or negative scale, zero alpha or an 8-bit image without mask; a
// clip of zero size means the whole image.
TEST(CLayer, InvisibleCasesLeaveTheTargetAlone) {
    struct Case {
        const char* name;
        std::function<void(CLayer&)> edit;
    } cases[] = {
        {"xscale 0", [](CLayer& l) { l.SetXScale(0); }},
        {"yscale -100 %", [](CLayer& l) { l.SetYScale(-0x10000); }},
        {"alpha 0", [](CLayer& l) { l.SetAlpha(0); }},
        {"invisible", [](CLayer& l) { l.SetVisible(false); }},
        {"8-bit image", [](CLayer& l) { l.SetSurface(MakeMask(8, 8)); }},
        {"far away", [](CLayer& l) { l.SetLeft(2000000000); }},
        {"huge scale off screen", [](CLayer& l) { l.SetXScale(0x7fffffff); l.SetLeft(-2000000000); }},
    };
    for (const Case& c : cases) {
        Scene scene(32, 32);
        CSurface before;
        CopyOpaque(*scene.screen, before);
        auto layer = scene.Layer(MakeSprite(8, 8, false), 4, 4);
        c.edit(*layer);
        layer->Draw(CMatrix2D(), 255);
        CSurface after;
        CopyOpaque(*scene.screen, after);
        bool same = true;
        for (int y = 0; y < 32; ++y)
            same = same && std::equal(before.GetLine(y), before.GetLine(y) + 128, after.GetLine(y));
        EXPECT_TRUE(same) << c.name;
    }
}

// A huge scale costs no more than the screen: only the visible part is resampled.
TEST(CLayer, HugeScaleResamplesOnlyTheVisiblePart) {
    Scene scene(40, 30);
    auto layer = scene.Layer(MakeSprite(16, 16, true), 0, 0);
    layer->SetXScale(1000 * 0x10000);
    layer->SetYScale(1000 * 0x10000);
    layer->Draw(CMatrix2D(), 255);
    ASSERT_TRUE(layer->GetCache());
    EXPECT_LE(layer->GetCache()->GetWidth(), 40);
    EXPECT_LE(layer->GetCache()->GetHeight(), 30);
}

// The transformed image is kept while nothing changes and while only the parent's translation
// moves; rotation or content changes rebuild it.
TEST(CLayer, TransformCacheFollowsChanges) {
    Scene scene(64, 64);
    auto layer = scene.Layer(MakeSprite(16, 16, true), 20, 20);
    layer->SetRotate(15);
    layer->Draw(CMatrix2D(), 255);
    const ISurface* first = layer->GetCache().get();
    ASSERT_NE(first, nullptr);
    layer->Draw(CMatrix2D(), 255);
    EXPECT_EQ(layer->GetCache().get(), first) << "static frame";
    CMatrix2D moved;
    moved.Translate(3, 2);
    layer->Draw(moved, 255);
    EXPECT_EQ(layer->GetCache().get(), first) << "parent translation only";
    EXPECT_EQ(layer->GetChangeFlags() & IDisplayObject::CHANGE_CONTENT, 0);
    layer->SetRotate(16);
    EXPECT_NE(layer->GetChangeFlags() & IDisplayObject::CHANGE_CONTENT, 0);
    layer->Draw(moved, 255);
    EXPECT_EQ(layer->GetChangeFlags() & IDisplayObject::CHANGE_CONTENT, 0) << "drawing consumed the change";
}

TEST(CDisplayObject, PropertyRulesAndChangeFlags) {
    CDisplayObject o;
    o.SetRotate(370);
    EXPECT_EQ(o.GetRotate(), 10);
    o.SetRotate(-370);
    EXPECT_EQ(o.GetRotate(), -10);
    o.SetRotate(100000);
    EXPECT_EQ(o.GetRotate(), 280);
    o.SetAlpha(0);
    EXPECT_EQ(o.GetChangeFlags(), 0) << "alpha 0 reports no change";
    o.SetAlpha(255);
    o.SetLayerMode(LAYER_MODE_KEY);
    EXPECT_NE(o.GetChangeFlags() & IDisplayObject::CHANGE_KEY_MODE, 0);

    struct Scale {
        long long percent;
        int fixed;
    } scales[] = {{150, 0x18000}, {100, 0x10000}, {0, 0}, {-100, -0x10000}, {33, 21626}, {99999999999LL, 0x7fffffff}};
    for (const Scale& s : scales)
        EXPECT_EQ(CVelmoraLayer::PercentToFixed(CVelmoraLayer::ParseInt(std::to_string(s.percent))), s.fixed)
            << s.percent;
}

TEST(CMatrix2D, RotationIsClockwiseAndNoiseIsFlushed) {
    CMatrix2D m;
    m.Rotate(3.1415927f / 2);
    float x, y;
    m.Apply(1, 0, x, y);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 1, 1e-6) << "x axis turns toward screen down";
    EXPECT_EQ(m.a, 0.0f) << "cos(pi/2) rounding noise is flushed";
    CMatrix2D full;
    for (int i = 0; i < 4; ++i) full.Rotate(3.1415927f / 2);
    EXPECT_TRUE(full.IsSameLinear(CMatrix2D())) << "four quarter turns equal none";
}

// The frame composer's matrix and ours place a point the same way.
TEST(CLayerScene, MatrixConversion) {
    CDrawMatrix m = CDrawMatrix::Concat(CDrawMatrix::Scaling(1.5, 2), CDrawMatrix::Translation(10, 20));
    m.c = 0.25; // a shear, so that the two off-diagonal elements cannot be confused
    CMatrix2D ours = CLayerScene::ToMatrix(m);
    double x, y;
    float ox, oy;
    m.Map(3, 4, x, y);
    ours.Apply(3, 4, ox, oy);
    EXPECT_NEAR(ox, x, 1e-5);
    EXPECT_NEAR(oy, y, 1e-5);
}
