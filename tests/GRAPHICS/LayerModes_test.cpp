// What the engine's modes do to layers: the hide set while hidden, the automode indicator while
// automode is on, the fade-in after reset; and the var functions that read the screen and the tree.
#include <gtest/gtest.h>

#include "APP/CVelmoraKeyConfig.h"
#include "LayerScript.h"
#include "SCRIPT/CVelmoraVariables.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Triggers the roles a test asks for, for one frame each.
class Roles : public IRoleInput {
public:
    // Only the role equal to `next` counts as triggered, and -1 matches no role, so between
    // presses no role fires.
    bool IsRoleTriggered(int role) override { return role == next; }
    int next = -1;
};

// A LayerGame holding two solid images, red.png at 16×16 and green.png at 8×4, with its engine
// wired to the layer system and this fixture's Roles as input.
struct ModeGame : LayerGame {
    explicit ModeGame(const std::string& script)
        : LayerGame(script,
                    {{"red.png", Solid(16, 16, 0xffff0000)}, {"green.png", Solid(8, 4, 0xff00ff00)}}) {
        engine->SetLayerHost(layers.get());
        // On reset the layer root is reset too, and the reset test reads that root's alpha to
        // follow the fade-in.
        engine->SetResetHook([this] { layers->ResetRoot(); });
        engine->SetInput(&roles);
    }
    // Reads the pending content, not the committed tree, so a frame's effect is visible without
    // composing.
    bool Visible(const std::string& id) { return layers->FindLayer(id)->GetPendingContent()->GetVisible(); }
    // `next` holds the role for exactly one Frames(1) call, so the role is triggered during a
    // single engine step and then cleared.
    void Press(int role) {
        roles.next = role;
        Frames(1);
        roles.next = -1;
    }
    Roles roles;
};

TEST(LayerModes, HideSetIsHiddenWhileHiddenAndShownAgain) {
    ModeGame game("[lyc id=win file=red.png]\n[lyc id=name file=red.png]\n[lyc id=bg file=red.png]\n"
                  "[hide allow=1 window=win,name]\n[flip]\n[@]\n");
    game.Frames(2);
    EXPECT_TRUE(game.Visible("win"));
    // The hide set is the `window` list of the hide tag (win and name), so bg must stay visible.
    game.Press(CVelmoraKeyConfig::kHide);
    EXPECT_EQ(game.engine->Caret().state, STATE_HIDDEN);
    EXPECT_FALSE(game.Visible("win"));
    EXPECT_FALSE(game.Visible("name"));
    EXPECT_TRUE(game.Visible("bg")) << "not in the hide set";
    game.Press(CVelmoraKeyConfig::kUnhide);
    EXPECT_EQ(game.engine->Caret().state, STATE_CLICK_WAIT);
    EXPECT_TRUE(game.Visible("win"));
    EXPECT_TRUE(game.Visible("name"));
}

TEST(LayerModes, AutomodeIndicatorShowsOnlyWhileAutomodeIsOn) {
    ModeGame game("[lyc id=auto file=red.png]\n[automode allow=1 layer=auto]\n[flip]\n[@]\n[@]\n[@]\n");
    game.Frames(2);
    EXPECT_FALSE(game.Visible("auto")) << "named while automode is off";
    game.Press(CVelmoraKeyConfig::kAutomodeStart);
    EXPECT_EQ(game.engine->Variables().GetInt("s.status.automode"), 1);
    EXPECT_TRUE(game.Visible("auto"));
    game.Press(CVelmoraKeyConfig::kAutomodeStopByClick);
    EXPECT_EQ(game.engine->Variables().GetInt("s.status.automode"), 0);
    EXPECT_FALSE(game.Visible("auto"));
}

