// One line of editable text in the game's character set, as a one-line edit control keeps it: the
// text, the caret, the selection (from the anchor to the caret), the editing keys, typed UTF-8
// text converted to the game's set, an input method's composition shown at the caret, and the
// drawing of all that into a canvas with the view scrolled to keep the caret in sight.
//
// Offsets are byte offsets into the text and always stand on character boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "GRAPHICS/IDisplayObject.h"

namespace velmora {

class CFont;
class CUiCanvas;

// Typed text (UTF-8) in the game's character set `kind`. Invalid UTF-8 and control characters are
// dropped; so are the characters the set cannot hold, which are counted in `unconvertible`.
std::string Utf8ToGameText(const std::string& utf8, int32_t kind, size_t* unconvertible);
// The other way, for the clipboard; bytes that do not convert are left out.
std::string GameTextToUtf8(const std::string& text, int32_t kind);
// The bytes of the last character of `text` in the set `kind` (0 for an empty text).
size_t LastCharLength(const std::string& text, int32_t kind);

class CLineEditor {
public:
    // What a field holds at most: typing and pasting stop there.
    static constexpr size_t kMaxBytes = 1024;

    struct CStyle {
        uint32_t text = 0x000000, background = 0xFFFFFF;
        uint32_t selectionText = 0xFFFFFF, selectionBackground = 0x3399FF;
    };

    explicit CLineEditor(int32_t charsetKind) : m_kind(charsetKind) {}

    // Replaces the text (cut at kMaxBytes on a character boundary), caret at its end.
    void SetText(const std::string& text);
    const std::string& GetText() const { return m_text; }
    size_t GetCaret() const { return m_caret; }
    size_t GetSelectionStart() const { return m_anchor < m_caret ? m_anchor : m_caret; }
    size_t GetSelectionEnd() const { return m_anchor < m_caret ? m_caret : m_anchor; }
    bool HasSelection() const { return m_anchor != m_caret; }
    std::string GetSelectedText() const;

    // Typed text at the caret, replacing the selection. Returns the characters that were dropped:
    // those the game's set cannot hold and those past kMaxBytes.
    size_t InsertUtf8(const std::string& utf8);
    // Text in the game's set at the caret, replacing the selection; returns the bytes dropped at
    // kMaxBytes.
    size_t InsertText(const std::string& text);
    // Backspace (8), Delete (46), Left/Right (37/39), Home/End (36/35) with Shift extending the
    // selection, Ctrl+A selecting all. True when `vk` is one of these keys.
    bool HandleKey(int32_t vk, bool shift, bool ctrl);
    // With Ctrl: C copies the selection, X cuts it, V pastes (the system clipboard, UTF-8). True
    // when it was one of them; `dropped` counts pasted characters that were dropped.
    bool HandleClipboardKey(int32_t vk, bool ctrl, size_t& dropped);

    // The input method's composition (game's set): drawn underlined at the caret, not part of the text.
    void SetComposition(const std::string& text) { m_composition = text; }
    const std::string& GetComposition() const { return m_composition; }

    // A click at x (canvas pixels) in the `area` last painted: the caret goes to the nearest
    // character boundary; with `shift` the selection grows to it.
    void PlaceCaret(CFont& font, const CRect& area, int32_t x, bool shift);

    // Draws the text into `area` of the canvas: cells vertically centred, the selection highlighted,
    // the caret as a one-pixel bar when `caretShown`. Scrolls the view as an edit control does.
    void Paint(CUiCanvas& canvas, CFont& font, const CRect& area, const CStyle& style, bool caretShown);

private:
    void Erase(size_t from, size_t to);
    size_t PreviousBoundary(size_t offset) const;
    size_t NextBoundary(size_t offset) const;

    int32_t m_kind;
    std::string m_text, m_composition;
    size_t m_caret = 0, m_anchor = 0;
    int m_scroll = 0; // pixels of the text left of the view
};

} // namespace velmora
