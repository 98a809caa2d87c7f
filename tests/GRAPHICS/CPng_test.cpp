/*
 * Encodes small PNGs with test::EncodePng and checks that CPng picks the surface depth that each
 * colour type and bit depth needs, scaling samples to 8 bits. Further tests check that text pairs
 * are read even with no target surface and are replaced on the next read, that Save output reads
 * back to the same pixels, and that broken files fail with an error either before or after the
 * target surface is set up. Load and Save return false on success.
 */
#include <gtest/gtest.h>

#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "ImageFixtures.h"

using namespace velmora;
using test::PngImage;

namespace {

struct PixelCheck {
    int x, y;
    int64_t value; // as GetPixel reads it: 0xAARRGGBB, or the grey byte
};

struct DecodeCase {
    const char* name;
    PngImage image;
    ISurface::PIXEL_BITS bits;
    std::vector<PixelCheck> pixels;
};

PngImage Image(int w, int h, int type, int depth, std::vector<uint8_t> rows) {
    PngImage s;
    s.width = w;
    s.height = h;
    s.colourType = type;
    s.depth = depth;
    s.rows = std::move(rows);
    return s;
}

PngImage WithPalette(PngImage s, std::vector<uint8_t> trns = {}) {
    // Index 0 is red, 1 green and 2 blue; trns gives alpha to the leading entries in order.
    s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    s.trns = std::move(trns);
    return s;
}

PngImage WithKey(PngImage s, std::vector<uint8_t> key) {
    s.trns = std::move(key);
    return s;
}

PngImage Interlaced(PngImage s) {
    s.interlaced = true;
    return s;
}

std::vector<uint8_t> Gradient3x3() {
    std::vector<uint8_t> rows;
    for (int i = 0; i < 9; ++i)
        rows.insert(rows.end(), {uint8_t(i * 20), uint8_t(i), uint8_t(255 - i)});
    return rows;
}

} // namespace

