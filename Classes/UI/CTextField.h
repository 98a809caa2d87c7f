// The text field drawn by the engine: white, with black text in the widgets' face at the field's
// height, a blinking caret, the selection, and an input method's composition at the caret.
//
// Keys: the editing keys of CLineEditor; Ctrl+V pastes, Ctrl+C copies, Ctrl+X cuts (the system
// clipboard, UTF-8); typed text arrives as text input in UTF-8 and is converted to the game's
// character set. Every key first reports the text as it was before that key (the change callback).
// Enter ends the input (the enter callback), except within the first second after Create, so that
// the Enter that led to the field does not also close it. Alt+F4 never reaches the field.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "PLATFORM/PlatformWindow.h"
#include "UI/CLineEditor.h"
#include "UI/CWidget.h"
#include "UI/ITextField.h"

namespace velmora {

class CTextField : public ITextField, public CWidget {
public:
    static constexpr uint32_t kEnterGuardMs = 1000;
    // Told how many characters of typed or pasted text were dropped (not in the game's character set,
    // or past the field's limit).
    using DropNote = std::function<void(size_t count)>;

    explicit CTextField(CUiContext& ui);
    ~CTextField() override;

    [[nodiscard]] bool Create(int32_t x, int32_t y, int32_t width, int32_t height,
                              const std::string& initialText) override;
    int32_t GetX() const override { return m_x; }
    int32_t GetY() const override { return m_y; }
    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    std::string GetText() const override { return m_editor.GetText(); }
    void SetOnChange(ChangeCallback callback) override { m_onChange = std::move(callback); }
    void SetOnEnter(EnterCallback callback) override { m_onEnter = std::move(callback); }
    void SetDropNote(DropNote note) { m_dropNote = std::move(note); }

    // The field's window procedure: true when the event was left unhandled.
    bool HandleMessage(const Platform::Event& event);
    // Once a frame: the caret blinks.
    void Update(uint32_t now);
    void Close();
    bool IsClosed() const { return m_closed; }
    const CLineEditor& Editor() const { return m_editor; }

private:
    void Paint();
    // The text is as tall as the field, up to what glyph sources draw.
    int32_t FontSize() const { return m_height < 255 ? m_height : 255; }
    void Changed() {
        if (m_onChange) m_onChange(m_editor.GetText());
    }

    int32_t m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    ChangeCallback m_onChange;
    EnterCallback m_onEnter;
    DropNote m_dropNote;
    uint32_t m_created = 0;
    bool m_closed = true;
    bool m_caretShown = true;
    CLineEditor m_editor;
};

} // namespace velmora
