/*
 * Runs a modal message or input box drawn over the game screen. Show measures the message into a
 * CLayout whose rectangles are relative to the client area, sets the focus and paints.
 * HandleControlMessage turns keys, controller buttons, text input and pointer events into focus
 * moves, scrolling, editing or Finish, then repaints. Update blinks the caret, and Finish
 * withdraws the box and calls the callback with the OK flag and the edit text. Show returns true
 * when it does not open the box, and HandleControlMessage returns true for an event it leaves to
 * the window.
 */
#include "UI/CDialog.h"

#include <algorithm>

#include "PLATFORM/CharsetKind.h"
#include "TEXT/CFont.h"
#include "UI/CUiCanvas.h"

namespace velmora {

namespace {
constexpr int32_t kTab = 9, kEnter = 13, kShift = 16, kCtrl = 17, kEscape = 27, kSpace = 32, kLeftButton = 1;
constexpr int32_t kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
constexpr int32_t kFontSize = 20, kTitleSize = 16, kColumnWidth = 10, kLineHeight = 20;
constexpr int32_t kButtonWidth = 100, kButtonHeight = 30;
constexpr uint32_t kFace = 0xF0F0F0, kFrame = 0x3C6EB4, kTitleText = 0xFFFFFF, kText = 0x000000;
constexpr uint32_t kEditFrame = 0x7A7A7A, kButtonFace = 0xE1E1E1, kButtonFrame = 0xADADAD;
constexpr uint32_t kButtonPressed = 0xCCE4F7, kFocus = 0x0078D7;

bool Contains(const CRect& r, int32_t x, int32_t y) {
    // Half-open: a point on the right or bottom edge is outside.
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// The controller's d-pad and stick are the arrow keys here; 0 for any other key.
int32_t ArrowOfPadKey(int32_t vk) {
    switch (vk) {
    case Platform::kPadDpadUp:
    case Platform::kPadStickUp:
        return kUp;
    case Platform::kPadDpadDown:
    case Platform::kPadStickDown:
        return kDown;
    case Platform::kPadDpadLeft:
    case Platform::kPadStickLeft:
        return kLeft;
    case Platform::kPadDpadRight:
    case Platform::kPadStickRight:
        return kRight;
    default:
        return 0;
    }
}
} // namespace

int32_t CDialog::Columns(const std::string& line, int32_t kind) {
    // Outside UTF-8, every byte is one column.
    if (kind != CHARSET_UTF8)
        return static_cast<int32_t>(line.size()); // a double-byte character is two columns wide
    int32_t columns = 0;
    const char* end = line.data() + line.size();
    for (const char* p = line.data(); p < end;) {
        size_t n = CharLength(kind, p, end);
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        // U+FF61-U+FF9F (half-width katakana) is EF BD A1 - EF BE 9F.
        const bool halfWidth = n == 1 || (n == 3 && u[0] == 0xEF &&
                                          ((u[1] == 0xBD && u[2] >= 0xA1) || (u[1] == 0xBE && u[2] <= 0x9F)));
        // Example: "aあ" in UTF-8 is 1 + 2 = 3 columns.
        columns += halfWidth ? 1 : 2;
        p += n;
    }
    return columns;
}

CDialog::CLayout CDialog::Measure(const std::string& message, bool withCancel, bool withInput,
                                  int32_t screenWidth, int32_t screenHeight, int32_t kind) {
    CLayout l;
    size_t start = 0;
    for (;;) {
        // Splits on '\n' and drops one trailing '\r' per line; a trailing newline yields an empty
        // last line. Example: "a\r\nb\n" gives "a", "b", "".
        size_t nl = message.find('\n', start);
        std::string line = message.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        l.lines.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    int32_t columns = kMinColumns;
    // An input box ignores the message's width and keeps kMinColumns.
    if (!withInput)
        for (const std::string& line : l.lines)
            columns = std::max(columns, Columns(line, kind));
    // 64-bit, so a very long or very tall message cannot overflow before the clamp below.
    int64_t width = int64_t(columns) * kColumnWidth + 20;
    int64_t height = int64_t(l.lines.size()) * kLineHeight + 60;
    // The whole box, caption and frame included, stays on the game screen.
    const int32_t maxWidth = std::max(0, screenWidth - 2 * kBorder);
    const int32_t maxHeight = std::max(0, screenHeight - kCaptionHeight - 2 * kBorder);
    l.hScroll = width > maxWidth;
    l.vScroll = height > maxHeight;
    const int32_t w = static_cast<int32_t>(std::min<int64_t>(width, maxWidth));
    const int32_t h = static_cast<int32_t>(std::min<int64_t>(height, maxHeight));
    // Centred, but its top is never above the caption and border, so the caption stays on screen.
    l.client = CRect{(screenWidth - w) / 2, std::max((screenHeight - h) / 2, kCaptionHeight + kBorder), w, h};
    // The edit is inset by 10 on each side, and 60 is kept below it for the buttons.
    l.edit = CRect{10, 10, std::max(0, w - 20), std::max(0, h - 60)};
    const int32_t y = h - 40;
    if (withCancel) {
        // With Cancel, each button is centred in its half. Example: w = 400 puts OK at x = 50 and
        // Cancel at x = 250.
        l.ok = CRect{(w / 2 - kButtonWidth) / 2, y, kButtonWidth, kButtonHeight};
        l.cancel = CRect{w / 2 + (w / 2 - kButtonWidth) / 2, y, kButtonWidth, kButtonHeight};
    } else {
        l.ok = CRect{(w - kButtonWidth) / 2, y, kButtonWidth, kButtonHeight};
    }
    return l;
}

CDialog::CDialog(CUiContext& ui) : CWidget(ui), m_editor(ui.charset) {}

CDialog::~CDialog() = default;

bool CDialog::Show(int32_t screenWidth, int32_t screenHeight, const std::string& title,
                   const std::string& message, bool withCancel, bool withInput, Callback callback) {
    // An already open dialog or an empty screen is refused, and the new callback is not stored.
    if (m_open || screenWidth <= 0 || screenHeight <= 0) return true;
    m_callback = std::move(callback);
    m_shown = m_ui.Now();
    m_title = title;
    m_withCancel = withCancel;
    m_withInput = withInput;
    m_layout = Measure(message, withCancel, withInput, screenWidth, screenHeight, m_ui.charset);
    m_editor.SetText(std::string());
    m_focus = withInput ? CONTROL_EDIT : CONTROL_OK;
    m_pressed = 0;
    m_open = true;
    RestartBlink();
    m_caretShown = true;
    Paint();
    if (!IsShown()) {
        // Nothing to draw with: a dialog nobody can see must not hold the game.
        m_open = false;
        return true;
    }
    return false;
}

void CDialog::Finish(bool ok) {
    if (!m_open) return;
    // The text is read, the dialog closed and the callback moved out before the call, so the
    // callback may call Show again.
    const std::string text = m_editor.GetText();
    m_open = false;
    Withdraw();
    Callback callback = std::move(m_callback);
    m_callback = nullptr;
    if (callback) callback(ok, text);
}

void CDialog::MoveFocus(bool backwards) {
    static const int32_t withCancel[] = {CONTROL_EDIT, CONTROL_OK, CONTROL_CANCEL};
    static const int32_t withoutCancel[] = {CONTROL_EDIT, CONTROL_OK};
    // The edit is in the Tab order even without input, so a message can take focus and scroll.
    const int32_t* order = m_withCancel ? withCancel : withoutCancel;
    const int32_t count = m_withCancel ? 3 : 2;
    int32_t i = 0;
    while (i < count && order[i] != m_focus)
        ++i;
    // Example: with Cancel, focus on OK and backwards gives (1 + 2) % 3 = 0, the edit. An unknown
    // focus leaves i = count, which moves forward to order[1], OK.
    m_focus = order[(i + (backwards ? count - 1 : 1)) % count];
}

// Returns true when the arrow moved or kept the button focus; false hands it to the edit.
bool CDialog::StepButtonFocus(int32_t arrow) {
    const bool back = arrow == kLeft || arrow == kUp;
    if (m_focus == CONTROL_EDIT) {
        // Only an input box hands its edit's focus on to the buttons; its left and right move the
        // caret. A message's edit scrolls with every arrow.
        if (!m_withInput || arrow == kLeft || arrow == kRight) return false;
        if (!back) m_focus = CONTROL_OK;
        return true;
    }
    if (back)
        m_focus = m_focus == CONTROL_CANCEL ? CONTROL_OK : (m_withInput ? CONTROL_EDIT : CONTROL_OK);
    else if (m_withCancel)
        m_focus = CONTROL_CANCEL;
    return true;
}

std::string CDialog::GetFocusedText() const {
    if (!m_open) return std::string();
    if (m_focus == CONTROL_OK) return "OK";
    if (m_focus == CONTROL_CANCEL) return "Cancel";
    if (m_withInput) return m_editor.GetText();
    std::string text;
    // A message is rejoined with '\n', without the '\r' that Measure dropped.
    for (const std::string& line : m_layout.lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

int32_t CDialog::ControlAt(int32_t x, int32_t y) const {
    // Layout rectangles are relative to the client area; 0 means no control is under the point.
    x -= m_layout.client.x;
    y -= m_layout.client.y;
    if (Contains(m_layout.ok, x, y)) return CONTROL_OK;
    if (m_withCancel && Contains(m_layout.cancel, x, y)) return CONTROL_CANCEL;
    if (Contains(m_layout.edit, x, y)) return CONTROL_EDIT;
    return 0;
}

bool CDialog::HandleControlMessage(const Platform::Event& event) {
    if (!m_open) return true;
    using T = Platform::EventType;
    // Only an input box with its edit focused takes typing.
    const bool editing = m_withInput && m_focus == CONTROL_EDIT;
    switch (event.type) {
    case T::KeyDown: {
        if (event.alt) return true; // the window's system keys (Alt+F4) stay the window's
        // While composing, keys belong to the input method and are swallowed without acting.
        if (m_withInput && !m_editor.GetComposition().empty()) return false; // the input method's keys
        // A controller: A presses the focused button (in the edit it is Enter), B is Escape, the
        // d-pad and the stick are the arrows.
        Platform::Event key = event;
        // Controller A acts as Enter in the edit and as Space on a button.
        if (event.vk == Platform::kPadA) key.vk = m_focus == CONTROL_EDIT ? kEnter : kSpace;
        if (event.vk == Platform::kPadB) key.vk = kEscape;
        if (const int32_t arrow = ArrowOfPadKey(event.vk)) key.vk = arrow;
        // A held since before the dialog must not answer it, as Enter.
        if (event.vk == Platform::kPadA && m_ui.Now() - m_shown < kEnterGuardMs) return false;
        if ((key.vk == kLeft || key.vk == kUp || key.vk == kRight || key.vk == kDown) &&
            StepButtonFocus(key.vk))
            break;
        // A remapped controller key is handled again as its keyboard key. The recursive call sees
        // a keyboard code, so it does not recurse further.
        if (key.vk != event.vk) return HandleControlMessage(key);
        if (event.vk == kTab) {
            MoveFocus(Platform::IsKeyDown(kShift));
        } else if (event.vk == kEnter) {
            // An Enter held down since before the dialog repeats; only a fresh press answers.
            if (!event.repeat && m_ui.Now() - m_shown >= kEnterGuardMs) {
                Finish(true);
                return false;
            }
        } else if (event.vk == kEscape) {
            Finish(false);
            return false;
        } else if (event.vk == kSpace && !editing && (m_focus == CONTROL_OK || m_focus == CONTROL_CANCEL)) {
            Finish(m_focus == CONTROL_OK);
            return false;
        } else if (!m_withInput && m_focus == CONTROL_EDIT) {
            // Example: an edit 200 high pages by 180, and a page is never less than one line.
            const int32_t page = std::max(kLineHeight, m_layout.edit.height - kLineHeight);
            switch (event.vk) {
            case 33:
                ScrollMessage(0, -page);
                break; // Page Up
            case 34:
                ScrollMessage(0, page);
                break; // Page Down
            case 35:
                // Half of INT32_MAX so that adding it to the scroll offset cannot overflow;
                // ScrollMessage clamps the result to the real bounds.
                ScrollMessage(0, INT32_MAX / 2);
                break; // End
            case 36:
                ScrollMessage(-INT32_MAX / 2, -INT32_MAX / 2);
                break; // Home
            case 37:
                ScrollMessage(-kColumnWidth, 0);
                break;
            case 38:
                ScrollMessage(0, -kLineHeight);
                break;
            case 39:
                ScrollMessage(kColumnWidth, 0);
                break;
            case 40:
                ScrollMessage(0, kLineHeight);
                break;
            default:
                break;
            }
        } else if (editing) {
            size_t dropped = 0;
            // Clipboard shortcuts are tried first; the count of dropped characters is ignored.
            if (!m_editor.HandleClipboardKey(event.vk, Platform::IsKeyDown(kCtrl), dropped))
                (void)m_editor.HandleKey(event.vk, Platform::IsKeyDown(kShift), Platform::IsKeyDown(kCtrl));
        }
        break;
    }
    case T::TextInput:
        if (!editing) return false;
        (void)m_editor.InsertUtf8(event.text);
        // Committed text ends any composition.
        m_editor.SetComposition(std::string());
        break;
    case T::TextEditing:
        if (!editing) return false;
        // The composition is kept in the game's character set for drawing.
        m_editor.SetComposition(Utf8ToGameText(event.text, m_ui.charset, nullptr));
        break;
    case T::ButtonDown:
    case T::ButtonUp: {
        if (event.vk != kLeftButton) return false;
        int32_t x = event.x, y = event.y;
        if (m_ui.toLogical) m_ui.toLogical(x, y);
        const int32_t control = ControlAt(x, y);
        if (event.type == T::ButtonDown) {
            // Pressing the edit arms no button; a button answers only when pressed and released on
            // the same button, so dragging off it cancels the click.
            m_pressed = control == CONTROL_EDIT ? 0 : control;
            if (control) m_focus = control;
            CFont* font = m_ui.Font(kFontSize);
            // The caret goes to the click's x in the box's own coordinates (client x plus the
            // border).
            if (control == CONTROL_EDIT && m_withInput && font && m_editor.GetComposition().empty())
                m_editor.PlaceCaret(*font, EditInner(), x - m_layout.client.x + kBorder,
                                    Platform::IsKeyDown(kShift));
        } else {
            const int32_t pressed = m_pressed;
            m_pressed = 0;
            if (pressed && pressed == control) {
                Finish(pressed == CONTROL_OK);
                return false;
            }
        }
        break;
    }
    case T::MouseMove: {
        // The focus follows the pointer onto a button, as the keyboard's focus shows where a key
        // press goes.
        int32_t x = event.x, y = event.y;
        if (m_ui.toLogical) m_ui.toLogical(x, y);
        const int32_t control = ControlAt(x, y);
        // Only the buttons take focus on hover; the edit and empty space leave the focus as it is.
        if (control != CONTROL_OK && control != CONTROL_CANCEL) return false;
        if (control == m_focus) return false;
        m_focus = control;
        Paint();
        return false;
    }
    case T::MouseWheel:
        // The wheel scrolls only a message that does not fit vertically, three lines per notch; a
        // positive wheel value scrolls up.
        if (m_withInput || !m_layout.vScroll) return false;
        ScrollMessage(0, -event.wheel * 3 * kLineHeight);
        break;
    case T::KeyUp:
        return false;
    default:
        return true;
    }
    // Every event that reaches here shows the caret at once and repaints.
    RestartBlink();
    m_caretShown = true;
    Paint();
    return false;
}

void CDialog::ScrollMessage(int32_t dx, int32_t dy) {
    CFont* font = m_ui.Font(kFontSize);
    int32_t widest = 0;
    if (font)
        for (const std::string& line : m_layout.lines)
            widest = std::max(widest, CUiCanvas::TextWidth(*font, m_ui.charset, line) + 2);
    const int32_t height = static_cast<int32_t>(m_layout.lines.size()) * kLineHeight;
    const int32_t maxX = std::max(0, widest - m_layout.edit.width);
    const int32_t maxY = std::max(0, height - m_layout.edit.height);
    m_scrollX = std::clamp(m_scrollX + dx, 0, maxX);
    m_scrollY = std::clamp(m_scrollY + dy, 0, maxY);
}

void CDialog::Update(uint32_t now) {
    // Only an input box with its edit focused blinks, and it repaints only when the phase changes.
    if (!m_open || !m_withInput || m_focus != CONTROL_EDIT) return;
    const bool on = IsCaretPhaseOn(now);
    if (on == m_caretShown) return;
    m_caretShown = on;
    Paint();
}

void CDialog::PaintButton(CUiCanvas& canvas, const CRect& r, const char* label, int32_t control) {
    const int32_t ox = kBorder, oy = kBorder + kCaptionHeight;
    const CRect box{ox + r.x, oy + r.y, r.width, r.height};
    canvas.FillRect(box, m_pressed == control ? kButtonPressed : kButtonFace);
    canvas.FrameRect(box, m_focus == control ? kFocus : kButtonFrame);
    if (m_focus == control)
        canvas.DottedRect(CRect{box.x + 3, box.y + 3, box.width - 6, box.height - 6}, kText);
    if (CFont* font = m_ui.Font(kFontSize)) {
        const int32_t width = CUiCanvas::TextWidth(*font, m_ui.charset, label);
        CFont::CGlyph g;
        // GetGlyph returns true on failure, and then the font size stands in for the cell height
        // when centring.
        const int32_t cell = font->GetGlyph('O', g) ? kFontSize : g.cellHeight;
        (void)canvas.DrawText(*font, m_ui.charset, label, box.x + (box.width - width) / 2,
                              box.y + (box.height - cell) / 2, kText, box);
    }
}

void CDialog::Paint() {
    const CLayout& l = m_layout;
    const int32_t width = l.client.width + 2 * kBorder,
                  height = l.client.height + kCaptionHeight + 2 * kBorder;
    CUiCanvas canvas;
    canvas.Reset(width, height, kFace);
    canvas.FillRect(CRect{0, 0, width, kBorder + kCaptionHeight}, kFrame);
    canvas.FrameRect(CRect{0, 0, width, height}, kFrame);
    const int32_t ox = kBorder, oy = kBorder + kCaptionHeight;
    if (CFont* title = m_ui.Font(kTitleSize)) {
        CFont::CGlyph g;
        const int32_t cell = title->GetGlyph('O', g) ? kTitleSize : g.cellHeight;
        (void)canvas.DrawText(*title, m_ui.charset, m_title, 8, kBorder + (kCaptionHeight - cell) / 2,
                              kTitleText, CRect{kBorder, kBorder, width - 2 * kBorder, kCaptionHeight});
    }
    const CRect edit{ox + l.edit.x, oy + l.edit.y, l.edit.width, l.edit.height};
    CFont* font = m_ui.Font(kFontSize);
    if (m_withInput) {
        canvas.FillRect(edit, 0xFFFFFF);
        canvas.FrameRect(edit, m_focus == CONTROL_EDIT ? kFocus : kEditFrame);
        if (font)
            m_editor.Paint(canvas, *font, EditInner(), CLineEditor::CStyle(),
                           m_focus == CONTROL_EDIT && m_caretShown);
    } else if (font) {
        // With a vertical bar, the text clip is narrowed by 5 so the text does not run under the
        // 4-pixel track.
        const CRect text{edit.x, edit.y, edit.width - (l.vScroll ? 5 : 0), edit.height};
        for (size_t i = 0; i < l.lines.size(); ++i)
            (void)canvas.DrawText(*font, m_ui.charset, l.lines[i], edit.x + 1 - m_scrollX,
                                  edit.y + static_cast<int32_t>(i) * kLineHeight - m_scrollY, kText, text);
        // Where the view stands in a message that does not fit: a thin bar along each clipped side.
        const int32_t total = static_cast<int32_t>(l.lines.size()) * kLineHeight;
        if (l.vScroll && total > 0) {
            const CRect track{edit.x + edit.width - 4, edit.y, 4, edit.height};
            canvas.FillRect(track, kButtonFace);
            // Example: 400 pixels of lines in a 200-high edit give a 100-high thumb, and a scroll
            // of 100 puts it 50 down the track; the thumb is never shorter than 4.
            canvas.FillRect(
                CRect{track.x, track.y + static_cast<int32_t>(int64_t(m_scrollY) * track.height / total), 4,
                      std::max(4, static_cast<int32_t>(int64_t(edit.height) * track.height / total))},
                kEditFrame);
        }
        if (m_focus == CONTROL_EDIT) canvas.DottedRect(edit, kText);
    }
    PaintButton(canvas, l.ok, "OK", CONTROL_OK);
    if (m_withCancel) PaintButton(canvas, l.cancel, "Cancel", CONTROL_CANCEL);
    // Offset so the client area lands at layout.client.
    Present(canvas, l.client.x - kBorder, l.client.y - kBorder - kCaptionHeight);
}

} // namespace velmora
