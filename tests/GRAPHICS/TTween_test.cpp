// Tween timing, the easing curves, queues, the registry and the tween tags.
#include <gtest/gtest.h>

#include <cmath>

#include "GRAPHICS/CTweenQueue.h"
#include "GRAPHICS/CTweenRegistry.h"
#include "GRAPHICS/TTween.h"
#include "LayerScript.h"

using namespace velmora;
using namespace velmora::test;

namespace {

struct Probe {
    int value = -12345;
    int completions = 0;
    std::shared_ptr<TTween<int>> Make(double from, double to, uint32_t msec, uint32_t delay) {
        auto t = std::make_shared<TTween<int>>([this](int v) { value = v; }, from, to, msec, delay);
        t->SetCompletion([this] { ++completions; });
        return t;
    }
};

} // namespace

TEST(TTween, TimingTable) {
    struct Sample {
        uint32_t at;
        int value;
        bool finished;
    };
    struct Case {
        const char* name;
        int ease, repeat, yoyo;
        uint32_t msec, delay;
        std::vector<Sample> samples; // times relative to the first update at 1000
    } cases[] = {
        {"delay then linear", EASE_LINEAR, 0, 0, 1000, 500, {{0, 0, false}, {500, 0, false}, {1000, 50, false}, {1500, 100, true}}},
        {"yoyo once", EASE_LINEAR, 0, 1, 100, 0, {{0, 0, false}, {50, 50, false}, {100, 100, false}, {150, 50, false}, {200, 0, true}}},
        {"repeat twice", EASE_LINEAR, 2, 0, 100, 0, {{0, 0, false}, {100, 100, false}, {150, 50, false}, {200, 100, false}, {300, 100, true}}},
        {"endless loop", EASE_LINEAR, -1, 0, 100, 0, {{0, 0, false}, {100, 100, false}, {150, 50, false}, {200, 100, false}, {100000, 100, false}}},
        {"easeout_bounce at one half", EASE_OUT_BOUNCE, 0, 0, 1000, 0, {{0, 0, false}, {500, 76, false}, {1000, 100, true}}},
        {"easein_back dips below from", EASE_IN_BACK, 0, 0, 1000, 0, {{0, 0, false}, {420, -10, false}, {1000, 100, true}}},
        {"zero duration ends at once", EASE_LINEAR, 0, 0, 0, 0, {{0, 100, true}}},
    };
    for (const Case& c : cases) {
        Probe p;
        auto t = p.Make(0, 100, c.msec, c.delay);
        t->SetEase(c.ease);
        t->SetRepeat(c.repeat);
        t->SetYoyo(c.yoyo);
        for (const Sample& s : c.samples) {
            bool finished = t->Update(1000 + s.at);
            EXPECT_EQ(p.value, s.value) << c.name << " at " << s.at;
            EXPECT_EQ(finished, s.finished) << c.name << " at " << s.at;
        }
        EXPECT_EQ(p.completions, c.samples.back().finished ? 1 : 0) << c.name;
    }
}

TEST(TTween, FinishAndStop) {
    Probe p;
    auto t = p.Make(0, 100, 100, 0);
    t->SetYoyo(1);
    t->Update(0);
    t->Update(100); // turned: now running 100 -> 0
    t->Update(130);
    t->Finish();
    EXPECT_EQ(p.value, 0) << "finishing the way back ends at the start value";
    EXPECT_EQ(p.completions, 1);
    t->Finish();
    EXPECT_EQ(p.completions, 1) << "a stopped tween does not finish again";

    Probe first;
    auto u = first.Make(0, 100, 100, 0);
    u->SetYoyo(1);
    u->Update(0);
    u->Finish();
    EXPECT_EQ(first.value, 0) << "an odd yoyo count still to play ends where it started";

    Probe q;
    auto s = q.Make(0, 100, 100, 0);
    s->Update(0);
    s->Update(40);
    s->Stop();
    EXPECT_TRUE(s->Update(90));
    EXPECT_EQ(q.value, 40);
    EXPECT_EQ(q.completions, 0);
}

