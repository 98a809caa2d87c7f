// A one-line text field over the game screen (the `ime` tag with type "field").
//
// Convention: functions returning bool return true on failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace velmora {

class ITextField {
public:
    using ChangeCallback = std::function<void(const std::string& text)>;
    using EnterCallback = std::function<void()>;

    virtual ~ITextField() = default;
    // Places the field at (x, y) with that size in game-screen pixels; a non-empty initialText
    // becomes its text. Creating it again moves it.
    [[nodiscard]] virtual bool Create(int32_t x, int32_t y, int32_t width, int32_t height,
                                      const std::string& initialText) = 0;
    virtual int32_t GetX() const = 0;
    virtual int32_t GetY() const = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    // The text in the game's character set (at most 1024 bytes).
    virtual std::string GetText() const = 0;
    virtual void SetOnChange(ChangeCallback callback) = 0;
    virtual void SetOnEnter(EnterCallback callback) = 0;
};

} // namespace velmora