TEST(LayerModes, ResetFadesTheScreenInOverASecondAndDecideCompletesIt) {
    // Runs twice, once letting the fade finish by time and once completing it with kDecide.
    for (bool click : {false, true}) {
        ModeGame game("[lyc id=bg file=red.png]\n[flip]\n[var name=t.booted data=1]\n[@]\n");
        game.Frames(2);
        CScriptBlock reset(ScriptBlockType::Tag, 1, "reset");
        EXPECT_TRUE(game.engine->ExecuteBlock(reset, false));
        EXPECT_EQ(game.engine->Caret().state, STATE_TRANSITION_WAIT);
        EXPECT_EQ(game.layers->GetRoot().GetPendingContent()->GetAlpha(), 0);
        if (click) {
            game.Press(CVelmoraKeyConfig::kDecide);
            EXPECT_EQ(game.layers->GetRoot().GetPendingContent()->GetAlpha(), 255) << "completed at once";
            game.Frames(1);
            EXPECT_EQ(game.engine->Variables().GetInt("t.booted"), 1) << "the restarted script runs";
            continue;
        }
        // Frames steps 16 ms by default, so 30 frames are 480 ms, about half the one-second fade,
        // and the alpha must lie well inside 0 to 255.
        game.Frames(30); // half a second
        const int half = game.layers->GetRoot().GetPendingContent()->GetAlpha();
        EXPECT_GT(half, 80);
        EXPECT_LT(half, 180);
        EXPECT_EQ(game.engine->Caret().state, STATE_TRANSITION_WAIT);
        EXPECT_EQ(game.engine->Variables().Find("t.booted"), nullptr) << "the boot script waits for the fade";
        // 35 more frames bring the total to 65 × 16 = 1040 ms, past the one second, so the fade is
        // complete and the boot script has run.
        game.Frames(35);
        EXPECT_EQ(game.layers->GetRoot().GetPendingContent()->GetAlpha(), 255);
        EXPECT_EQ(game.engine->Variables().GetInt("t.booted"), 1);
    }
}

TEST(LayerModes, VarReadsTheScreenAndTheLayerTree) {
    // The screen_width and screen_height vars are expected to give these values, so they are set
    // on the shared config before the game is built.
    CDynamicVariables::GetInstance()->SetInt("ini.Width", 640);
    CDynamicVariables::GetInstance()->SetInt("ini.Height", 480);
    ModeGame game(
        "[lyc id=a file=red.png left=5 top=-6 alpha=100 xscale=150 yscale=-150 rotate=30 layermode=add]\n"
        "[lyc id=a.b file=green.png visible=0]\n"
        "[var name=t.i system=get_layer_info id=a]\n[var name=t.l system=get_layer_info]\n"
        "[var name=t.m system=get_layer_info style=map]\n[var name=t.none system=get_layer_info id=zz]\n"
        "[var name=t.w system=screen_width]\n[var name=t.h system=screen_height]\n"
        "[var name=t.fs system=fullscreen]\n[stop]\n");
    game.Frames(1);
    CVelmoraVariables& v = game.engine->Variables();
    // layermode=add reads back as 1. The list style numbers layers in tree order (a as 0, a.b as
    // 1), and the map style keys them by id.
    const std::pair<const char*, int> expected[] = {
        {"t.i.left", 5},      {"t.i.top", -6},       {"t.i.width", 16},
        {"t.i.height", 16},   {"t.i.alpha", 100},    {"t.i.xscale", 150},
        {"t.i.yscale", -150}, {"t.i.rotate", 30},    {"t.i.layermode", 1},
        {"t.i.visible", 1},   {"t.l.size", 2},       {"t.l.1.width", 8},
        {"t.l.1.visible", 0}, {"t.m.a.b.height", 4}, {"t.m.a.xscale", 150},
        {"t.w", 640},         {"t.h", 480},          {"t.fs", 0}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(v.GetInt(name), value) << name;
    EXPECT_EQ(v.GetString("t.l.0.id"), "a");
    EXPECT_EQ(v.GetString("t.l.1.id"), "a.b");
    // get_layer_info with an unknown id writes neither the variable nor any of its fields.
    EXPECT_EQ(v.Find("t.none"), nullptr) << "no layer of that id: nothing changes";
    EXPECT_EQ(v.Find("t.none.left"), nullptr);
}

} // namespace
