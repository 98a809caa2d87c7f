// Controllers through SDL's game-controller API, driven by an SDL virtual joystick: plugging in,
// buttons and the stick as pad keys, pulling out with a button held, and switching them off.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformWindow.h"

using namespace velmora;

namespace {

// Fixture that runs the platform layer headless with one window and controllers switched on; each
// test plugs in its own SDL virtual controller, and TearDown unplugs it.
class Gamepad : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::SetHeadless(true);
        std::string error;
        // InitVideo and StartGamepads are asserted false with `error` printed, so false means
        // success here.
        ASSERT_FALSE(Platform::InitVideo(false, &error)) << error;
        window = Platform::OpenWindow("pad", 0, 0, 320, 240, 0, &error);
        ASSERT_NE(window, 0u) << error;
        Platform::ResetInputState();
        Platform::SetGamepadEnabled(true);
        // SDL holds controller input back while none of its windows has the keyboard focus, and
        // a window of the dummy driver never gets it.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_FALSE(Platform::StartGamepads(&error)) << error;
    }
    void TearDown() override {
        // The joystick handle is closed before its virtual device is detached, and gamepads are
        // switched back on because one test turns them off.
        if (joystick) SDL_JoystickClose(joystick);
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        Platform::StopGamepads();
        Platform::SetGamepadEnabled(true);
        Platform::CloseWindow(window);
        Platform::ResetInputState();
    }

    // Plugs in a virtual controller with every button and axis.
    void Plug() {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // Masks with every bit below the button and axis counts set declare all of them present on
        // the virtual device.
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.name = "test pad";
        index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(index);
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
        // The attach is only seen once events are pumped, so the controller count is checked after
        // Pump.
        Pump();
        ASSERT_EQ(Platform::GetGamepadCount(), 1);
    }
    // Every key event the platform layer hands out now, as vk (down) or -vk (up).
    std::vector<int32_t> Pump() {
        std::vector<int32_t> keys;
        Platform::Event e;
        // Drains the whole queue; a release is encoded as a negative code, which needs pad key
        // codes to be positive.
        while (Platform::PollEvent(e))
            if (e.type == Platform::EventType::KeyDown || e.type == Platform::EventType::KeyUp)
                keys.push_back(e.type == Platform::EventType::KeyDown ? e.vk : -e.vk);
        return keys;
    }
    std::vector<int32_t> Button(SDL_GameControllerButton b, bool down) {
        // Each helper changes one virtual input and returns only the key events that change
        // caused, since Pump empties the queue every time.
        SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0);
        return Pump();
    }
    std::vector<int32_t> Axis(SDL_GameControllerAxis a, int value) {
        SDL_JoystickSetVirtualAxis(joystick, a, static_cast<Sint16>(value));
        return Pump();
    }

    Platform::WindowId window = 0;
    int index = -1;
    SDL_Joystick* joystick = nullptr;
};

using Keys = std::vector<int32_t>;

} // namespace

TEST_F(Gamepad, ButtonsBecomePadKeys) {
    Plug();
    const struct {
        SDL_GameControllerButton button;
        int32_t vk;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_A, Platform::kPadA},
        {SDL_CONTROLLER_BUTTON_B, Platform::kPadB},
        {SDL_CONTROLLER_BUTTON_Y, Platform::kPadY},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, Platform::kPadLeftShoulder},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, Platform::kPadDpadLeft},
    };
    // A press must yield exactly one down event and set the key state, and the release exactly one
    // up event that clears it.
    for (const auto& c : cases) {
        EXPECT_EQ(Button(c.button, true), Keys{c.vk}) << c.vk;
        EXPECT_TRUE(Platform::IsKeyDown(c.vk)) << c.vk;
        EXPECT_EQ(Button(c.button, false), Keys{-c.vk}) << c.vk;
        EXPECT_FALSE(Platform::IsKeyDown(c.vk)) << c.vk;
    }
}