TEST(CPng, DecodesEveryColourTypeAndDepth) {
    // The expected values follow from the sample bits: 1-bit 0xa0 = 10100000 gives 255,0,255,0;
    // 4-bit 0xf1 scales 15 to 255 and 1 to 0x11; 16-bit samples keep their high byte (0xabcd reads
    // 0xab); the 2-bit palette byte 0x18 = 00 01 10 00 selects entries 0, 1 and 2; the RGB key
    // 0x11,0x22,0x33 makes the first pixel's alpha 0.
    const DecodeCase cases[] = {
        {"grey 8",
         Image(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0x10, 0xf0}),
         ISurface::PIXEL_BITS_8,
         {{0, 0, 0x10}, {1, 0, 0xf0}}},
        {"grey 1 bit",
         Image(8, 1, PNG_COLOR_TYPE_GRAY, 1, {0xa0}),
         ISurface::PIXEL_BITS_8,
         {{0, 0, 255}, {1, 0, 0}, {2, 0, 255}, {7, 0, 0}}},
        {"grey 4 bit",
         Image(2, 1, PNG_COLOR_TYPE_GRAY, 4, {0xf1}),
         ISurface::PIXEL_BITS_8,
         {{0, 0, 255}, {1, 0, 0x11}}},
        {"grey 16",
         Image(1, 1, PNG_COLOR_TYPE_GRAY, 16, {0xab, 0xcd}),
         ISurface::PIXEL_BITS_8,
         {{0, 0, 0xab}}},
        {"grey with tRNS stays grey",
         WithKey(Image(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0x40}), {0, 0x40}),
         ISurface::PIXEL_BITS_8,
         {{0, 0, 0x40}}},
        {"palette",
         WithPalette(Image(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 2})),
         ISurface::PIXEL_BITS_24,
         {{0, 0, 0xffff0000}, {1, 0, 0xff0000ff}}},
        {"palette 2 bit",
         WithPalette(Image(3, 1, PNG_COLOR_TYPE_PALETTE, 2, {0x18})),
         ISurface::PIXEL_BITS_24,
         {{0, 0, 0xffff0000}, {1, 0, 0xff00ff00}, {2, 0, 0xff0000ff}}},
        {"palette with tRNS",
         WithPalette(Image(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}), {0x80}),
         ISurface::PIXEL_BITS_32,
         {{0, 0, 0x80ff0000}, {1, 0, 0xff00ff00}}},
        {"truecolour",
         Image(1, 1, PNG_COLOR_TYPE_RGB, 8, {0x11, 0x22, 0x33}),
         ISurface::PIXEL_BITS_24,
         {{0, 0, 0xff112233}}},
        {"truecolour 16",
         Image(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x11, 0xff, 0x22, 0x00, 0x33, 0x80}),
         ISurface::PIXEL_BITS_24,
         {{0, 0, 0xff112233}}},
        {"truecolour with key",
         WithKey(Image(2, 1, PNG_COLOR_TYPE_RGB, 8, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}),
                 {0, 0x11, 0, 0x22, 0, 0x33}),
         ISurface::PIXEL_BITS_32,
         {{0, 0, 0x00112233}, {1, 0, 0xff445566}}},
        {"grey alpha",
         Image(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x40, 0x80}),
         ISurface::PIXEL_BITS_32,
         {{0, 0, 0x80404040}}},
        {"grey alpha 16",
         Image(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x40, 1, 0x80, 2}),
         ISurface::PIXEL_BITS_32,
         {{0, 0, 0x80404040}}},
        {"rgba",
         Image(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4}),
         ISurface::PIXEL_BITS_32,
         {{0, 0, 0x04010203}}},
        {"rgba 16",
         Image(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {1, 9, 2, 9, 3, 9, 4, 9}),
         ISurface::PIXEL_BITS_32,
         {{0, 0, 0x04010203}}},
        {"interlaced",
         Interlaced(Image(3, 3, PNG_COLOR_TYPE_RGB, 8, Gradient3x3())),
         ISurface::PIXEL_BITS_24,
         {{0, 0, 0xff0000ff}, {2, 1, 0xff6405fa}, {2, 2, 0xffa008f7}}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = test::EncodePng(c.image);
        ASSERT_FALSE(bytes.empty());
        CPng png;
        CSurface surface;
        ASSERT_FALSE(test::LoadBytes(png, &surface, bytes)) << png.GetLastError();
        EXPECT_EQ(surface.GetPixelBits(), c.bits);
        EXPECT_EQ(surface.GetWidth(), c.image.width);
        EXPECT_EQ(surface.GetHeight(), c.image.height);
        for (const PixelCheck& p : c.pixels)
            EXPECT_EQ(surface.GetPixel(p.x, p.y), p.value) << std::hex << "at " << p.x << "," << p.y;
    }
}

TEST(CPng, TextChunksAndHeaderOnlyRead) {
    PngImage image = Image(1, 1, PNG_COLOR_TYPE_GRAY, 8, {7});
    image.texts = {{"Title", "bright sky"}, {"Comment", ""}};
    CPng png;
    // For PNG a null target still succeeds, so the text chunks can be read without a surface.
    ASSERT_FALSE(test::LoadBytes(png, nullptr, test::EncodePng(image)));
    EXPECT_EQ(png.GetTexts(), image.texts);
    // The next read replaces them.
    CSurface surface;
    ASSERT_FALSE(test::LoadBytes(png, &surface, test::SolidRgbaPng(2, 2)));
    // The RGBA image has no text, so an empty result shows that the earlier pairs were dropped.
    EXPECT_TRUE(png.GetTexts().empty());
}

TEST(CPng, SaveRoundTripsEveryFormat) {
    for (ISurface::PIXEL_BITS bits :
         {ISurface::PIXEL_BITS_8, ISurface::PIXEL_BITS_24, ISurface::PIXEL_BITS_32}) {
        SCOPED_TRACE(bits);
        CSurface source;
        ASSERT_FALSE(source.Init(5, 3, bits, 0));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < source.GetPitch(); ++x)
                source.GetLine(y)[x] = static_cast<uint8_t>(x * 7 + y * 50 + 1);
        CPng png;
        CBinaryStream out;
        // A byte already in the stream checks that Save appends after it; that byte is skipped
        // again when reading back.
        out.Write("x", 1);
        ASSERT_FALSE(png.Save(source, out, 6, {{"Software", "Velmora"}})) << png.GetLastError();
        const CMemoryInfo& flat = out.Flatten();
        std::string bytes(reinterpret_cast<const char*>(flat.GetData()) + 1, flat.GetSize() - 1);
        CSurface back;
        ASSERT_FALSE(test::LoadBytes(png, &back, bytes)) << png.GetLastError();
        EXPECT_EQ(back.GetPixelBits(), bits);
        EXPECT_EQ(png.GetTexts().at("Software"), "Velmora");
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                int64_t expected = source.GetPixel(x, y);
                // Only the source's colour bytes count; the decoded 24-bit pixel carries 0xff
                // above them.
                if (bits == ISurface::PIXEL_BITS_24) expected = (expected & 0xffffff) | 0xff000000; // filler
                EXPECT_EQ(back.GetPixel(x, y), expected) << x << "," << y;
            }
    }
}

