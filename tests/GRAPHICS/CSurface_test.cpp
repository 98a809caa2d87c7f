/*
 * Checks CSurface's geometry, its refusal of bad sizes and formats, its pixel access, and the
 * factory that makes blank surfaces. Init returns false on success. A surface left with no buffer
 * answers each query with a null line, a zero size or -1.
 */
#include <gtest/gtest.h>

#include "GRAPHICS/CSurface.h"

using namespace velmora;

TEST(CSurface, FormatsSizesAndPitch) {
    struct Case {
        ISurface::PIXEL_BITS bits;
        int bytesPerPixel;
    } cases[] = {{ISurface::PIXEL_BITS_8, 1}, {ISurface::PIXEL_BITS_24, 4}, {ISurface::PIXEL_BITS_32, 4}};
    for (const Case& c : cases) {
        CSurface s;
        ASSERT_FALSE(s.Init(300, 200, c.bits, ISurface::FLAG_RENDER_TARGET));
        EXPECT_EQ(s.GetWidth(), 300);
        EXPECT_EQ(s.GetHeight(), 200);
        EXPECT_EQ(s.GetPixelBits(), c.bits);
        EXPECT_TRUE(s.IsRenderTarget());
        EXPECT_EQ(s.GetBytesPerPixel(), c.bytesPerPixel);
        EXPECT_EQ(s.GetPitch(), 300 * c.bytesPerPixel);
        EXPECT_EQ(s.GetBufferSize(), 300u * 200u * static_cast<size_t>(c.bytesPerPixel));
        EXPECT_EQ(s.GetLine(1) - s.GetLine(0), s.GetPitch());
    }
}

TEST(CSurface, RefusedInitLeavesNoPixels) {
    struct Case {
        int width, height, bits;
    } cases[] = {{10, 10, 3}, {10, 10, -1}, {-1, 10, 2}, {10, -1, 2}, {ISurface::MAX_DIMENSION + 1, 1, 0}};
    for (const Case& c : cases) {
        CSurface s;
        // A good Init comes first, so the refused one must also drop the buffer already held.
        ASSERT_FALSE(s.Init(4, 4, ISurface::PIXEL_BITS_32, 0));
        EXPECT_TRUE(s.Init(c.width, c.height, static_cast<ISurface::PIXEL_BITS>(c.bits), 0))
            << c.width << "x" << c.height << " bits " << c.bits;
        EXPECT_EQ(s.GetLine(0), nullptr);
        EXPECT_EQ(s.GetBufferSize(), 0u);
        EXPECT_EQ(s.GetPixel(0, 0), -1);
        EXPECT_EQ(s.Clear(), 0);
    }
    CSurface empty;
    // Zero by zero is accepted but holds no rows.
    EXPECT_FALSE(empty.Init(0, 0, ISurface::PIXEL_BITS_32, 0));
    EXPECT_EQ(empty.GetLine(0), nullptr);
}

TEST(CSurface, FillClearAndGetPixel) {
    CSurface colour;
    ASSERT_FALSE(colour.Init(3, 2, ISurface::PIXEL_BITS_32, 0));
    colour.Fill(0x80112233);
    // Row 1, pixel 2: 2 x 4 = 8 bytes into the line.
    const uint8_t* p = colour.GetLine(1) + 8;
    EXPECT_EQ(p[0], 0x33); // blue first
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x11);
    EXPECT_EQ(p[3], 0x80);
    EXPECT_EQ(colour.GetPixel(2, 1), 0x80112233);
    colour.Fill(0xffffffff);
    // GetPixel answers in a wider signed type, so 0xffffffff stays distinct from -1.
    EXPECT_EQ(colour.GetPixel(0, 0), 0xffffffffLL) << "an opaque white pixel is not the 'no pixel' answer";
    EXPECT_EQ(colour.GetPixel(3, 0), -1);
    EXPECT_EQ(colour.GetPixel(0, 2), -1);
    EXPECT_EQ(colour.GetPixel(-1, 0), -1);
    // Clear returns 1 when it had pixels to clear and 0 when there are none.
    EXPECT_EQ(colour.Clear(), 1);
    EXPECT_EQ(colour.GetPixel(1, 1), 0);

    CSurface grey;
    ASSERT_FALSE(grey.Init(5, 5, ISurface::PIXEL_BITS_8, 0));
    grey.Fill(0x123456ab);
    // An 8-bit surface keeps only the lowest byte of the fill value.
    EXPECT_EQ(grey.GetPixel(4, 4), 0xab);
}

TEST(CSurface, FactoryMakesEmptySurfaces) {
    CSurfaceFactory factory;
    std::shared_ptr<ISurface> a = factory.Create();
    std::shared_ptr<ISurface> b = factory.Create();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetWidth(), 0);
    EXPECT_EQ(a->GetLine(0), nullptr);
}
