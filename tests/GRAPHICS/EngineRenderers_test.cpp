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
#include "support/RenderTestSupport.h"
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

// A change after a frame was shown: the hero turns and the half-transparent background dims. Each back
// end draws only what changed (software) or keeps its screen between frames (OpenGL); neither may
// compose over what the last frame left, or the unturned hero stays showing through. The changed frame
// must equal the same tree built and shown at once, and the golden image.
TEST(EngineRenderers, AChangedFrameEqualsTheTreeComposedFromNothing) {
    TempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=160\nHEIGHT=120\nCHARSET=utf-8\n");
    auto bg = MakeImage(160, 120, ISurface::PIXEL_BITS_32, [](int x, int y) {
        return 0xc0000000u | (x * 255 / 159) << 16 | (y * 255 / 119) << 8 | 0x80u;
    });
    ASSERT_TRUE(WritePng(*bg, game / "bg.png"));
    ASSERT_TRUE(WritePng(*MakeSprite(64, 48, true), game / "hero.png"));
    const std::string changed =
        "[lyc id=bg file=bg.png]\n[lyc id=hero file=hero.png left=48 top=36]\n[flip]\n"
        "[wait time=200]\n[lyprop id=hero rotate=30]\n[lyprop id=bg alpha=128]\n[flip]\n"
        "[wait time=100]\n[@]\n";
    const std::string direct = "[lyc id=bg file=bg.png alpha=128]\n"
                               "[lyc id=hero file=hero.png left=48 top=36 rotate=30]\n[flip]\n[@]\n";
    auto run = [&](const std::string& script, const std::string& name, const char* renderer) {
        game.Write("main.iet", script);
        const bool gl = std::string(renderer) == "gl";
        return Play(game, name, std::string("-renderer ") + renderer,
                    gl ? "ASAN_OPTIONS=detect_leaks=0 " : "");
    };
    auto same = [](CSurface& a, CSurface& b) {
        for (int y = 0; y < a.GetHeight(); ++y)
            for (int x = 0; x < a.GetWidth(); ++x)
                if ((a.GetPixel(x, y) & 0xffffff) != (b.GetPixel(x, y) & 0xffffff)) return false;
        return true;
    };

    Shot soft = run(changed, "soft_changed.png", "soft");
    Shot softFresh = run(direct, "soft_fresh.png", "soft");
    ASSERT_EQ(soft.frame->GetWidth(), 160) << soft.output;
    ASSERT_EQ(softFresh.frame->GetWidth(), 160) << softFresh.output;
    EXPECT_TRUE(same(*soft.frame, *softFresh.frame))
        << "software: the changed frame keeps a trace of the last one";
    EXPECT_TRUE(MatchesGolden(*soft.frame, "changed_after_flip", 0, "soft"));

    Shot gl = run(changed, "gl_changed.png", "gl");
    if (gl.output.find("drawing with the software renderer") != std::string::npos)
        GTEST_SKIP() << "no OpenGL through the offscreen driver here:\n" << gl.output;
    Shot glFresh = run(direct, "gl_fresh.png", "gl");
    ASSERT_EQ(gl.frame->GetWidth(), 160) << gl.output;
    ASSERT_EQ(glFresh.frame->GetWidth(), 160) << glFresh.output;
    EXPECT_TRUE(same(*gl.frame, *glFresh.frame)) << "OpenGL: the changed frame keeps a trace of the last one";
    // The turned hero's outline: the GPU covers by pixel centres where the CPU samples edges. Its
    // shape is that of an opaque white stand-in (the hero's own left columns are transparent).
    ASSERT_TRUE(WritePng(*MakeImage(64, 48, ISurface::PIXEL_BITS_24, [](int, int) { return 0xffffffffu; }),
                         game / "shape.png"));
    Shot shape =
        run("[lyc id=bg file=bg.png alpha=128]\n[lyc id=hero file=shape.png left=48 top=36 rotate=30]\n"
            "[flip]\n[@]\n",
            "soft_shape.png", "soft");
    auto covered = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= 160 || y >= 120) return false;
        const uint32_t p = static_cast<uint32_t>(shape.frame->GetPixel(x, y));
        return (p & 0xff) > 160 && (p >> 8 & 0xff) > 160 &&
               (p >> 16 & 0xff) > 160; // the dimmed bg stays below 100
    };
    auto outline = [&](int x, int y) {
        bool any = false, all = true;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const bool c = covered(x + dx, y + dy);
                any = any || c;
                all = all && c;
            }
        return any && !all;
    };
    // Inside, the GPU's bilinear samples of the turned, half-transparent hero round a little differently.
    EXPECT_TRUE(MatchesGolden(*gl.frame, "changed_after_flip", 6, "gl", outline));
}