TEST(CPng, SaveRefusesSurfacesWithoutPixelsAndKeepsTheStream) {
    CPng png;
    CSurface empty;
    CBinaryStream out;
    // A surface that was never initialised has no pixels, so Save fails before writing anything.
    EXPECT_TRUE(png.Save(empty, out, 9));
    EXPECT_EQ(out.GetWrittenSize(), 0u);
    CSurface surface;
    ASSERT_FALSE(surface.Init(2, 2, ISurface::PIXEL_BITS_32, 0));
    // The stream is still empty here, so a zero size afterwards shows that the rejected keyword
    // left no partial write.
    EXPECT_TRUE(png.Save(surface, out, 9, {{"", "an empty keyword is not allowed"}}));
    EXPECT_EQ(out.GetWrittenSize(), 0u) << "a failed save appends nothing";
}

TEST(CPng, BrokenFilesFailCleanly) {
    const std::string good = test::SolidRgbaPng(16, 16, 10, 20, 30, 40);
    auto withByte = [&](size_t offset, char value) {
        std::string s = good;
        s[offset] = value;
        return s;
    };
    auto withSize = [&](uint32_t width, uint32_t height) {
        std::string s = good;
        for (int i = 0; i < 4; ++i) {
            // Writes width and height big-endian at bytes 16 and 20, after the 8-byte signature
            // and the header chunk's length and type, then recomputes that chunk's CRC so that
            // only the size is wrong.
            s[16 + static_cast<size_t>(i)] = static_cast<char>(width >> (24 - 8 * i));
            s[20 + static_cast<size_t>(i)] = static_cast<char>(height >> (24 - 8 * i));
        }
        test::FixChunkCrc(s, 8);
        return s;
    };
    // Offsets follow the PNG layout: the header chunk's CRC sits at bytes 29 to 32, so 33 bytes
    // hold the signature and header; byte 25 is the colour type, where 5 is not valid; the end
    // chunk is the last 12 bytes, and the byte just before it is the final CRC byte of the image
    // data chunk.
    struct Case {
        const char* name;
        std::string bytes;
        bool targetUntouched; // refused before the surface is initialised
    } cases[] = {
        {"empty", "", true},
        {"signature only", good.substr(0, 8), true},
        {"cut in the header", good.substr(0, 24), true},
        {"header only", good.substr(0, 33), true},
        {"cut in the image data", good.substr(0, good.size() - 20), false},
        {"no end chunk", good.substr(0, good.size() - 12), false},
        {"wrong header CRC", withByte(30, static_cast<char>(good[30] ^ 1)), true},
        {"wrong image data CRC", withByte(good.size() - 13, static_cast<char>(good[good.size() - 13] ^ 1)),
         false},
        {"absurd size", withSize(100000, 100000), true},
        {"just above the limit", withSize(ISurface::MAX_DIMENSION + 1, 1), true},
        {"zero width", withSize(0, 16), true},
        {"JPEG bytes", test::SolidJpeg(8, 8, 1, 2, 3), true},
        {"bad colour type", withByte(25, 5), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPng png;
        CSurface surface;
        // A 1x1 surface lets the targetUntouched cases check that a refused load left its width at
        // 1.
        ASSERT_FALSE(surface.Init(1, 1, ISurface::PIXEL_BITS_8, 0));
        // Every case must fail and leave a message.
        EXPECT_TRUE(test::LoadBytes(png, &surface, c.bytes));
        EXPECT_FALSE(png.GetLastError().empty());
        if (c.targetUntouched) {
            EXPECT_EQ(surface.GetWidth(), 1);
        }
    }
}
