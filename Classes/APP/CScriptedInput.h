// Scripted input for runs without a person (-input FILE). One event per line:
//
//   FRAME click X Y [left|right|middle]   move there, press and release the button
//   FRAME down X Y [button]               move there and press
//   FRAME up X Y [button]                 move there and release
//   FRAME move X Y
//   FRAME key NAME|CODE                   press and release
//   FRAME keydown NAME|CODE
//   FRAME keyup NAME|CODE
//   FRAME wheel up|down                   one notch
//   FRAME pad BUTTON                      a controller button pressed and released
//   FRAME paddown BUTTON
//   FRAME padup BUTTON
//   FRAME text STRING                     STRING (UTF-8, the rest of the line) typed as text input
//   FRAME compose STRING CURSOR [LENGTH]  an input-method composition update: STRING with the cursor
//                                         at character CURSOR and LENGTH characters selected
//
// A STRING in double quotes keeps its spaces ("" is empty: a composition that ended); text cannot
// hold a `#`, which starts a comment.
//
// FRAME counts from 0 (the first frame the loop runs). Coordinates are logical screen pixels. `#`
// starts a comment. Words are case-insensitive; a key is a name (enter, esc, space, a, f5, shift, ...)
// or a virtual-key code 0-255. A controller BUTTON is a, b, x, y, back, start, leftstick, rightstick,
// leftshoulder, rightshoulder, lefttrigger, righttrigger, dpup, dpdown, dpleft, dpright, or a
// direction of the left stick: stickup, stickdown, stickleft, stickright. A malformed line is reported with
// its line number and skipped.
//
// The events of a frame are posted to the platform layer before that frame's messages are read, so
// they reach the window and CInput the same way a person's would. A press and release in one frame
// is still seen as a press in that frame and a release in the next.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PLATFORM/PlatformWindow.h"

namespace velmora {

class CInput;

class CScriptedInput {
public:
    enum class Kind : uint8_t { Move, ButtonDown, ButtonUp, KeyDown, KeyUp, Wheel, Text, Compose };
    struct Action {
        uint64_t frame = 0;
        Kind kind = Kind::Move;
        int32_t vk = 0;       // key or button
        int32_t x = 0, y = 0; // logical point for Move
        bool wheelUp = false;
        std::string text;                      // Text, Compose (UTF-8)
        int32_t editStart = 0, editLength = 0; // Compose
        int32_t line = 0;
    };
    using Logger = std::function<void(const std::string& message)>;

    // Reads and parses a file. True when it cannot be read (reported through `log`).
    [[nodiscard]] bool Load(const std::string& path, const Logger& log);
    // Parses text; `name` is used in messages ("name(line): ..."). Replaces earlier actions.
    void Parse(const std::string& text, const std::string& name, const Logger& log);

    const std::vector<Action>& GetActions() const { return m_actions; }
    // Posts every action up to and including `frame` not posted yet, mapping logical points to the
    // window's client pixels through `input`'s screen mapping.
    void Inject(uint64_t frame, Platform::WindowId window, const CInput& input);
    bool IsFinished() const { return m_next >= m_actions.size(); }

    // A key name or code 0-255; -1 when unknown.
    static int32_t KeyCodeFromName(const std::string& name);
    // The pad key of a controller button name; -1 when unknown.
    static int32_t PadKeyFromName(const std::string& name);

private:
    std::vector<Action> m_actions; // in frame order, file order within a frame
    size_t m_next = 0;
};

} // namespace velmora