// Every curve starts at b and ends at b + c; a few known values in between.
TEST(TTween, EasingCurves) {
    for (int type = 0; type <= EASE_INOUT_BOUNCE; ++type) {
        // pi is 3.1415927 here, so the sine curves miss their ends by a few millionths.
        EXPECT_NEAR(Ease(type, 0, 10, 90, 1000), 10, 1e-4) << type;
        EXPECT_NEAR(Ease(type, 1000, 10, 90, 1000), 100, 1e-4) << type;
    }
    EXPECT_NEAR(Ease(EASE_OUT_BOUNCE, 500, 0, 1, 1000), 0.765625, 1e-12);
    double lowest = 0;
    for (int t = 0; t <= 1000; ++t) lowest = std::min(lowest, Ease(EASE_IN_BACK, t, 0, 100, 1000));
    EXPECT_NEAR(lowest, -10.0, 0.1);
    EXPECT_NEAR(Ease(EASE_INOUT_QUAD, 250, 0, 100, 1000), 12.5, 1e-9);
    EXPECT_NEAR(Ease(EASE_OUT_EXPO, 500, 0, 100, 1000), 100 * (1 - std::pow(2, -5)), 1e-9);
    EXPECT_EQ(Ease(99, 250, 0, 100, 1000), 25) << "unknown types move linearly";
    EXPECT_EQ(EaseTypeFromName("easeinout_bounce"), EASE_INOUT_BOUNCE);
    EXPECT_EQ(EaseTypeFromName("bouncy"), EASE_LINEAR);
}

// Short tweens of a queue can all end in one frame; the registry adds tweens registered during a
// pass after it and forgets finished ones.
TEST(CTweenQueue, RunsInOrderAndTheRegistryOwnsIt) {
    CTweenRegistry& registry = CTweenRegistry::GetInstance();
    registry.Clear();
    Probe a, b;
    auto queue = std::make_shared<CTweenQueue>();
    queue->Push(a.Make(0, 10, 10, 0));
    queue->Push(b.Make(0, 20, 10, 0));
    CTweenRegistry::Handle handle = registry.Register(queue);
    registry.UpdateAll(0);
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, -12345) << "the second waits for the first";
    registry.UpdateAll(10);
    EXPECT_EQ(a.completions, 1);
    EXPECT_EQ(b.value, 0) << "started in the same frame";
    registry.UpdateAll(20);
    EXPECT_EQ(b.completions, 1);
    EXPECT_FALSE(registry.IsAlive(handle));

    Probe late;
    std::shared_ptr<TTween<int>> inner = late.Make(0, 5, 5, 0);
    CTweenRegistry::Handle innerHandle = 0;
    auto starter = std::make_shared<TTween<int>>([](int) {}, 0, 1, 0, 0);
    starter->SetCompletion([&] { innerHandle = registry.Register(inner); });
    registry.Register(starter);
    registry.UpdateAll(100);
    EXPECT_TRUE(registry.IsAlive(innerHandle));
    EXPECT_EQ(late.value, -12345) << "joins after the pass";
    registry.UpdateAll(105);
    EXPECT_EQ(late.value, 0);
    registry.Clear();
}

// A completion that clears the registry ends the pass: the tweens after it are neither updated nor
// kept, and the tween whose completion ran outlives its own update (the registry held it alone).
TEST(CTweenRegistry, ClearDuringAPassEndsIt) {
    CTweenRegistry& registry = CTweenRegistry::GetInstance();
    registry.Clear();
    Probe before, after;
    registry.Register(before.Make(0, 10, 100, 0));
    auto clearing = std::make_shared<TTween<int>>([](int) {}, 0, 1, 0, 0);
    clearing->SetCompletion([&] { registry.Clear(); });
    registry.Register(std::move(clearing));
    const CTweenRegistry::Handle last = registry.Register(after.Make(0, 10, 100, 0));
    registry.UpdateAll(50);
    EXPECT_NE(before.value, -12345);
    EXPECT_EQ(after.value, -12345);
    EXPECT_FALSE(registry.IsAlive(last));
    EXPECT_EQ(registry.GetCount(), 0u);
    registry.UpdateAll(60);
    EXPECT_EQ(after.value, -12345);
}

