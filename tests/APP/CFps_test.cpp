// Frame pacing against a clock that moves only when the pacer sleeps or a frame "works".
#include <gtest/gtest.h>

#include <vector>

#include "APP/CFps.h"
#include "APP/IClock.h"

using namespace velmora;

namespace {

class ManualClock : public IClock {
public:
    explicit ManualClock(uint32_t start = 5000) : now(start) {}
    uint32_t NowMs() override { return now; }
    void Sleep(uint32_t ms) override {
        sleeps.push_back(ms);
        now += ms;
    }
    uint32_t now;
    std::vector<uint32_t> sleeps;
};

struct Frame {
    bool late;
    uint32_t slept; // ms slept inside this frame's wait
};

// One frame: the pacer's wait, then `workMs` of update and render.
Frame RunFrame(CFps& fps, ManualClock& clock, uint32_t workMs) {
    size_t before = clock.sleeps.size();
    fps.Wait();
    Frame f{fps.IsLate(), 0};
    for (size_t i = before; i < clock.sleeps.size(); ++i)
        f.slept += clock.sleeps[i];
    clock.now += workMs;
    return f;
}

} // namespace

TEST(CFps, SixtyFramesTakeOneSecondWithoutLateFrames) {
    ManualClock clock;
    CFps fps(clock);
    EXPECT_EQ(fps.GetInterval(), 17066u);
    RunFrame(fps, clock, 3);
    uint32_t start = fps.GetLastClock();
    for (int i = 0; i < 60; ++i) {
        Frame f = RunFrame(fps, clock, 3);
        EXPECT_FALSE(f.late) << "frame " << i;
        EXPECT_TRUE(f.slept == 13 || f.slept == 14) << "frame " << i << " slept " << f.slept;
    }
    // 60 intervals of 17066/1024 ms: the carry keeps the fractions, so no drift.
    uint32_t took = fps.GetLastClock() - start;
    EXPECT_GE(took, 999u);
    EXPECT_LE(took, 1000u);
    EXPECT_EQ(fps.GetLastClock(), clock.now - 3);
}

TEST(CFps, ASlowFrameIsFollowedByOneLateFrameWithoutSleep) {
    ManualClock clock;
    CFps fps(clock);
    for (int i = 0; i < 5; ++i)
        RunFrame(fps, clock, 2);
    RunFrame(fps, clock, 30); // takes almost two slots
    Frame late = RunFrame(fps, clock, 2);
    EXPECT_TRUE(late.late);
    EXPECT_EQ(late.slept, 0u);
    Frame next = RunFrame(fps, clock, 2);
    EXPECT_FALSE(next.late);
    EXPECT_GT(next.slept, 0u);
    // Back on the schedule: the late frame used up the missed slot.
    for (int i = 0; i < 10; ++i) {
        Frame f = RunFrame(fps, clock, 2);
        EXPECT_FALSE(f.late);
        EXPECT_TRUE(f.slept == 14 || f.slept == 15) << f.slept;
    }
}

TEST(CFps, ATwoSecondStallDoesNotBurst) {
    ManualClock clock;
    CFps fps(clock);
    for (int i = 0; i < 5; ++i)
        RunFrame(fps, clock, 2);
    clock.now += 2000;
    Frame resumed = RunFrame(fps, clock, 2);
    EXPECT_FALSE(resumed.late);
    EXPECT_EQ(resumed.slept, 0u);
    EXPECT_EQ(fps.GetCarry(), 0);
    for (int i = 0; i < 10; ++i) {
        Frame f = RunFrame(fps, clock, 2);
        EXPECT_FALSE(f.late) << "no catch-up frames after a stall (frame " << i << ")";
        EXPECT_GT(f.slept, 0u);
    }
}

TEST(CFps, NoWaitRunsBackToBackAndRestartsTheSchedule) {
    ManualClock clock;
    CFps fps(clock);
    for (int i = 0; i < 3; ++i)
        RunFrame(fps, clock, 1);
    fps.SetNoWait(true);
    for (int i = 0; i < 5; ++i) {
        Frame f = RunFrame(fps, clock, 40); // even slow frames are neither late nor paced
        EXPECT_FALSE(f.late);
        EXPECT_EQ(f.slept, 0u);
        EXPECT_EQ(fps.GetLastClock(), clock.now - 40);
    }
    fps.SetNoWait(false);
    Frame first = RunFrame(fps, clock, 1);
    EXPECT_FALSE(first.late) << "the slow no-wait frames are not owed afterwards";
    EXPECT_EQ(first.slept, 0u);
    EXPECT_GT(RunFrame(fps, clock, 1).slept, 0u);
}

TEST(CFps, PacesAcrossTheWrapOfTheClock) {
    // The clock × 1024 overflows 32 bits every 4194304 ms; this start puts the third frame's
    // reading exactly on the wrap, where the time in 1/1024 ms is 0.
    ManualClock clock(4194304u - 33u);
    CFps fps(clock);
    for (int i = 0; i < 10; ++i) {
        Frame f = RunFrame(fps, clock, 2);
        EXPECT_FALSE(f.late);
        if (i > 0) {
            EXPECT_TRUE(f.slept == 14 || f.slept == 15) << "frame " << i << " slept " << f.slept;
        }
    }
}

TEST(CFps, RateZeroMeansSixty) {
    ManualClock clock;
    EXPECT_EQ(CFps(clock, 0).GetInterval(), 17066u);
    EXPECT_EQ(CFps(clock, 30).GetInterval(), 34133u);
}

TEST(FixedStepClock, AdvancesExactlyOneSixtiethOfASecondPerFrame) {
    CFixedStepClock clock;
    uint32_t previous = clock.NowMs();
    EXPECT_EQ(previous, 0u);
    for (uint64_t frame = 1; frame <= 600; ++frame) {
        clock.BeginFrame();
        uint32_t now = clock.NowMs();
        EXPECT_EQ(now, frame * 1000 / 60);
        EXPECT_TRUE(now - previous == 16 || now - previous == 17);
        previous = now;
        clock.Sleep(100);
        EXPECT_EQ(clock.NowMs(), now) << "sleeping never moves the fixed clock";
    }
    EXPECT_EQ(previous, 10000u);
}
