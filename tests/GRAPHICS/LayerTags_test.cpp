// The layer tags through the interpreter: double buffering, the tree, recording for saves,
// messages for bad input, and the balance of every image taken from the surface cache.
#include <gtest/gtest.h>

#include "GRAPHICS/CAnimationLayer.h"
#include "LayerScript.h"

using namespace velmora;
using namespace velmora::test;

namespace {

const uint32_t kRed = 0xffff0000, kGreen = 0xff00ff00, kBlue = 0xff0000ff;

std::map<std::string, std::shared_ptr<ISurface>> Images() {
    return {{"red.png", Solid(16, 16, kRed)},
            {"green.png", Solid(16, 16, kGreen)},
            {"blue.png", MakeSprite(20, 12, true)},
            {"grey.png", MakeMask(16, 16)}};
}

uint32_t PixelAt(ISurface& s, int x, int y) { return static_cast<uint32_t>(s.GetPixel(x, y)) & 0xffffff; }

bool SameFrame(ISurface& a, ISurface& b) {
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (PixelAt(a, x, y) != PixelAt(b, x, y)) return false;
    return true;
}

} // namespace

// A pending lyc stays invisible until flip; siblings draw in byte order ("10" below "2"); an id
// below a missing node creates that node.
TEST(LayerTags, PendingTreeAppearsAtFlip) {
    LayerGame game("[lyc id=10 file=red.png left=4 top=4]\n[lyc id=2 file=green.png left=12 top=12]\n"
                   "[lyc id=bg.sprite file=blue.png left=36 top=20 rotate=30 reversex=1]\n"
                   "[wait time=50]\n[flip]\n[stop]\n",
                   Images());
    game.Frames(1);
    CSurface empty;
    CopyOpaque(*game.screen, empty);
    FillBackground(empty);
    EXPECT_TRUE(SameFrame(game.Compose(), empty)) << "nothing shows before flip";
    EXPECT_FALSE(SameFrame(game.ComposePending(), empty)) << "the transition snapshot shows the pending tree";
    ASSERT_TRUE(game.layers->FindLayer("bg"));
    EXPECT_EQ(game.layers->FindLayer("bg")->GetKind(), CProgressiveDisplayObjectSet::KIND_SET);

    game.Frames(6);
    CSurface& frame = game.Compose();
    EXPECT_EQ(PixelAt(frame, 14, 14), kGreen & 0xffffff) << "2 is drawn after 10";
    EXPECT_TRUE(MatchesGolden(frame, "layer_tree"));
}

// lydel of a node drops its subtree and their records; the screen keeps them until flip; every
// image goes back to the cache.
TEST(LayerTags, LydelDropsSubtreeAndGivesImagesBack) {
    LayerGame game("[lyc id=a file=red.png]\n[lyc id=a.b file=green.png left=4]\n[lyc id=a.b.c file=blue.png]\n"
                   "[lyc id=d file=red.png mask=grey.png]\n[flip]\n[wait time=50]\n[lydel id=a]\n[wait time=50]\n"
                   "[flip]\n[animedel id=d]\n[flip]\n[stop]\n",
                   Images());
    game.Frames(1);
    EXPECT_EQ(game.RecordedCommands("a.b.c"), std::vector<std::string>{"lyc"});
    EXPECT_GT(game.surfaces->GetByteTotal(), 0);
    game.Frames(4);
    EXPECT_FALSE(game.layers->FindLayer("a")) << "gone from the pending tree";
    EXPECT_EQ(game.layers->GetRoot().GetCommittedChildren().count("a"), 1u) << "still on screen";
    EXPECT_TRUE(game.RecordedCommands("a.b").empty());
    game.Frames(6);
    EXPECT_TRUE(game.layers->GetRoot().GetCommittedChildren().empty());
    EXPECT_TRUE(game.layers->GetRecords().empty());
    EXPECT_EQ(game.surfaces->GetByteTotal(), 0);
    EXPECT_TRUE(game.surfaces->GetActive().empty());
    // The cache's memory report after lydel is a level-3 trace, not a message for every author.
    EXPECT_FALSE(game.Logged("Cache (")) << testing::PrintToString(game.log);
}