// sync holds the script until the tween completes; delete removes the layer at the end; a
// tweenset block plays its tweens one after another; lytweendel jumps to the end.
TEST(TweenTags, SyncDeleteTweensetAndFinish) {
    LayerGame game("[lyc id=a file=red.png]\n[lyc id=b file=red.png]\n[lyc id=c file=red.png]\n"
                   "[lytween id=c param=alpha from=255 to=0 msec=32 delete=1]\n"
                   "[lytween id=a param=left from=0 to=100 msec=160 sync=1]\n[debugprint data=after-sync]\n"
                   "[tweenset]\n[lytween id=a param=top from=0 to=10 msec=32]\n[lytween id=b param=top from=0 to=20 msec=32]\n"
                   "[/tweenset]\n[lyc id=d file=red.png]\n[lytween id=d param=xscale from=100 to=200 msec=100000]\n"
                   "[lytweendel id=d]\n[stop]\n",
                   {{"red.png", Solid(8, 8, 0xffff0000)}});
    game.Frames(1);
    auto a = game.layers->FindLayer("a"), b = game.layers->FindLayer("b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetLeft(), 0);
    EXPECT_TRUE(a->IsChanged()) << "a running tween marks the pending tree changed";
    game.Frames(5);
    EXPECT_FALSE(game.Logged("after-sync"));
    EXPECT_FALSE(game.layers->FindLayer("c")) << "deleted when its tween completed";
    game.Frames(7);
    EXPECT_TRUE(game.Logged("after-sync"));
    EXPECT_EQ(a->GetLeft(), 100);
    ASSERT_TRUE(game.layers->FindLayer("d"));
    EXPECT_EQ(game.layers->FindLayer("d")->GetXScale(), 0x20000) << "lytweendel jumped to the end";
    game.Frames(2);
    EXPECT_EQ(a->GetTop(), 10);
    EXPECT_LT(b->GetTop(), 20) << "b's tween waits for a's in the same block";
    game.Frames(4);
    EXPECT_EQ(b->GetTop(), 20);
}

// A script waiting on a tween whose layer is deleted must not wait for ever; a tweenset that is
// never closed plays nothing and leaks nothing.
TEST(TweenTags, StoppedSyncTweenAndUnclosedTweenset) {
    LayerGame game("[lyc id=a file=red.png]\n[lyc id=b file=red.png]\n[tweenset]\n"
                   "[lytween id=b param=left from=5 to=50 msec=10]\n"
                   "[lytween id=a param=left from=0 to=100 msec=100000 sync=1]\n[debugprint data=released]\n[stop]\n",
                   {{"red.png", Solid(8, 8, 0xffff0000)}});
    game.Frames(1);
    EXPECT_TRUE(game.Logged("released")) << "no wait inside an open tweenset";
    game.Frames(1);
    EXPECT_EQ(game.layers->FindLayer("b")->GetLeft(), 0) << "queued tweens wait for /tweenset";

    LayerGame held("[lyc id=a file=red.png]\n[lytween id=a param=left from=0 to=100 msec=100000 sync=1]\n"
                   "[debugprint data=released]\n[stop]\n",
                   {{"red.png", Solid(8, 8, 0xffff0000)}});
    held.Frames(2);
    EXPECT_FALSE(held.Logged("released"));
    held.layers->DeleteLayer("a");
    held.Frames(4);
    EXPECT_TRUE(held.Logged("released"));
    held.layers->ResetRoot();
    EXPECT_EQ(held.surfaces->GetByteTotal(), 0);
}
