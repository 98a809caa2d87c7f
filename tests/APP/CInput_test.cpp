// CInput on the platform layer's real event path (SDL dummy driver): key states, wheel keys, the
// foreground and client-area rules, and the mapping between client and logical coordinates.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "APP/CInput.h"
#include "HeadlessPlatform.h"

using namespace velmora;
using velmora::Platform::EventType;

namespace {

// The fixture supplies `window` and the Key, Button, Post and Pump helpers that send events
// through the headless platform layer.
class CInputTest : public test::HeadlessPlatform {};

} // namespace

TEST_F(CInputTest, KeyStatesFollowPressHoldRepeatAndRelease) {
    CInput input(window);
    const int32_t kA = 65;
    Key(kA, true);
    std::vector<uint32_t> pushFrames, pressedFrames;
    // 600 ms held, one frame every 16 ms.
    for (uint32_t now = 0; now <= 600; now += 16) {
        input.Update(now);
        EXPECT_TRUE(input.IsDown(kA));
        if (input.IsPush(kA)) pushFrames.push_back(now);
        if (input.IsPressed(kA)) pressedFrames.push_back(now);
    }
    // Pressed is true only on the down edge, while Push is true on the edge and again on every
    // frame once the key repeats.
    EXPECT_EQ(pressedFrames, std::vector<uint32_t>{0});
    ASSERT_FALSE(pushFrames.empty());
    EXPECT_EQ(pushFrames.front(), 0u);
    EXPECT_EQ(pushFrames[1], 512u) << "repeat starts once more than 500 ms have passed";
    // The pushes are the edge at 0 and then 512, 528, 544, 560, 576 and 592: (600-512)/16+1 = 6
    // repeat frames, 7 in all, because 496 is not yet past 500 ms.
    EXPECT_EQ(pushFrames.size(), 1u + (600 - 512) / 16 + 1);
    EXPECT_EQ(input.GetState(kA), CInput::kRepeating);

    Key(kA, false);
    // The release shows for one Update through IsReleased, and the state drops to kUp on the
    // following Update.
    input.Update(616);
    EXPECT_TRUE(input.IsReleased(kA));
    EXPECT_FALSE(input.IsDown(kA));
    input.Update(632);
    EXPECT_EQ(input.GetState(kA), CInput::kUp);

    // Down again straight after the release edge is a new press.
    Key(kA, true);
    input.Update(648);
    EXPECT_TRUE(input.IsPressed(kA));
}

TEST_F(CInputTest, APressAndReleaseWithinOneFrameIsStillAPress) {
    CInput input(window);
    // The down and the up are both posted before a single pump, yet the press edge still shows at
    // the first Update and the release at the next one.
    Post(EventType::ButtonDown, 1, 20, 20);
    Post(EventType::ButtonUp, 1, 20, 20);
    Pump();
    input.Update(0);
    EXPECT_TRUE(input.IsPressed(1));
    input.Update(16);
    EXPECT_TRUE(input.IsReleased(1));
    input.Update(32);
    EXPECT_EQ(input.GetState(1), CInput::kUp);
}

TEST_F(CInputTest, WheelKeysAreConsumedByTheFirstQuery) {
    CInput input(window);
    struct Case {
        const char* name;
        bool (CInput::*query)(int32_t);
        bool consumes;
    };
    // Each query is tried on both wheel keys, and whichever query reads the notch first clears it.
    const Case cases[] = {{"IsDown", &CInput::IsDown, true},
                          {"IsPressed", &CInput::IsPressed, true},
                          {"IsPush", &CInput::IsPush, true}};
    for (const Case& c : cases) {
        for (bool up : {true, false}) {
            int32_t vk = up ? CInput::kWheelUp : CInput::kWheelDown;
            input.Wheel(up);
            // IsReleased does not consume the notch, since the query right after it still finds
            // it.
            EXPECT_FALSE(input.IsReleased(vk));
            EXPECT_TRUE((input.*c.query)(vk)) << c.name;
            EXPECT_FALSE((input.*c.query)(vk)) << c.name << " consumed the notch";
            EXPECT_EQ(input.GetState(vk), CInput::kUp);
        }
    }
    // Updates leave an unread notch alone; only reading or another notch changes it.
    input.Wheel(false);
    input.Update(0);
    input.Update(16);
    EXPECT_TRUE(input.IsPressed(CInput::kWheelDown));
}

TEST_F(CInputTest, NothingCountsWhileAnotherWindowIsInFront) {
    CInput input(window);
    // With the foreground assumption off, the window counts as being in the background until a
    // FocusGained event arrives.
    Platform::SetAssumeForeground(false);
    Key(13, true);
    Button(1, true);
    input.Update(0);
    EXPECT_FALSE(input.IsDown(13));
    EXPECT_FALSE(input.IsPressed(1));
    input.Wheel(true);
    EXPECT_FALSE(input.IsPressed(CInput::kWheelUp));

    Post(EventType::FocusGained);
    Pump();
    // Once the focus is back, a key and a button held while in the background count straight away,
    // with no Update in between.
    EXPECT_TRUE(input.IsDown(13));
    EXPECT_TRUE(input.IsPressed(1));
    EXPECT_TRUE(input.IsPressed(CInput::kWheelUp)) << "the notch was not consumed while in the background";

    Post(EventType::FocusLost);
    // Losing the focus drops the held key at once.
    Pump();
    EXPECT_FALSE(input.IsDown(13));
}

