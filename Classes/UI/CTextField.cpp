/*
 * The engine-drawn text field: each platform event goes through HandleMessage into the
 * CLineEditor, which keeps the text, caret, selection and composition, and every handled event
 * restarts the caret blink and repaints. Paint composes the field on a fresh CUiCanvas, presents
 * it at the field's place and tells the platform where the input method's windows go. Update only
 * flips the caret with the blink phase. A new field starts closed and ignores every event until
 * Create opens it.
 */
#include "UI/CTextField.h"

#include <algorithm>

#include "TEXT/CFont.h"
#include "UI/CUiCanvas.h"

namespace velmora {

namespace {
constexpr int32_t kLeftButton = 1, kTab = 9, kEnter = 13, kShift = 16, kCtrl = 17;
} // namespace

// The editor converts typed text into the context's character set.
CTextField::CTextField(CUiContext& ui) : CWidget(ui), m_editor(ui.charset) {}

CTextField::~CTextField() {
    // Close does nothing on a closed field, so destroying a field that was never created withdraws
    // nothing.
    Close();
}

bool CTextField::Create(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& initialText) {
    // A width or height of zero or below reports failure (true) and leaves the field untouched,
    // still closed if it was never created.
    if (width <= 0 || height <= 0) return true;
    // Only the first Create records the creation time; a later Create moves and resizes an open
    // field but keeps the Enter guard timed from the first.
    const bool first = m_closed;
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    if (first) {
        m_closed = false;
        m_created = m_ui.Now();
    }
    // An empty initialText keeps the editor's current text rather than clearing it.
    if (!initialText.empty()) m_editor.SetText(initialText);
    RestartBlink();
    m_caretShown = true;
    Paint();
    return false;
}

void CTextField::Close() {
    if (m_closed) return;
    m_closed = true;
    Withdraw();
}

bool CTextField::HandleMessage(const Platform::Event& event) {
    if (m_closed) return true;
    using T = Platform::EventType;
    switch (event.type) {
    case T::TextInput: {
        // Changed runs before the insertion, so the change callback gets the text as it was before
        // this input.
        Changed();
        size_t dropped = m_editor.InsertUtf8(event.text);
        // Committed text ends the composition, so the underlined preview goes away once the text
        // lands.
        m_editor.SetComposition(std::string());
        if (dropped && m_dropNote) m_dropNote(dropped);
        break;
    }
    case T::TextEditing:
        // No count is asked for here, so characters the set cannot hold vanish from the preview
        // without a drop note.
        m_editor.SetComposition(Utf8ToGameText(event.text, m_ui.charset, nullptr));
        break;
    case T::KeyDown: {
        // Alt combinations are returned unhandled, left to the caller.
        if (event.alt) return true;
        // While an input method composes, the keys are its own.
        if (!m_editor.GetComposition().empty()) return false;
        const bool ctrl = Platform::IsKeyDown(kCtrl), shift = Platform::IsKeyDown(kShift);
        if (event.vk == kEnter) {
            Changed();
            // An Enter held down since before the field repeats; only a fresh press ends the input.
            if (!event.repeat && m_ui.Now() - m_created > kEnterGuardMs && m_onEnter) m_onEnter();
            // Enter is reported handled even inside the guard, and skips the repaint below.
            return false;
        }
        // A copy, because the key handlers change the editor's text in place and the callback
        // wants the text from before.
        const std::string before = m_editor.GetText();
        size_t dropped = 0;
        if (m_editor.HandleClipboardKey(event.vk, ctrl, dropped)) {
            if (m_onChange) m_onChange(before);
            if (dropped && m_dropNote) m_dropNote(dropped);
            break;
        }
        // Tab is swallowed: reported handled, with no edit and no repaint.
        if (event.vk == kTab) return false;
        // A key the editor does not know stays unhandled and causes no change callback or repaint.
        if (!m_editor.HandleKey(event.vk, shift, ctrl)) return true;
        if (m_onChange) m_onChange(before);
        break;
    }
    case T::ButtonDown: {
        if (event.vk != kLeftButton) return true;
        int32_t x = event.x, y = event.y;
        if (m_ui.toLogical) m_ui.toLogical(x, y);
        if (x < m_x || y < m_y || x >= m_x + m_width || y >= m_y + m_height) return true;
        CFont* font = m_ui.Font(FontSize());
        if (!font || !m_editor.GetComposition().empty()) return false;
        // The area matches what Paint uses and x is made field-local, so the click lands on the
        // drawn character.
        m_editor.PlaceCaret(*font, CRect{0, 0, m_width, m_height}, x - m_x, Platform::IsKeyDown(kShift));
        break;
    }
    default:
        return true;
    }
    // Any of the callbacks above may have closed the field; a closed field is not repainted.
    if (m_closed) return false; // a callback closed it
    RestartBlink();
    m_caretShown = true;
    Paint();
    return false;
}

void CTextField::Update(uint32_t now) {
    if (m_closed) return;
    const bool on = IsCaretPhaseOn(now);
    if (on == m_caretShown) return;
    m_caretShown = on;
    Paint();
}

void CTextField::Paint() {
    CUiCanvas canvas;
    canvas.Reset(m_width, m_height, 0xFFFFFF);
    // Without a font the field shows as a plain white box.
    if (CFont* font = m_ui.Font(FontSize()))
        m_editor.Paint(canvas, *font, CRect{0, 0, m_width, m_height}, CLineEditor::CStyle(), m_caretShown);
    Present(canvas, m_x, m_y);
    // The input method's own windows (candidates) go beside the field.
    int32_t left = m_x, top = m_y, right = m_x + m_width, bottom = m_y + m_height;
    if (m_ui.toClient) {
        m_ui.toClient(left, top);
        m_ui.toClient(right, bottom);
    }
    Platform::SetTextInputRect(left, top, right - left, bottom - top);
}

} // namespace velmora
