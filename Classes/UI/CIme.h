// The input-method form: what the player types is drawn as ordinary text in the current message
// layer — the committed text, then the composition underlined (its selected clause also bold), then
// "_" as the caret. Every change reports the committed text; Enter reports it once more and ends.
//
// The input method reaches the engine as text input (committed text, UTF-8) and text-editing
// events (the composition with its cursor and selected clause). There is no candidate list: the
// platform does not hand one out, so the composition string stands for it (an input method that
// shows candidates draws its own window beside the text-input rectangle).
#pragma once

#include <memory>
#include <string>

#include "PLATFORM/PlatformWindow.h"
#include "UI/IIme.h"

namespace velmora {

class CIme : public IIme {
public:
    // At most this many bytes are typed.
    static constexpr size_t kMaxBytes = 1024;

    explicit CIme(int32_t charsetKind) : m_kind(charsetKind) {}
    ~CIme() override;

    void Open(std::shared_ptr<CTextRenderer> target, int32_t, int32_t,
              const std::string& initialText) override;
    std::string GetText() const override { return m_text; }
    void SetOnChange(ChangeCallback callback) override { m_onChange = std::move(callback); }
    void SetOnEnter(EnterCallback callback) override { m_onEnter = std::move(callback); }

    // True when the event was left unhandled (always when not open or finished).
    bool HandleMessage(const Platform::Event& event);
    void Render();
    void Close();

    bool IsOpen() const { return m_open; }
    bool IsFinished() const { return m_finished; }
    const std::string& GetComposition() const { return m_composition; }
    // Characters dropped so far (outside the game's character set, or past kMaxBytes).
    size_t GetDroppedCount() const { return m_dropped; }

private:
    // Typed UTF-8, and text in the game's set; both stop at kMaxBytes.
    void Append(const std::string& utf8);
    void AppendText(const std::string& text);

    int32_t m_kind;
    std::weak_ptr<CTextRenderer> m_target;
    std::string m_text;
    std::string m_composition;
    int32_t m_cursor = 0, m_clauseLength = 0; // characters of the composition
    ChangeCallback m_onChange;
    EnterCallback m_onEnter;
    bool m_open = false;
    bool m_finished = false;
    size_t m_dropped = 0;
};

} // namespace velmora
