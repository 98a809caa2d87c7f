// A window on SDL's dummy driver for tests that need the platform layer's real event and input
// path, without a display.
#pragma once

#include <gtest/gtest.h>

#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformWindow.h"

namespace velmora {
namespace test {

class HeadlessPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::SetHeadless(true);
        std::string error;
        ASSERT_FALSE(Platform::InitVideo(false, &error)) << error;
        ASSERT_EQ(Platform::GetVideoDriverName(), "dummy");
        window = Platform::OpenWindow("test", 0, 0, 640, 480, 0, &error);
        ASSERT_NE(window, 0u) << error;
        Pump();
        Platform::ResetInputState();
        Platform::SetAssumeForeground(true);
    }
    void TearDown() override {
        Platform::CloseWindow(window);
        Platform::ResetInputState();
        Platform::SetAssumeForeground(false);
    }

    void Post(Platform::EventType type, int32_t vk = 0, int32_t x = 0, int32_t y = 0, int32_t side = 0) {
        Platform::Event e;
        e.type = type;
        e.window = window;
        e.vk = vk;
        e.x = x;
        e.y = y;
        e.sideVk = side;
        Platform::PostEvent(e);
    }
    // Reads every waiting event, as the message loop does before a frame.
    void Pump() {
        Platform::Event e;
        while (Platform::PollEvent(e)) {
        }
    }
    void Key(int32_t vk, bool down) {
        Post(down ? Platform::EventType::KeyDown : Platform::EventType::KeyUp, vk);
        Pump();
    }
    void Button(int32_t vk, bool down, int32_t x = 10, int32_t y = 10) {
        Post(down ? Platform::EventType::ButtonDown : Platform::EventType::ButtonUp, vk, x, y);
        Pump();
    }

    Platform::WindowId window = 0;
};

} // namespace test
} // namespace velmora
