/*
 * Plays MJA animations built by test::BuildMja through CMja, driven by a clock that the test sets
 * by hand. A Player writes the bytes to a temporary file, opens it as a CFile and passes it, with
 * a shared surface, to CMja::Open. Each Update then reads the clock, and the test checks the
 * current frame, the shown pixels and the playing state. Cases cover stopping, looping, the clock
 * wrapping, masked frames, a rate of 0 and files that must not open.
 */
#include <gtest/gtest.h>

#include "GRAPHICS/CMja.h"
#include "GRAPHICS/CSurface.h"
#include "ImageFixtures.h"

using namespace velmora;

namespace {

// Frame i is a solid colour whose red level is 40 * i, so the picture tells which frame is shown.
std::vector<test::MjaFrame> Frames(int count, bool masked, int width = 16, int height = 16) {
    std::vector<test::MjaFrame> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back({test::SolidJpeg(width, height, static_cast<uint8_t>(40 * i), 0, 0),
                          masked ? test::GreyJpeg(width, height, 200) : std::string()});
    return frames;
}

// dir, now and surface are declared before mja, so they exist when mja is built with a clock that
// reads now through this; mja is destroyed before them.
struct Player {
    test::TempDir dir;
    uint32_t now = 0;
    std::shared_ptr<CSurface> surface = std::make_shared<CSurface>();
    CMja mja{[this] { return now; }};

    bool Open(const std::string& bytes, bool loop) {
        auto file = std::make_shared<CFile>();
        // Both CFile::Open and CMja::Open return true on failure, and Open passes that result on.
        if (file->Open(dir.Write("anim.mja", bytes))) return true;
        return mja.Open(surface, file, loop);
    }
    // Bits 16 to 23 of the pixel are red, which Frames sets to 40 times the frame index.
    int ShownRed() { return static_cast<int>((surface->GetPixel(8, 8) >> 16) & 0xff); }
};

} // namespace

TEST(CMja, StopsOnTheLastFrameOrLoops) {
    struct Step {
        uint32_t at;
        size_t frame;
        bool playing;
    };
    struct Case {
        const char* name;
        bool loop;
        uint32_t origin; // the clock's value at the first update; near the top it wraps
        std::vector<Step> steps;
    } cases[] = {
        {"once",
         false,
         1000,
         {{0, 0, true}, {99, 0, true}, {100, 1, true}, {399, 3, true}, {400, 4, false}, {900, 4, false}}},
        {"loop", true, 1000, {{0, 0, true}, {250, 2, true}, {400, 4, true}, {450, 0, true}, {560, 1, true}}},
        {"clock wraps", false, 0xffffff00u, {{0, 0, true}, {300, 3, true}, {420, 4, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p;
        // A rate of 10 must give an interval of 100 clock units, so frame 4 of the five is due at
        // 400.
        ASSERT_FALSE(p.Open(test::BuildMja(0, 10, Frames(5, false)), c.loop)) << p.mja.GetLastError();
        EXPECT_EQ(p.mja.GetFrameCount(), 5u);
        EXPECT_DOUBLE_EQ(p.mja.GetInterval(), 100.0);
        EXPECT_EQ(p.surface->GetPixelBits(), ISurface::PIXEL_BITS_24);
        for (const Step& s : c.steps) {
            // With origin 0xffffff00, the clock at step 300 wraps to 44, yet frame 3 must still be
            // shown, so elapsed time has to be counted across the wrap.
            p.now = c.origin + s.at;
            p.mja.Update();
            EXPECT_EQ(p.mja.GetCurrentFrame(), s.frame) << "at " << s.at;
            EXPECT_NEAR(p.ShownRed(), 40 * static_cast<int>(s.frame), 4) << "at " << s.at;
            EXPECT_EQ(p.mja.IsPlaying(), s.playing) << "at " << s.at;
        }
    }
}

TEST(CMja, MaskedFramesAndZeroRate) {
    Player masked;
    ASSERT_FALSE(masked.Open(test::BuildMja(1, 30, Frames(2, true)), false)) << masked.mja.GetLastError();
    EXPECT_EQ(masked.surface->GetPixelBits(), ISurface::PIXEL_BITS_32);
    // Alpha comes from the mask's grey level of 200, within the JPEG tolerance of 4.
    EXPECT_NEAR(static_cast<int>(masked.surface->GetPixel(3, 3) >> 24), 200, 4);

    Player still;
    ASSERT_FALSE(still.Open(test::BuildMja(0, 0, Frames(3, false)), true));
    EXPECT_FALSE(still.mja.IsPlaying()) << "a rate of 0 shows the first frame and stays put";
    still.now = 5000;
    still.mja.Update();
    EXPECT_EQ(still.mja.GetCurrentFrame(), 0u);
}

TEST(CMja, BrokenFilesDoNotOpen) {
    std::string good = test::BuildMja(0, 10, Frames(2, false));
    std::string goodMasked = test::BuildMja(1, 10, Frames(1, true));
    std::string otherMask =
        test::BuildMja(1, 10, {{test::SolidJpeg(16, 16, 1, 2, 3), test::GreyJpeg(8, 16, 9)}});
    std::string hugeLength = "MJA";
    hugeLength += '\0';
    // The three magic letters, a zero byte, a rate of 10, and a frame length of 0xfffffff0
    // followed only by a JPEG start marker.
    hugeLength += test::LittleEndian32(10) + test::LittleEndian32(0xfffffff0u) + "\xff\xd8";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"wrong magic", "MJB" + good.substr(3)},
        {"rate cut short", good.substr(0, 6)},
        {"no frames", good.substr(0, 8)},
        {"frame past the end", good.substr(0, good.size() - 1)},
        {"length cut short", good.substr(0, 10)},
        {"length beyond any file", hugeLength},
        {"mask past the end", goodMasked.substr(0, goodMasked.size() - 5)},
        {"mask length missing", goodMasked.substr(0, goodMasked.size() - goodMasked.size() / 3)},
        {"mask of another size", otherMask},
        {"frame is not a JPEG", test::BuildMja(0, 10, {{"not a jpeg", ""}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p;
        EXPECT_TRUE(p.Open(c.bytes, false));
        EXPECT_FALSE(p.mja.IsPlaying());
        // Update is still called after a failed Open and must be harmless.
        p.mja.Update();
    }
}