// Per layer id: lyc replaces the list, lyedit and endless tweens append, lyprop and finite tweens
// merge into the last lyprop.
TEST(LayerTags, RecordingRules) {
    LayerGame game("[lyc id=a file=red.png]\n[lyprop id=a left=5]\n[lyprop id=a top=7 left=6]\n"
                   "[lyedit id=a mode=negative]\n[lyprop id=a alpha=100]\n"
                   "[lytween id=a param=left from=0 to=50 msec=100]\n"
                   "[lytween id=a param=top from=3 to=9 msec=100 yoyo=1]\n"
                   "[lytween id=a param=rotate from=0 to=9 msec=100 loop=-1]\n"
                   "[lyc id=b file=red.png]\n[lyprop id=b left=1]\n[lyc id=b file=green.png]\n[lyprop id=! top=3]\n[stop]\n",
                   Images());
    game.Frames(1);
    const auto& records = game.layers->GetRecords();
    ASSERT_EQ(game.RecordedCommands("a"), (std::vector<std::string>{"lyc", "lyprop", "lyedit", "lytween"}));
    const CScriptBlock::Parameters expected{{"id", "a"}, {"left", "50"}, {"top", "3"}, {"alpha", "100"}};
    EXPECT_EQ(records.at("a")[1].parameters, expected) << "the odd yoyo ends at its start value";
    EXPECT_EQ(records.at("a")[3].parameters.at("param"), "rotate");
    ASSERT_EQ(game.RecordedCommands("b"), std::vector<std::string>{"lyc"});
    EXPECT_EQ(records.at("b")[0].parameters.at("file"), "green.png");
    EXPECT_EQ(game.RecordedCommands("!"), std::vector<std::string>{"lyprop"});
    EXPECT_EQ(game.layers->GetRoot().GetTop(), 3);
}

TEST(LayerTags, ReplayRecordsNothing) {
    LayerGame game("[lyc id=a file=red.png]\n[lyprop id=a left=5]\n[lytween id=a param=left from=0 to=9 msec=10]\n[stop]\n",
                   Images());
    game.layers->SetReplaying(true);
    game.Frames(1);
    EXPECT_TRUE(game.layers->FindLayer("a"));
    EXPECT_TRUE(game.layers->GetRecords().empty());
}

// Bad input is logged with its message and leaves no node and no image behind.
TEST(LayerTags, BadInputMessages) {
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"[lyc id=a file=none.png]", "[lyc file=\"none.png\"] 指定されたファイルは見つからないか、非対応形式です。"},
        {"[lyc id=a file=red.png mask=green.png]", "[lyc mask=\"green.png\"] 指定されたファイルは見つからないか、非対応形式です。"},
        {"[lyc id=a file=red.png mask=none.png]", "[lyc mask=\"none.png\"] 指定されたファイルは見つからないか、非対応形式です。"},
        {"[lyprop id=zz left=1]", "[lyprop id=\"zz\"] 指定されたレイヤーが見つかりません。"},
        {"[lyprop id=~msg left=1]", "[lyprop id=\"~msg\"] 指定されたレイヤーが見つかりません。"},
        {"[lyc id=p.q file=red.png]\n[lyedit id=p mode=negative]", "[lyedit id=\"p\"] このレイヤーにはサーフェイスがありません。"},
        {"[lytween id=zz param=left from=0 to=1 msec=1]", "[lytween id=\"zz\"] 指定されたレイヤーが見つかりません。"},
        {"[lyc id=a file=red.png]\n[lytween id=a param=colour from=0 to=1 msec=1]", "[lytween param=\"colour\"]"},
        {"[anime mode=add id=x file=red.png time=100]", "[anime id=\"x\"] 指定されたアニメーションが見つかりません。"},
        {"[lyc id=a..b file=red.png]", "[lyc id=\"a..b\"] 指定されたレイヤーが見つかりません。"},
        {"[lyc id=a. file=red.png]", "[lyc id=\"a.\"] 指定されたレイヤーが見つかりません。"},
        {"[lyc id=.a file=red.png]", "[lyc id=\".a\"] 指定されたレイヤーが見つかりません。"},
        {"[lydel id=a..]", "[lydel id=\"a..\"] 指定されたレイヤーが見つかりません。"},
    };
    for (const Case& c : cases) {
        LayerGame game(std::string(c.script) + "\n[stop]\n", Images());
        game.Frames(1);
        EXPECT_TRUE(game.Logged(c.message)) << c.script << "\n" << (game.log.empty() ? "" : game.log.back());
        EXPECT_FALSE(game.layers->FindLayer("a..b") || game.layers->FindLayer("x"));
        game.layers->ResetRoot();
        EXPECT_EQ(game.surfaces->GetByteTotal(), 0) << c.script;
    }
}