TEST_F(Gamepad, TheStickHasADeadZoneAndDoesNotChatter) {
    Plug();
    // 12000 stays under the press threshold, 20000 crosses it, and going back to 12000 keeps it
    // pressed; only 0 releases, so the press and release points differ and a stick resting near
    // one of them does not toggle.
    EXPECT_EQ(Axis(SDL_CONTROLLER_AXIS_LEFTY, 12000), Keys{}) << "inside the dead zone";
    EXPECT_EQ(Axis(SDL_CONTROLLER_AXIS_LEFTY, 20000), Keys{Platform::kPadStickDown});
    EXPECT_EQ(Axis(SDL_CONTROLLER_AXIS_LEFTY, 12000), Keys{}) << "held until well back";
    EXPECT_EQ(Axis(SDL_CONTROLLER_AXIS_LEFTY, 20000), Keys{}) << "no second press";
    EXPECT_EQ(Axis(SDL_CONTROLLER_AXIS_LEFTY, 0), Keys{-Platform::kPadStickDown});
    // A flick across releases one side and presses the other.
    EXPECT_EQ(Axis(SDL_CONTROLLER_AXIS_LEFTX, -30000), Keys{Platform::kPadStickLeft});
    // Going from -30000 to 30000 in one step yields two events whose order is not fixed, so they
    // are counted rather than compared as a list.
    const Keys flick = Axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    EXPECT_EQ(flick.size(), 2u);
    EXPECT_TRUE(std::count(flick.begin(), flick.end(), -Platform::kPadStickLeft) == 1 &&
                std::count(flick.begin(), flick.end(), Platform::kPadStickRight) == 1);
    EXPECT_FALSE(Platform::IsKeyDown(Platform::kPadStickLeft));
    EXPECT_TRUE(Platform::IsKeyDown(Platform::kPadStickRight));
}

TEST_F(Gamepad, PullingOutReleasesWhatWasHeldAndPluggingInAgainWorks) {
    Plug();
    Button(SDL_CONTROLLER_BUTTON_A, true);
    // -30000 on the Y axis holds the stick up, the second held input to be released on removal.
    Axis(SDL_CONTROLLER_AXIS_LEFTY, -30000);
    ASSERT_TRUE(Platform::IsKeyDown(Platform::kPadA));
    // The handle is cleared and index set to -1 so TearDown does not close or detach the device a
    // second time.
    SDL_JoystickClose(joystick);
    joystick = nullptr;
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    index = -1;
    Pump();
    EXPECT_EQ(Platform::GetGamepadCount(), 0);
    EXPECT_FALSE(Platform::IsKeyDown(Platform::kPadA)) << "a button held while pulled out stays down";
    EXPECT_FALSE(Platform::IsKeyDown(Platform::kPadStickUp));
    // A controller plugged in again after the removal is counted as one and reports its buttons
    // again.
    Plug();
    EXPECT_EQ(Button(SDL_CONTROLLER_BUTTON_X, true), Keys{Platform::kPadX});
}

TEST_F(Gamepad, SwitchedOffNothingArrivesNotEvenPostedPadKeys) {
    // Switching off shuts the SDL game-controller subsystem down; StartGamepads then reports no
    // error but leaves it off.
    Platform::SetGamepadEnabled(false);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u) << "the subsystem is not left running";
    EXPECT_FALSE(Platform::StartGamepads());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
    // Pad key down and up events posted by hand are queued ahead of an ordinary key 13, so a Pump
    // that returns only 13 shows the pad events were dropped, not merely late.
    for (Platform::EventType type : {Platform::EventType::KeyDown, Platform::EventType::KeyUp}) {
        Platform::Event e;
        e.type = type;
        e.window = window;
        e.vk = Platform::kPadA;
        Platform::PostEvent(e);
    }
    Platform::Event key;
    key.type = Platform::EventType::KeyDown;
    key.window = window;
    key.vk = 13;
    Platform::PostEvent(key);
    EXPECT_EQ(Pump(), Keys{13}) << "the keyboard goes on";
    // The dropped pad press leaves no sampled key state behind.
    EXPECT_FALSE(Platform::SampleKey(Platform::kPadA));
}