TEST_F(CInputTest, MouseButtonsCountOnlyInsideTheClientArea) {
    CInput input(window);
    // A press outside the client area is recorded as kPressed, but IsPressed and IsDown hide it.
    Button(1, true, 700, 20); // the window is 640 wide
    Key(13, true);
    input.Update(0);
    EXPECT_EQ(input.GetState(1), CInput::kPressed);
    EXPECT_FALSE(input.IsPressed(1));
    EXPECT_FALSE(input.IsDown(1));
    EXPECT_TRUE(input.IsDown(13)) << "keys do not care where the cursor is";

    // Moving the cursor back inside at 639,479 lets the button that is still held count from this
    // Update.
    Post(EventType::MouseMove, 0, 639, 479);
    Pump();
    input.Update(16);
    EXPECT_TRUE(input.IsDown(1));

    // Leaving the window hides the held button again.
    Post(EventType::MouseLeave);
    Pump();
    EXPECT_FALSE(input.IsDown(1));
}

TEST_F(CInputTest, ModifierSidesCombineIntoTheGenericKey) {
    // The last argument of Post is the side-specific code (160 left shift, 161 right shift) under
    // the generic 16, which stays down until both sides are up.
    Post(EventType::KeyDown, 16, 0, 0, 160);
    Post(EventType::KeyDown, 16, 0, 0, 161);
    Post(EventType::KeyUp, 16, 0, 0, 160);
    Pump();
    EXPECT_TRUE(Platform::IsKeyDown(16)) << "right shift is still held";
    EXPECT_TRUE(Platform::IsKeyDown(161));
    EXPECT_FALSE(Platform::IsKeyDown(160));
    Post(EventType::KeyUp, 16, 0, 0, 161);
    Pump();
    EXPECT_FALSE(Platform::IsKeyDown(16));
    // Codes outside 0..255 are never down at the platform level.
    EXPECT_FALSE(Platform::IsKeyDown(-1));
    EXPECT_FALSE(Platform::IsKeyDown(256));
}

TEST_F(CInputTest, OutOfRangeCodesAreNeverDown) {
    CInput input(window);
    input.Update(0);
    for (int32_t vk : {-1, 256, 100000}) {
        EXPECT_FALSE(input.IsDown(vk));
        EXPECT_FALSE(input.IsPressed(vk));
        EXPECT_FALSE(input.IsPush(vk));
        EXPECT_FALSE(input.IsReleased(vk));
        EXPECT_EQ(input.GetState(vk), CInput::kUp);
    }
}

TEST_F(CInputTest, MousePointsGoThroughTheScreenScaling) {
    CInput input(window);
    struct Case {
        float scale, offsetX, offsetY;
        CPoint client, logical;
    };
    // The logical point is (client - offset) × scale. For example, (130-80)×0.5 = 25 and 20×0.5 =
    // 10, and (5-10)×1.5 = -7.5, which becomes -7.
    const Case cases[] = {
        {1.0f, 0, 0, {30, 40}, {30, 40}},
        {2.0f, 0, 0, {50, 30}, {100, 60}},      // screen shown at half size
        {0.5f, 80, 0, {80 + 50, 20}, {25, 10}}, // doubled, with side bars of 80 pixels
        {1.5f, 0, 10, {0, 5}, {0, -7}},         // above the picture: -7.5 rounds half up to -7
    };
    for (const Case& c : cases) {
        input.SetScreenMapping(c.scale, c.offsetX, c.offsetY);
        Post(EventType::MouseMove, 0, c.client.x, c.client.y);
        Pump();
        input.Update(0);
        EXPECT_EQ(input.GetClientMousePoint(), c.client);
        EXPECT_EQ(input.GetMousePoint(), c.logical) << "scale " << c.scale;
    }

    input.SetScreenMapping(2.0f, 0, 0);
    // ApplyMouseTag takes logical coordinates and moves the client point back through the mapping:
    // 100/2 = 50, and 41/2 comes out as 20.
    input.ApplyMouseTag({{"left", "100"}, {"top", "41"}});
    EXPECT_EQ(input.GetClientMousePoint(), (CPoint{50, 20}));
    input.ApplyMouseTag({{"left", "300"}}); // both are needed
    EXPECT_EQ(input.GetClientMousePoint(), (CPoint{50, 20}));

    input.SetScreenMapping(0.0f, 0, 0); // no screen yet: the point stays put rather than dividing by 0
    input.SetMousePoint(7, 9);
    EXPECT_EQ(input.GetClientMousePoint(), (CPoint{7, 9}));
}

TEST_F(CInputTest, TheProcessInstanceIsMadeOnFirstRequest) {
    // GetInstance with a window makes the process instance, and GetInstance without one returns
    // that same instance; after DestroyInstance, the next call makes one again bound to the given
    // window.
    CInput* first = CInput::GetInstance(window);
    EXPECT_EQ(first->GetWindow(), window);
    EXPECT_EQ(CInput::GetInstance(), first);
    CInput::DestroyInstance();
    CInput* second = CInput::GetInstance(window);
    EXPECT_EQ(second->GetWindow(), window);
    CInput::DestroyInstance();
}
