// Limits that keep hostile or broken images from exhausting memory: the pixel cap of every decoded
// image and the ceiling on all surfaces the cache holds.
#include <gtest/gtest.h>

#include "GRAPHICS/CJpg.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/CSurfaceManager.h"
#include "ImageFixtures.h"

using namespace velmora;

namespace {

// Restores the default cap whatever a test set.
struct PixelCap {
    explicit PixelCap(int64_t pixels) { ISurface::SetMaxPixels(pixels); }
    ~PixelCap() { ISurface::SetMaxPixels(0); }
};

const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

} // namespace

TEST(ImageLimits, FilesDeclaringHugeImagesAreRefusedBeforeDecoding) {
    EXPECT_EQ(ISurface::GetMaxPixels(), int64_t(8192) * 8192);
    const std::string smallJpeg = test::GreyJpeg(8, 8, 1);
    const std::string jpegBomb = test::JpegBomb(16384, 16384);
    struct Case {
        const char* name;
        std::string png, jpeg, mask; // one of png and jpeg
    } cases[] = {
        {"PNG at the largest side in both directions", test::PngBomb(16384, 16384), "", ""},
        {"PNG just over the pixel cap", test::PngBomb(8192, 8193), "", ""},
        {"JPEG at the largest side in both directions", "", jpegBomb, ""},
        {"JPEG whose mask declares a huge image", "", test::GreyJpeg(8, 8, 1), jpegBomb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.png.size() + c.jpeg.size() + c.mask.size(), 1024u) << "a bomb is a small file";
        CSurface surface;
        if (!c.png.empty()) {
            CPng png;
            EXPECT_TRUE(test::LoadBytes(png, &surface, c.png));
            EXPECT_EQ(png.GetLastError(), "image too large");
        } else {
            CJpg jpg;
            EXPECT_TRUE(jpg.LoadFromMemory(&surface, Bytes(c.jpeg), c.jpeg.size(),
                                           c.mask.empty() ? nullptr : Bytes(c.mask), c.mask.size()));
            EXPECT_EQ(jpg.GetLastError(), c.mask.empty() ? "image too large" : "mask too large");
        }
        EXPECT_EQ(surface.GetBufferSize(), 0u);
    }
    CSurface surface;
    EXPECT_TRUE(surface.Init(8192, 8193, ISurface::PIXEL_BITS_8, 0)) << "Init applies the same cap";
    EXPECT_FALSE(surface.Init(8192, 64, ISurface::PIXEL_BITS_8, 0));
}

TEST(ImageLimits, ThePixelCapIsSettable) {
    PixelCap cap(64 * 64);
    const std::string exact = test::SolidRgbaPng(64, 64), over = test::SolidRgbaPng(65, 64);
    CPng png;
    CSurface surface;
    EXPECT_FALSE(test::LoadBytes(png, &surface, exact));
    EXPECT_TRUE(test::LoadBytes(png, &surface, over));
    EXPECT_EQ(png.GetLastError(), "image too large");
    CJpg jpg;
    const std::string jpeg = test::GreyJpeg(65, 64, 1);
    EXPECT_TRUE(jpg.LoadFromMemory(&surface, Bytes(jpeg), jpeg.size(), nullptr, 0));
}

TEST(ImageLimits, TheCacheCeilingRefusesAnImageThatWouldPassIt) {
    test::TempDir dir;
    CFileFactory files;
    auto loaders = std::make_shared<CGraphicLoaders>(files);
    (void)loaders->AddLoader(std::make_shared<CPng>());
    const int64_t MB = 1024 * 1024;
    CSurfaceManager manager(std::make_shared<CSurfaceFactory>(), loaders, 100 * MB);
    manager.SetCeiling(7 * MB);
    std::vector<std::string> said;
    manager.SetLogger([&](const std::string& message) { said.push_back(message); });
    const std::string png = test::SolidRgbaPng(1024, 768); // 3 MB as a surface
    const std::string a = dir.Write("a.png", png), b = dir.Write("b.png", png), c = dir.Write("c.png", png);

    auto first = manager.GetSurface(a);
    auto second = manager.GetSurface(b);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(manager.GetSurface(c), nullptr) << "9 MB in use would pass the 7 MB ceiling";
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("c.png: 画像のメモリが上限 7 MB を超えるため読み込みませんでした。"),
              std::string::npos)
        << said[0];

    // A released image stays cached under the generous cache limit, but gives way to a new one.
    manager.ReleaseSurface(second.get());
    second.reset();
    EXPECT_EQ(manager.GetCache().size(), 1u);
    auto third = manager.GetSurface(c);
    EXPECT_NE(third, nullptr);
    EXPECT_TRUE(manager.GetCache().empty());
    EXPECT_EQ(manager.GetByteTotal(), 6 * MB);
    EXPECT_EQ(said.size(), 1u);
    manager.ReleaseSurface(first.get());
    manager.ReleaseSurface(third.get());
}

// A text chunk that claims a gigabyte in a file of a few dozen bytes: libpng used to allocate and
// zero the whole block before finding the bytes missing (found by fuzzing; fuzz/repro/png).
TEST(ImageLimits, AChunkClaimingAGigabyteIsNeverAllocated) {
    std::string png = test::SolidRgbaPng(2, 1);
    png.insert(33, std::string("\x46\x00\x00\x07tEXtTitle\0x", 16)); // right after IHDR
    test::TempDir dir;
    const std::string path = dir.Write("huge-text.png", png);
    const long ceilingKb = 256 * 1024;
    const long grew = test::PeakMemoryGrowthKb(
        [&] {
            CFile file;
            CPng decoder;
            CSurface surface;
            return !file.Open(path) && decoder.Load(&surface, file); // the file is cut short: it fails
        },
        ceilingKb);
    EXPECT_GE(grew, 0);
    EXPECT_LE(grew, ceilingKb);
}
