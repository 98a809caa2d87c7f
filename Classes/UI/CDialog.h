// The dialog drawn by the engine: a modal box over the game with a caption, a message (or a
// one-line input) and OK, or OK and Cancel.
//
// Sizes follow the text metrics of a fixed-pitch 20-pixel face (10 pixels a column): the client
// area is columns × 10 + 20 wide (at least 22 columns; an input dialog is always 22) and lines × 20
// + 60 high, clamped to the game screen; the box centres its client area on the screen. Controls,
// in client pixels: the message or input edit at (10, 10, width − 20, height − 60), buttons of 100 × 30
// at y = height − 40.
//
// Keys: Tab (Shift+Tab back) moves the focus edit → OK → Cancel → edit, and so do the arrows
// between the buttons (the pointer moving over a button focuses it too); Enter finishes with OK, but
// not within 500 ms of showing (a key held from the game must not answer the question); Escape
// finishes with Cancel, also without a Cancel button; Space presses the focused button. A click on
// a button presses it. The dialog has no close box. A message larger than the screen allows scrolls
// with the arrow, page and Home/End keys while it has the focus, and with the wheel. A controller's
// A presses the focused button (OK from the edit, with Enter's half-second guard), B is Escape and
// its d-pad and stick are the arrows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GRAPHICS/IDisplayObject.h"
#include "PLATFORM/PlatformWindow.h"
#include "UI/CLineEditor.h"
#include "UI/CWidget.h"

namespace velmora {

class CDialog : public CWidget {
public:
    enum Control : int32_t { CONTROL_EDIT = 100, CONTROL_OK = 101, CONTROL_CANCEL = 102 };
    static constexpr uint32_t kEnterGuardMs = 500;
    static constexpr int32_t kMinColumns = 22;
    // The caption bar and the frame around the client area.
    static constexpr int32_t kCaptionHeight = 22;
    static constexpr int32_t kBorder = 1;
    using Callback = std::function<void(bool ok, const std::string& text)>;

    // Where everything goes, in client pixels (client rectangle in game-screen pixels).
    struct CLayout {
        CRect client;
        CRect edit, ok, cancel;                // cancel is empty without Cancel
        bool hScroll = false, vScroll = false; // the message is larger than its edit
        std::vector<std::string> lines;        // the message's lines
    };
    // `screenWidth` × `screenHeight` is the game screen; `kind` the game's character set.
    static CLayout Measure(const std::string& message, bool withCancel, bool withInput, int32_t screenWidth,
                           int32_t screenHeight, int32_t kind);
    // Display columns of a line: a single-byte or half-width character 1, any other 2.
    static int32_t Columns(const std::string& line, int32_t kind);

    explicit CDialog(CUiContext& ui);
    ~CDialog() override;

    // Shows the dialog over the game screen. True on failure (nothing is shown).
    [[nodiscard]] bool Show(int32_t screenWidth, int32_t screenHeight, const std::string& title,
                            const std::string& message, bool withCancel, bool withInput, Callback callback);
    // The controls' window procedure; the dialog is modal, so it keeps every key, text and mouse
    // event (true when the event was left unhandled).
    bool HandleControlMessage(const Platform::Event& event);
    // Once a frame: the caret blinks.
    void Update(uint32_t now);
    bool IsOpen() const { return m_open; }
    bool IsInputDialog() const { return m_withInput; }
    int32_t GetFocus() const { return m_focus; }
    // What the focused control says: "OK", "Cancel", or the edit's text (the message of a message
    // box); empty while closed.
    std::string GetFocusedText() const;
    const CLayout& GetLayout() const { return m_layout; }
    const CLineEditor& Editor() const { return m_editor; }

private:
    void Finish(bool ok);
    void MoveFocus(bool backwards);
    // An arrow on a button steps to the neighbouring button (an input box: from the edit down to
    // OK and back up); false when the arrow is the edit's own (caret, scrolling).
    bool StepButtonFocus(int32_t arrow);
    int32_t ControlAt(int32_t x, int32_t y) const;
    void Paint();
    // The input edit's text area on the canvas.
    CRect EditInner() const {
        return CRect{kBorder + m_layout.edit.x + 1, kBorder + kCaptionHeight + m_layout.edit.y + 1,
                     m_layout.edit.width - 2, m_layout.edit.height - 2};
    }
    // Scrolls a message larger than its edit by (dx, dy) pixels, kept within the text.
    void ScrollMessage(int32_t dx, int32_t dy);
    void PaintButton(CUiCanvas& canvas, const CRect& r, const char* label, int32_t control);

    CLayout m_layout;
    std::string m_title;
    bool m_withCancel = false, m_withInput = false;
    CLineEditor m_editor;
    int32_t m_focus = CONTROL_OK;
    int32_t m_pressed = 0; // the button under a held mouse button
    uint32_t m_shown = 0;
    Callback m_callback;
    bool m_open = false;
    bool m_caretShown = true;
    int32_t m_scrollX = 0, m_scrollY = 0; // of a message larger than its edit, in pixels
};

} // namespace velmora
