/*
 * Checks that CJpg decodes colour and grey JPEG bytes into a CSurface of the matching pixel depth,
 * turns a second grey JPEG into the alpha channel, and fails with a non-empty error on broken or
 * unsupported input. Images come from the ImageFixtures encoders. test::LoadBytes and
 * LoadFromMemory return false on success, so successful loads are asserted with ASSERT_FALSE.
 * Pixels are compared within a tolerance because the encoding is lossy.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "GRAPHICS/CJpg.h"
#include "GRAPHICS/CSurface.h"
#include "ImageFixtures.h"

using namespace velmora;

namespace {

const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// JPEG is lossy: compare channels within a few levels.
void ExpectNear(int64_t actual, uint32_t expected, int tolerance = 4) {
    // Each of the four bytes of the 0xAARRGGBB value is checked on its own, so an error in one
    // channel cannot hide in another; for an 8-bit grey pixel the upper three bytes must stay near
    // zero.
    for (int shift = 0; shift < 32; shift += 8) {
        int a = static_cast<int>((actual >> shift) & 0xff), e = static_cast<int>((expected >> shift) & 0xff);
        EXPECT_LE(std::abs(a - e), tolerance) << std::hex << actual << " vs " << expected;
    }
}

// A mask whose left half is `left` and right half `right`.
std::string SplitMask(int width, int height, uint8_t left, uint8_t right) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y * width + x)] = x < width / 2 ? left : right;
    return test::EncodeJpeg(width, height, 1, pixels, 100);
}

// Noise does not compress, so every block row of the scan has bytes of its own.
std::string Noise(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    uint32_t state = 12345;
    for (uint8_t& p : pixels) {
        // A fixed-seed linear congruential step gives the same noise on every run; the byte kept
        // is bits 16 to 23 of the state.
        state = state * 1103515245u + 12345u;
        p = static_cast<uint8_t>(state >> 16);
    }
    return test::EncodeJpeg(width, height, 3, pixels);
}

} // namespace

TEST(CJpg, ColourAndGreyImages) {
    CJpg jpg;
    CSurface colour;
    ASSERT_FALSE(test::LoadBytes(jpg, &colour, test::SolidJpeg(33, 17, 200, 100, 50))) << jpg.GetLastError();
    EXPECT_EQ(colour.GetPixelBits(), ISurface::PIXEL_BITS_24);
    EXPECT_EQ(colour.GetWidth(), 33);
    EXPECT_EQ(colour.GetHeight(), 17);
    // Masking off the top byte leaves red 200 = 0xc8, green 100 = 0x64 and blue 50 = 0x32; reading
    // pixel (32,16) checks that sizes which are not multiples of 8 keep their last column and row.
    ExpectNear(colour.GetPixel(32, 16) & 0xffffff, 0xc86432);

    CSurface grey;
    ASSERT_FALSE(test::LoadBytes(jpg, &grey, test::GreyJpeg(9, 9, 77)));
    EXPECT_EQ(grey.GetPixelBits(), ISurface::PIXEL_BITS_8);
    ExpectNear(grey.GetPixel(8, 8), 77);

    // A null target is refused, so the call must return true.
    EXPECT_TRUE(test::LoadBytes(jpg, nullptr, test::GreyJpeg(9, 9, 77))) << "a JPEG needs a target";

    // Writers that drop the end marker are common; the image itself is whole.
    std::string noEnd = test::SolidJpeg(16, 16, 0, 0, 255);
    // Drops the final two bytes, which are the end-of-image marker.
    noEnd.resize(noEnd.size() - 2);
    CSurface whole;
    EXPECT_FALSE(test::LoadBytes(jpg, &whole, noEnd)) << jpg.GetLastError();
    ExpectNear(whole.GetPixel(15, 15) & 0xffffff, 0x0000ff);
}

TEST(CJpg, MaskBecomesAlpha) {
    std::string colour = test::SolidJpeg(32, 16, 10, 20, 30);
    std::string mask = SplitMask(32, 16, 0, 255);
    CJpg jpg;
    CSurface surface;
    ASSERT_FALSE(jpg.LoadFromMemory(&surface, Bytes(colour), colour.size(), Bytes(mask), mask.size()))
        << jpg.GetLastError();
    EXPECT_EQ(surface.GetPixelBits(), ISurface::PIXEL_BITS_32);
    // Column 0 lies in the mask's left half (0), so alpha is 0x00 over colour 10,20,30 = 0x0a141e;
    // column 31 lies in the right half and gets alpha 0xff.
    ExpectNear(surface.GetPixel(0, 15), 0x000a141e);
    ExpectNear(surface.GetPixel(31, 0), 0xff0a141e);
    // The mask buffer is reused for a smaller image.
    std::string small = test::SolidJpeg(8, 8, 0, 0, 0);
    std::string smallMask = test::GreyJpeg(8, 8, 128);
    ASSERT_FALSE(
        jpg.LoadFromMemory(&surface, Bytes(small), small.size(), Bytes(smallMask), smallMask.size()));
    // Shifting right by 24 keeps only the alpha byte, which must follow the mask's grey level of
    // 128 after a larger 32x16 load.
    ExpectNear(static_cast<uint32_t>(surface.GetPixel(7, 7)) >> 24, 128);
}

TEST(CJpg, BadInputFails) {
    std::string colour = test::SolidJpeg(64, 64, 10, 200, 30);
    std::string big = Noise(64, 64);
    std::string grey = test::GreyJpeg(64, 64, 10);
    std::string mask = test::GreyJpeg(64, 64, 255);
    std::string otherMask = test::GreyJpeg(64, 32, 255);
    std::string wideMask = test::GreyJpeg(ISurface::MAX_DIMENSION + 1, 1, 0);
    // Four components with every sample 9; the decoder must refuse this layout.
    std::string cmyk = test::EncodeJpeg(8, 8, 4, std::vector<uint8_t>(8 * 8 * 4, 9));
    struct Case {
        const char* name;
        std::string data;
        const std::string* mask;
    } cases[] = {
        {"empty", "", nullptr},
        {"one byte", "\xff", nullptr},
        {"not a JPEG", "\x89PNG\r\n\x1a\n", nullptr},
        {"start marker only", "\xff\xd8", nullptr},
        {"cut in the header", colour.substr(0, 100), nullptr},
        {"cut mid-scan", big.substr(0, big.size() / 2), nullptr},
        {"cut in the last block row", big.substr(0, big.size() - 30), nullptr},
        {"grey image with a mask", grey, &mask},
        {"mask of another size", colour, &otherMask},
        {"mask cut short", colour, nullptr},
        {"four components", cmyk, nullptr},
        {"wider than any surface", test::GreyJpeg(ISurface::MAX_DIMENSION + 1, 1, 0), nullptr},
        {"mask wider than any surface", colour, &wideMask},
    };
    // cutMask is built after the array, so case 9 ("mask cut short") gets its pointer here;
    // cutMask lives until the loop ends.
    std::string cutMask = mask.substr(0, mask.size() / 2);
    cases[9].mask = &cutMask;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJpg jpg;
        CSurface surface;
        const uint8_t* maskBytes = c.mask ? Bytes(*c.mask) : nullptr;
        // Every case must fail by returning true; cases without a mask pass a null pointer with a
        // size of 0.
        EXPECT_TRUE(jpg.LoadFromMemory(&surface, Bytes(c.data), c.data.size(), maskBytes,
                                       c.mask ? c.mask->size() : 0));
        EXPECT_FALSE(jpg.GetLastError().empty());
    }
}
