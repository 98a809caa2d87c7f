// velmora-tool text: a title picture from the engine's fonts, with alpha around the letters.
#include <gtest/gtest.h>

#include "FILE/CFile.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "support/TestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs the tool's text command in a scratch directory, reads back the PNG it writes and checks its
// size and alpha, then checks that an unknown option fails. A false result from Open and Load
// means success.
TEST(TextTool, RendersOutlinedTextInAWindowsFaceToAPngWithAlpha) {
    TempDir dir;
    const std::string out = dir / "title.png";
    std::string log;
    ASSERT_EQ(RunCommand("'" + ToolBinary() + "' text '" + out +
                             "' 'Ab 漢' 'face=ＭＳ ゴシック' size=32 style=outline,shadow outlinecolor=0x102030 2>&1",
                         &log),
              0)
        << log;
    CFile file;
    CPng png;
    CSurface image;
    ASSERT_FALSE(file.Open(out));
    ASSERT_FALSE(png.Load(&image, file));
    EXPECT_EQ(image.GetPixelBits(), ISurface::PIXEL_BITS_32);
    EXPECT_EQ(image.GetHeight(), 32 + 6) << "base row plus the outline and shadow allowance";
    // With size 32, 'A', 'b' and the space take 16 pixels each and 漢 takes 32, each plus 3, so the
    // width is 92.
    EXPECT_EQ(image.GetWidth(), 16 + 16 + 16 + 32 + 4 * 3) << "three half-width cells and a full one, each 3 wider";
    int opaque = 0, clear = 0, outline = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const int64_t p = image.GetPixel(x, y);
            // The top byte of the 32-bit pixel is alpha, so only fully opaque and fully clear
            // pixels are counted.
            opaque += (p >> 24) == 255;
            clear += (p >> 24) == 0;
            // The outline colour scaled by 255 / 256 where the outline is solid.
            outline += (p & 0xFFFFFF) == 0x0F1F2F && (p >> 24) == 255;
        }
    EXPECT_GT(opaque, 100);
    EXPECT_GT(clear, 100);
    EXPECT_GT(outline, 10);

    // The log is reused here: an unknown key=value argument must make the tool exit nonzero and
    // name that argument in its output.
    EXPECT_NE(RunCommand("'" + ToolBinary() + "' text '" + out + "' x nosuch=1 2>&1", &log), 0);
    EXPECT_NE(log.find("nosuch=1"), std::string::npos) << log;
}

} // namespace
