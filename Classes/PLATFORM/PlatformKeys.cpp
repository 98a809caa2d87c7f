// SDL keys and buttons to the Windows virtual-key codes that scripts and `keyconfig` use.
#include "PLATFORM/PlatformInternal.h"

#include <SDL.h>

namespace velmora {
namespace Platform {

namespace {

// The codes returned for either side of a modifier; `side` carries the left or right code.
constexpr int32_t kShift = 16, kControl = 17, kAlt = 18;

// Key positions without a layout meaning, by SDL scancode. The modifiers are kept apart: they
// carry their left or right key as well.
const struct {
    // Searched linearly, first match wins. Several scancodes share one code: both Enter keys and
    // RETURN2 give 13, BACKSLASH and INTERNATIONAL3 give 220.
    SDL_Scancode scancode;
    int32_t vk;
} kScancodeKeys[] = {
    {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_CLEAR, 12},
    {SDL_SCANCODE_RETURN2, 13},
    {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_ESCAPE, 27},
    {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_SELECT, 41},
    {SDL_SCANCODE_EXECUTE, 43},
    {SDL_SCANCODE_PRINTSCREEN, 44},
    {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_HELP, 47},
    {SDL_SCANCODE_LGUI, 91},
    {SDL_SCANCODE_RGUI, 92},
    {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_SLEEP, 95},
    {SDL_SCANCODE_KP_0, 96},
    {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_SEMICOLON, 186},
    {SDL_SCANCODE_EQUALS, 187},
    {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_MINUS, 189},
    {SDL_SCANCODE_PERIOD, 190},
    {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_GRAVE, 192},
    {SDL_SCANCODE_LEFTBRACKET, 219},
    {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_INTERNATIONAL3, 220},
    {SDL_SCANCODE_RIGHTBRACKET, 221},
    {SDL_SCANCODE_APOSTROPHE, 222},
    {SDL_SCANCODE_INTERNATIONAL1, 226},
    {SDL_SCANCODE_NONUSBACKSLASH, 226},
};

} // namespace

// Letters and digits follow the keyboard layout (Windows gives VK 'A' to the key that types 'a');
// everything else is a key position.
int32_t VirtualKeyFromSdl(const SDL_Keysym& key, int32_t& side) {
    // Reset first, so every key other than the six modifiers leaves `side` at 0.
    side = 0;
    SDL_Keycode k = key.sym;
    // Letters and digits use the keycode, the layout's meaning. SDLK_c gives 'A' + 2 = 'C', on
    // whichever physical key types 'c'. Keypad digits have their own keycodes, so they fall
    // through to the scancode checks.
    if (k >= SDLK_a && k <= SDLK_z) return 'A' + static_cast<int32_t>(k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return '0' + static_cast<int32_t>(k - SDLK_0);
    SDL_Scancode s = key.scancode;
    // F1..F12 give 112..123 and F13..F24 give 124..135. They are two ranges because the two runs
    // are not adjacent in SDL's scancode numbering.
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return 112 + (s - SDL_SCANCODE_F1);
    if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24) return 124 + (s - SDL_SCANCODE_F13);
    // KP_1..KP_9 give 97..105, so KP_5 gives 101. KP_0 is not in this run and comes from the
    // table.
    if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return 97 + (s - SDL_SCANCODE_KP_1);
    switch (s) {
    case SDL_SCANCODE_LSHIFT:
        side = 160;
        return kShift;
    case SDL_SCANCODE_RSHIFT:
        side = 161;
        return kShift;
    case SDL_SCANCODE_LCTRL:
        side = 162;
        return kControl;
    case SDL_SCANCODE_RCTRL:
        side = 163;
        return kControl;
    case SDL_SCANCODE_LALT:
        side = 164;
        return kAlt;
    case SDL_SCANCODE_RALT:
        side = 165;
        return kAlt;
    default:
        break;
    }
    // 0 when the scancode is in no range, not a modifier, and not in the table.
    for (const auto& k : kScancodeKeys)
        if (k.scancode == s) return k.vk;
    return 0;
}

int32_t VirtualKeyFromButton(int button) {
    // Buttons beyond X2 map to 0, which callers take as no key.
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_MIDDLE:
        return 4;
    case SDL_BUTTON_X1:
        return 5;
    case SDL_BUTTON_X2:
        return 6;
    default:
        return 0;
    }
}

} // namespace Platform
} // namespace velmora
