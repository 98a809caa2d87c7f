// Text typed through the input method and drawn by the engine in a message layer (the `ime` tag
// without type "field").
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace velmora {

class CTextRenderer;

class IIme {
public:
    using ChangeCallback = std::function<void(const std::string& text)>;
    using EnterCallback = std::function<void()>;

    virtual ~IIme() = default;
    // Starts typing into `target` (shared: the message layer may go while typing goes on), with
    // `initialText` (game's character set) already typed. The two integers are not used.
    virtual void Open(std::shared_ptr<CTextRenderer> target, int32_t, int32_t,
                      const std::string& initialText) = 0;
    virtual std::string GetText() const = 0;
    virtual void SetOnChange(ChangeCallback callback) = 0;
    virtual void SetOnEnter(EnterCallback callback) = 0;
};

} // namespace velmora