// Property parameters that are out of shape are ignored; odd values keep the object sound.
TEST(LayerTags, PropertyConversions) {
    LayerGame game("[lyc id=a file=red.png clip=1,2,3,4 xscale=150 rotate=-370]\n[lyprop id=a clip=1,2,3]\n"
                   "[lyprop id=a clip=x,y]\n[lyprop id=a layermode=overlay]\n[lyc id=b file=red.png rotate=100000 "
                   "yscale=0 layermode=screen]\n[lyc id=c file=red.png xscale=-100 visible=0]\n[stop]\n",
                   Images());
    game.Frames(1);
    auto a = game.layers->FindLayer("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetClip(), (CRect{1, 2, 3, 4}));
    EXPECT_EQ(a->GetXScale(), 0x18000);
    EXPECT_EQ(a->GetRotate(), -10);
    EXPECT_EQ(a->GetLayerMode(), LAYER_MODE_NORMAL);
    EXPECT_EQ(a->GetWidth(), 3) << "a clip gives the layer its size";
    auto b = game.layers->FindLayer("b");
    EXPECT_EQ(b->GetRotate(), 280);
    EXPECT_EQ(b->GetLayerMode(), LAYER_MODE_SCREEN);
    EXPECT_EQ(game.layers->FindLayer("c")->GetXScale(), -0x10000);
    game.layers->EndTransition();
    game.Compose(); // zero and negative scales draw nothing and must not fault
}

// A layer whose image is a render target cannot be edited; a plain one is inverted without
// touching the image the surface cache shares.
TEST(LayerTags, LyeditNegative) {
    LayerGame game("[lyc id=a file=red.png]\n[lyedit id=a mode=negative]\n[lyedit id=rt mode=negative]\n[stop]\n", Images());
    auto rtSurface = std::make_shared<CSurface>();
    ASSERT_FALSE(rtSurface->Init(4, 4, ISurface::PIXEL_BITS_32, ISurface::FLAG_RENDER_TARGET));
    rtSurface->Fill(0xff123456);
    auto layer = std::make_shared<CLayer>(game.target);
    layer->SetSurface(rtSurface);
    ASSERT_FALSE(game.layers->GetRoot().SetChild("rt", std::make_shared<CVelmoraLayer>(nullptr, layer)));
    game.Frames(1);
    EXPECT_TRUE(game.Logged("[lyedit id=\"rt\"] このレイヤーはピクセル操作できません。lycタグで useclickablethreshold を 1 "
                            "にしないとピクセル操作できません。"));
    EXPECT_EQ(static_cast<uint32_t>(rtSurface->GetPixel(0, 0)), 0xff123456u);
    auto a = game.layers->FindLayer("a");
    EXPECT_EQ(static_cast<uint32_t>(a->GetSurface()->GetPixel(0, 0)), 0xff00ffffu);
    auto shared = game.surfaces->GetSurface("red.png");
    EXPECT_EQ(static_cast<uint32_t>(shared->GetPixel(0, 0)), kRed) << "the cached image is untouched";
    game.surfaces->ReleaseSurface(shared.get());
    EXPECT_EQ(game.RecordedCommands("a"), (std::vector<std::string>{"lyc", "lyedit"}));
}

// Frames at 0, 100 and 200 with the end marker at 300 loop with a period of 300 ms.
TEST(LayerTags, AnimationLoops) {
    LayerGame game("[anime mode=init id=x file=red.png left=8 top=8]\n[anime mode=add id=x file=green.png time=100 left=8 top=8]\n"
                   "[anime mode=add id=x file=blue.png time=200 left=8 top=8]\n[anime mode=end id=x time=300]\n[flip]\n[stop]\n",
                   Images());
    game.Frames(1);
    const uint32_t start = game.now;
    EXPECT_EQ(game.RecordedCommands("x"), (std::vector<std::string>{"anime", "anime", "anime", "anime"}));
    struct Step {
        uint32_t at;
        uint32_t colour;
    } steps[] = {{0, kRed}, {99, kRed}, {100, kGreen}, {300, kRed}, {710, kGreen}};
    for (const Step& s : steps) {
        game.now = start + s.at;
        EXPECT_EQ(PixelAt(game.Compose(), 16, 16), s.colour & 0xffffff) << s.at;
    }
    auto* animation = dynamic_cast<CAnimationLayer*>(game.layers->FindLayer("x")->GetPendingContent().get());
    ASSERT_NE(animation, nullptr);
    game.now = start + 3 * 300 + 250;
    EXPECT_EQ(animation->GetCurrentFrame(), animation->GetTimeline().at(200).get());
    EXPECT_TRUE(game.layers->IsLayerPlaying("x"));
    EXPECT_FALSE(game.layers->IsLayerPlaying("nothing"));

    // A looping animation asks for a new screen only when its next frame is due.
    CMatrix2D screen;
    struct Due {
        uint32_t at;
        bool changed;
    } dues[] = {{10, false}, {99, false}, {100, true}, {199, false}, {200, true}, {299, false}, {300, true}, {301, false},
                {1000, true}, {1001, false}};
    game.now = start + 3000;
    game.layers->DrawCommitted(screen);
    for (const Due& d : dues) {
        game.now = start + 3000 + d.at;
        EXPECT_EQ(game.layers->IsSceneChanged(screen), d.changed) << d.at;
        game.layers->DrawCommitted(screen);
    }
}

// The frame loop may sleep beside an animation that has played out, never beside one that plays on or
// whose last change has not been shown yet.
TEST(LayerTags, OnlyAnAnimationStillPlayingOrUnshownMoves) {
    const struct {
        const char* how;
        const char* end; // the tag closing the timeline
        bool movesAfterItsEnd;
    } cases[] = {{"once", "[anime mode=add id=x file=red.png time=200]", false},
                 {"looping", "[anime mode=end id=x time=200]", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        {
            LayerGame game(std::string("[anime mode=init id=x file=red.png left=8 top=8]\n"
                                       "[anime mode=add id=x file=green.png time=100 left=8 top=8]\n") +
                               c.end + "\n[flip]\n[stop]\n",
                           Images());
            game.Frames(1);
            const uint32_t start = game.now;
            CMatrix2D screen;
            game.layers->DrawCommitted(screen);
            EXPECT_TRUE(IPlayable::IsAnyMoving()) << "playing";
            game.now = start + 500;
            EXPECT_TRUE(IPlayable::IsAnyMoving()) << "its end is not on screen yet";
            game.layers->DrawCommitted(screen);
            EXPECT_EQ(IPlayable::IsAnyMoving(), c.movesAfterItsEnd) << "its end shown";
        }
        EXPECT_FALSE(IPlayable::IsAnyMoving()) << "gone with its game";
    }
}

// Every image a tag takes from the cache is given back exactly once, through copy on write,
// animations, edits and failures alike.
TEST(LayerTags, SurfaceCacheBalances) {
    LayerGame game("[lyc id=a file=red.png mask=grey.png]\n[lyc id=b file=red.png]\n[flip]\n[lyprop id=a left=3]\n"
                   "[lyedit id=b mode=negative]\n[anime mode=init id=c file=red.png]\n"
                   "[anime mode=add id=c file=red.png mask=grey.png time=10]\n[anime mode=add id=c file=none.png time=20]\n"
                   "[lyc id=d file=grey.png mask=red.png]\n[lyc id=a file=green.png]\n[lytween id=b param=alpha from=0 to=255 msec=1000]\n"
                   "[flip]\n[stop]\n",
                   Images());
    game.Frames(3);
    game.Compose();
    EXPECT_GT(game.surfaces->GetByteTotal(), 0);
    game.layers->ResetRoot();
    EXPECT_EQ(game.surfaces->GetByteTotal(), 0);
    EXPECT_TRUE(game.surfaces->GetActive().empty());
}

// The composer may keep the previous frame exactly while nothing drawn has changed.
TEST(LayerTags, StaticSceneIsReported) {
    LayerGame game("[lyc id=a file=red.png]\n[flip]\n[wait time=40]\n[lyprop id=a left=4]\n[wait time=40]\n"
                   "[lytween id=a param=alpha from=0 to=255 msec=64]\n[stop]\n",
                   Images());
    game.Frames(1);
    CMatrix2D screen;
    EXPECT_TRUE(game.layers->IsSceneChanged(screen)) << "never drawn";
    game.layers->DrawCommitted(screen);
    EXPECT_FALSE(game.layers->IsSceneChanged(screen));
    CMatrix2D moved;
    moved.Translate(1, 0);
    EXPECT_TRUE(game.layers->IsSceneChanged(moved)) << "another screen matrix";
    game.Frames(4);
    EXPECT_TRUE(game.layers->IsSceneChanged(screen)) << "a property edit";
    game.layers->DrawCommitted(screen);
    game.Frames(1);
    game.layers->DrawCommitted(screen);
    game.Frames(1);
    EXPECT_TRUE(game.layers->IsSceneChanged(screen)) << "a running tween";
    game.Frames(8);
    game.layers->DrawCommitted(screen);
    game.Frames(2);
    EXPECT_FALSE(game.layers->IsSceneChanged(screen)) << "the tween has ended";
}
