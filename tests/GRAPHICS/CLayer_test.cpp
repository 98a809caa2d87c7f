// The software layer against golden images (exact), and its property and matrix rules.
#include <gtest/gtest.h>

#include <cstring>

#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CLayerScene.h"
#include "GRAPHICS/CVelmoraLayer.h"
#include "GoldenImage.h"
#include "LayerFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

struct Scene : SoftCanvas {
    using SoftCanvas::SoftCanvas;
    std::shared_ptr<CLayer> Layer(std::shared_ptr<ISurface> surface, int left, int top) {
        return PlaceLayer(*this, std::move(surface), left, top);
    }
};

} // namespace

// The layer modes and the transforms (see LayerFixtures.h) exactly as the golden images have them.
TEST(CLayer, ModesGolden) {
    SoftCanvas canvas(kModesWidth, kModesHeight);
    DrawLayerModes(canvas);
    EXPECT_TRUE(MatchesGolden(*canvas.screen, "layer_modes"));
}

TEST(CLayer, TransformsGolden) {
    SoftCanvas canvas(kTransformsWidth, kTransformsHeight);
    DrawLayerTransforms(canvas);
    EXPECT_TRUE(MatchesGolden(*canvas.screen, "layer_transforms"));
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

// A clipped layer at a whole-pixel position (text glyphs, parts of a sheet) is blitted straight from
// its surface, with no resampled copy, and shows exactly the clipped part: the same pixels as the
// cut-out drawn unclipped, transparent where the clip reaches past the surface (32-bit sprites; an
// opaque one is cut inside its edges, into an opaque cut-out).
TEST(CLayer, ClippedLayerAtWholePixelsIsBlittedWithoutResampling) {
    const struct {
        CRect clip;
        bool alpha;
        int mode;
    } cases[] = {
        {{3, 2, 7, 5}, true, LAYER_MODE_NORMAL}, {{3, 2, 7, 5}, false, LAYER_MODE_NORMAL},
        {{-3, -2, 8, 6}, true, LAYER_MODE_NORMAL}, {{10, 9, 9, 9}, true, LAYER_MODE_ADD},
        {{0, 0, 16, 16}, false, LAYER_MODE_SCREEN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "clip " << c.clip.x << "," << c.clip.y << " alpha " << c.alpha);
        auto sprite = MakeSprite(16, 16, c.alpha);
        // The cut-out: the clip's pixels, transparent where the clip leaves the sprite.
        auto cut = std::make_shared<CSurface>();
        ASSERT_FALSE(cut->Init(c.clip.width, c.clip.height, c.alpha ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24, 0));
        cut->Clear();
        for (int y = 0; y < c.clip.height; ++y)
            for (int x = 0; x < c.clip.width; ++x) {
                const int sx = c.clip.x + x, sy = c.clip.y + y;
                uint8_t* out = cut->GetLine(y) + x * 4;
                if (sx < 0 || sy < 0 || sx >= 16 || sy >= 16) continue;
                std::memcpy(out, sprite->GetLine(sy) + sx * 4, 4);
            }
        Scene clipped(32, 32), expected(32, 32);
        auto layer = clipped.Layer(sprite, 5, 6);
        layer->SetClip(c.clip);
        layer->SetLayerMode(c.mode);
        layer->Draw(CMatrix2D(), 200);
        EXPECT_FALSE(layer->GetCache()) << "resampled";
        auto plain = expected.Layer(cut, 5, 6);
        plain->SetLayerMode(c.mode);
        plain->Draw(CMatrix2D(), 200);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 128; ++x)
                ASSERT_EQ(clipped.screen->GetLine(y)[x], expected.screen->GetLine(y)[x]) << "row " << y << " byte " << x;
    }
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
