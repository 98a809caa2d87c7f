// The whole engine on each back end: the same layer game played headless through the software
// renderer and through OpenGL (the offscreen video driver), its -shot frames compared channel by
// channel. This is the path a player's window takes: the layer factory of the chosen back end, the
// frame composer and the read-back of the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "FILE/CFile.h"
#include "GRAPHICS/CPng.h"
#include "GoldenImage.h"
#include "LayerFixtures.h"
#include "support/TestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Layer modes, alpha, a mask, a node below an image node, an animation and a running tween; siblings
// z.10 and z.2 overlapping (10 is drawn first, below; z after bg); a subtree deleted before the flip and a
// layer made after it, neither of which may show.
const char kScript[] =
    "[lyc id=bg file=bg.png]\n"
    "[lyc id=a file=sprite.png left=20 top=20]\n"
    "[lyc id=b file=sprite.png left=120 top=20 layermode=multiply alpha=200]\n"
    "[lyc id=c file=opaque.png left=20 top=120 layermode=screen]\n"
    "[lyc id=d file=opaque.png left=120 top=120 mask=mask.png]\n"
    "[lyc id=d.e file=sprite.png left=220 top=120 layermode=add]\n"
    "[anime id=f mode=init file=sprite.png left=220 top=20]\n"
    "[anime id=f mode=add file=opaque.png left=220 top=20 time=100]\n"
    "[anime id=f mode=end time=200]\n"
    "[lyc id=z.10 file=opaque.png left=20 top=180]\n"
    "[lyc id=z.2 file=opaque.png left=40 top=190]\n"
    "[lyc id=gone file=opaque.png left=240 top=180]\n[lyc id=gone.child file=sprite.png left=250 top=190]\n"
    "[lydel id=gone]\n"
    "[flip]\n[lyc id=pending file=opaque.png left=120 top=180]\n"
    "[lytween id=a param=alpha from=0 to=255 msec=500]\n[wait time=300]\n[@]\n";

struct Shot {
    int status = -1;
    std::string output;
    std::shared_ptr<CSurface> frame = std::make_shared<CSurface>();
};

// The shot's name is relative to the game folder: an absolute path to a file that does not exist yet
// would be read as a switch.
Shot Play(const TempDir& game, const std::string& name, const std::string& switches,
          const std::string& environment = "") {
    Shot shot;
    // Headless runs need no display. Other tests of this program start an Xvfb and name it in
    // DISPLAY; with a display but no session bus, libdbus leaks in its failed autolaunch.
    shot.status =
        RunCommand("cd '" + game.Path() + "' && env -u DISPLAY " + environment + "'" + EngineBinary() +
                       "' '" + game.Path() + "' -headless -maxframes 30 -shot " + name + " " + switches,
                   &shot.output);
    CFile file;
    CPng png;
    EXPECT_FALSE(file.Open(game / name) || png.Load(shot.frame.get(), file)) << "no shot; output:\n"
                                                                             << shot.output;
    return shot;
}

} // namespace

TEST(EngineRenderers, OpenGlFrameMatchesTheSoftwareFrame) {
    TempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n");
    game.Write("main.iet", kScript);
    auto bg = MakeImage(320, 240, ISurface::PIXEL_BITS_24, [](int x, int y) {
        return 0xff000000u | (x * 255 / 319) << 16 | (y * 255 / 239) << 8 | 0x60u;
    });
    ASSERT_TRUE(WritePng(*bg, game / "bg.png"));
    ASSERT_TRUE(WritePng(*MakeSprite(64, 48, true), game / "sprite.png"));
    auto opaque = MakeSprite(64, 48, false);
    ASSERT_TRUE(WritePng(*opaque, game / "opaque.png"));
    ASSERT_TRUE(WritePng(*MakeMask(64, 48), game / "mask.png"));

    Shot soft = Play(game, "soft.png", "");
    EXPECT_EQ(soft.status, 3) << soft.output;
    // The GL driver's allocations lose their module name when it is unloaded at exit, so a leak
    // check cannot tell them from ours there: the software run above checks the engine's own.
    Shot gl = Play(game, "gl.png", "-renderer gl", "ASAN_OPTIONS=detect_leaks=0 ");
    EXPECT_EQ(gl.status, 3) << gl.output;
    if (gl.output.find("drawing with the software renderer") != std::string::npos)
        GTEST_SKIP() << "no OpenGL through the offscreen driver here:\n" << gl.output;
    ASSERT_EQ(soft.frame->GetWidth(), 320);
    ASSERT_EQ(gl.frame->GetWidth(), 320);
    ASSERT_EQ(gl.frame->GetHeight(), 240);
    int worst = 0, differing = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t a = static_cast<uint32_t>(soft.frame->GetPixel(x, y));
            const uint32_t b = static_cast<uint32_t>(gl.frame->GetPixel(x, y));
            int d = 0;
            for (int c = 0; c < 24; c += 8)
                d = std::max(d,
                             std::abs(static_cast<int>((a >> c) & 0xff) - static_cast<int>((b >> c) & 0xff)));
            worst = std::max(worst, d);
            differing += d > 2;
        }
    EXPECT_EQ(differing, 0) << "largest difference " << worst;
    // What must not show shows the background on both: the pending layer and the deleted subtree.
    for (const auto& [x, y] : {std::pair<int, int>{150, 200}, {270, 200}})
        EXPECT_EQ(soft.frame->GetPixel(x, y) & 0xffffff, bg->GetPixel(x, y) & 0xffffff) << x << "," << y;
    // z.2 over z.10 where they overlap: pixel (1, 1) of 2's image, not (21, 11) of 10's.
    ASSERT_NE(opaque->GetPixel(1, 1) & 0xffffff, opaque->GetPixel(21, 11) & 0xffffff);
    EXPECT_EQ(soft.frame->GetPixel(41, 191) & 0xffffff, opaque->GetPixel(1, 1) & 0xffffff);
}
