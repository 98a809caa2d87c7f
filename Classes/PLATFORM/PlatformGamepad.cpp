// Game controllers through SDL's game-controller API: buttons, the d-pad, the left stick and the
// triggers as pad keys (PlatformWindow.h), with hot-plugging.
#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformInternal.h"
#include "PLATFORM/PlatformWindow.h"

#include <SDL.h>

#include <map>

namespace velmora {
namespace Platform {

namespace {

// Past half of the travel a direction is down; below a quarter it is up again.
constexpr int kPressAxis = 16384;
constexpr int kReleaseAxis = 8192;

struct Pad {
    SDL_GameController* controller = nullptr;
    // Per axis: the pad key held for it (0 none).
    int32_t axisKey[SDL_CONTROLLER_AXIS_MAX] = {};
    bool held[256] = {};
};

bool g_enabled = true;
bool g_started = false;
std::map<SDL_JoystickID, Pad> g_pads;

int32_t PadKeyFromButton(Uint8 button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
        return kPadA;
    case SDL_CONTROLLER_BUTTON_B:
        return kPadB;
    case SDL_CONTROLLER_BUTTON_X:
        return kPadX;
    case SDL_CONTROLLER_BUTTON_Y:
        return kPadY;
    case SDL_CONTROLLER_BUTTON_BACK:
        return kPadBack;
    case SDL_CONTROLLER_BUTTON_START:
        return kPadStart;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK:
        return kPadLeftStick;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
        return kPadRightStick;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        return kPadLeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        return kPadRightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return kPadDpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return kPadDpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return kPadDpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return kPadDpadRight;
    default:
        return 0;
    }
}

// The pad key an axis position holds, given the key it held before (the release threshold keeps
// it held a little longer than the press threshold would).
int32_t AxisKey(Uint8 axis, int value, int32_t before) {
    int32_t negative = 0, positive = 0;
    switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        negative = kPadStickLeft;
        positive = kPadStickRight;
        break;
    case SDL_CONTROLLER_AXIS_LEFTY: // SDL's y grows downwards
        negative = kPadStickUp;
        positive = kPadStickDown;
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        positive = kPadLeftTrigger;
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        positive = kPadRightTrigger;
        break;
    default:
        return 0;
    }
    if (before == positive && before && value >= kReleaseAxis) return positive;
    if (before == negative && before && value <= -kReleaseAxis) return negative;
    if (positive && value >= kPressAxis) return positive;
    if (negative && value <= -kPressAxis) return negative;
    return 0;
}

WindowId TargetWindow() {
    return GetInputWindow();
}

void PostKey(int32_t vk, bool down) {
    Event e;
    e.type = down ? EventType::KeyDown : EventType::KeyUp;
    e.window = TargetWindow();
    e.vk = vk;
    PostEvent(e);
}

void Open(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) return;
    SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    if (g_pads.count(id)) {
        SDL_GameControllerClose(controller); // opened twice: keep one reference
        return;
    }
    g_pads[id].controller = controller;
}

void Close(SDL_JoystickID id) {
    auto it = g_pads.find(id);
    if (it == g_pads.end()) return;
    // A controller pulled out while a button was held must not leave the key down.
    for (int32_t vk = 0; vk < 256; ++vk)
        if (it->second.held[vk]) PostKey(vk, false);
    SDL_GameControllerClose(it->second.controller);
    g_pads.erase(it);
}

} // namespace

bool IsPadKey(int32_t vk) {
    return vk >= kPadA && vk <= kPadStickLeft;
}

void SetGamepadEnabled(bool enabled) {
    g_enabled = enabled;
    if (!enabled) StopGamepads();
}

bool IsGamepadEnabled() {
    return g_enabled;
}

bool StartGamepads(std::string* error) {
    if (!g_enabled || g_started) return false;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        if (error) *error = std::string("game controllers: ") + SDL_GetError();
        return true;
    }
    g_started = true;
    // Controllers present now arrive as "device added" events as well; Open keeps one of each.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        Open(i);
    return false;
}

void StopGamepads() {
    if (!g_started) return;
    while (!g_pads.empty())
        Close(g_pads.begin()->first);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g_started = false;
}

int32_t GetGamepadCount() {
    return static_cast<int32_t>(g_pads.size());
}

bool HasOpenGamepads() {
    return !g_pads.empty();
}

bool TranslatePadEvent(const SDL_Event& s, Event& e) {
    if (!g_started) return false;
    switch (s.type) {
    case SDL_CONTROLLERDEVICEADDED:
        Open(s.cdevice.which);
        return false;
    case SDL_CONTROLLERDEVICEREMOVED:
        Close(s.cdevice.which);
        return false;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        auto it = g_pads.find(s.cbutton.which);
        const int32_t vk = PadKeyFromButton(s.cbutton.button);
        if (it == g_pads.end() || !vk) return false;
        const bool down = s.type == SDL_CONTROLLERBUTTONDOWN;
        it->second.held[vk] = down;
        e.type = down ? EventType::KeyDown : EventType::KeyUp;
        e.window = TargetWindow();
        e.vk = vk;
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        auto it = g_pads.find(s.caxis.which);
        if (it == g_pads.end() || s.caxis.axis >= SDL_CONTROLLER_AXIS_MAX) return false;
        Pad& pad = it->second;
        int32_t& key = pad.axisKey[s.caxis.axis];
        const int32_t now = AxisKey(s.caxis.axis, s.caxis.value, key);
        if (now == key) return false;
        // A flick from one side to the other releases the old direction first.
        if (key) {
            pad.held[key] = false;
            PostKey(key, false);
        }
        key = now;
        if (!now) return false;
        pad.held[now] = true;
        e.type = EventType::KeyDown;
        e.window = TargetWindow();
        e.vk = now;
        return true;
    }
    default:
        return false;
    }
}

} // namespace Platform
} // namespace velmora
