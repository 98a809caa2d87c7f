/*
 * Converts between typed UTF-8 and the game's character set, and keeps one line of game text with
 * a caret and a selection anchor as byte offsets. Offsets move by CharLength so they stay on
 * character boundaries. Apart from SetText's clear, InsertText and Erase make every change to
 * m_text, and both collapse the selection. HandleKey and HandleClipboardKey turn keys into caret
 * moves, deletions and clipboard transfers. PlaceCaret maps a click to the nearest character edge
 * from the font's advances. Paint splices any composition in at the caret and adjusts m_scroll to
 * keep the caret in view.
 */
#include "UI/CLineEditor.h"

#include <algorithm>
#include <climits>
#include <map>

#include "PLATFORM/CharsetKind.h"
#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformWindow.h"
#include "TEXT/CFont.h"
#include "UI/CUiCanvas.h"

namespace velmora {

namespace {

// Every kind other than CHARSET_EUCJP maps to CP932; both callers return early for CHARSET_UTF8.
const char* CodePage(int32_t kind) {
    return kind == CHARSET_EUCJP ? "EUC-JP" : "CP932";
}

// Splits valid UTF-8 into its characters, leaving out broken sequences (bad lead or trail bytes,
// overlong forms, surrogates, values past U+10FFFF) and control characters.
void SplitUtf8(const std::string& in, std::vector<std::string>& out, size_t& controls) {
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    for (size_t i = 0; i < n;) {
        unsigned c = s[i];
        // Continuation bytes and leads from 0xF8 up give -1 and are skipped one byte at a time.
        int trail = c < 0x80             ? 0
                    : (c & 0xE0) == 0xC0 ? 1
                    : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 ? 3
                                         : -1;
        // A sequence cut off by the end of the input is skipped one byte at a time, so its
        // remaining bytes are checked as leads.
        if (trail < 0 || i + static_cast<size_t>(trail) >= n) {
            ++i;
            continue;
        }
        uint32_t cp = trail == 0 ? c : trail == 1 ? (c & 0x1F) : trail == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k <= trail; ++k) {
            unsigned t = s[i + k];
            if ((t & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (t & 0x3F);
        }
        static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms: C0 80 decodes to 0, below the two-byte minimum 0x80.
        if (!ok || cp < kMinimum[trail] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            ++i;
            continue;
        }
        // C0 and C1 control characters are counted apart and never kept.
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
            ++controls;
        else
            out.push_back(in.substr(i, trail + 1));
        i += trail + 1;
    }
}

} // namespace

std::string Utf8ToGameText(const std::string& utf8, int32_t kind, size_t* unconvertible) {
    std::vector<std::string> chars;
    size_t controls = 0;
    SplitUtf8(utf8, chars, controls);
    std::string clean;
    for (const std::string& c : chars)
        clean += c;
    // Only conversion failures are reported; bytes and controls dropped by SplitUtf8 are not.
    if (unconvertible) *unconvertible = 0;
    if (kind == CHARSET_UTF8) return clean;
    std::string out;
    // The whole text at once when it converts (a long paste), one character at a time otherwise.
    if (!Platform::ConvertEncoding("UTF-8", CodePage(kind), clean, out)) return out;
    // Cleared so nothing from the whole-text attempt mixes into the per-character result.
    out.clear();
    for (const std::string& c : chars) {
        std::string one;
        // A character that converts to nothing also counts as unconvertible.
        if (Platform::ConvertEncoding("UTF-8", CodePage(kind), c, one) || one.empty()) {
            if (unconvertible) ++*unconvertible;
            continue;
        }
        out += one;
    }
    return out;
}

std::string GameTextToUtf8(const std::string& text, int32_t kind) {
    if (kind == CHARSET_UTF8) return text;
    std::string out;
    if (!Platform::ConvertEncoding(CodePage(kind), "UTF-8", text, out)) return out;
    out.clear();
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end;) {
        size_t n = CharLength(kind, p, end);
        std::string one;
        // Characters that fail to convert back are skipped without a count.
        if (!Platform::ConvertEncoding(CodePage(kind), "UTF-8", std::string(p, n), one)) out += one;
        p += n;
    }
    return out;
}

// Walks forward from the start, because a character's length is known only from its lead byte;
// empty text gives 0.
size_t LastCharLength(const std::string& text, int32_t kind) {
    size_t last = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    for (const char* p = begin; p < end;) {
        last = CharLength(kind, p, end);
        p += last;
    }
    return last;
}

void CLineEditor::SetText(const std::string& text) {
    m_text.clear();
    // With caret and anchor at 0 the selection is empty, so InsertText inserts at 0; text past
    // kMaxBytes is cut.
    m_caret = m_anchor = 0;
    (void)InsertText(text);
}

std::string CLineEditor::GetSelectedText() const {
    return m_text.substr(GetSelectionStart(), GetSelectionEnd() - GetSelectionStart());
}

size_t CLineEditor::InsertUtf8(const std::string& utf8) {
    size_t unconvertible = 0;
    std::string text = Utf8ToGameText(utf8, m_kind, &unconvertible);
    // The size once the selection is replaced. Example: 1000 bytes with 10 selected give before
    // 990 and room 34.
    const size_t before = m_text.size() - (GetSelectionEnd() - GetSelectionStart());
    const size_t room = before < kMaxBytes ? kMaxBytes - before : 0;
    size_t dropped = 0;
    if (text.size() > room) {
        // Count the characters that do not fit, for the note.
        // Text stops at the first character that does not fit: nothing after it goes in either.
        size_t kept = 0;
        const char* end = text.data() + text.size();
        for (const char* p = text.data(); p < end;) {
            size_t n = CharLength(m_kind, p, end);
            // Only counts. InsertText applies the same first-misfit cut, so the total is
            // characters, unlike InsertText's byte count.
            if (dropped || kept + n > room)
                ++dropped;
            else
                kept += n;
            p += n;
        }
    }
    (void)InsertText(text);
    return unconvertible + dropped;
}

size_t CLineEditor::InsertText(const std::string& text) {
    Erase(GetSelectionStart(), GetSelectionEnd());
    // m_text no longer holds the selection here.
    const size_t room = m_text.size() < kMaxBytes ? kMaxBytes - m_text.size() : 0;
    size_t take = 0;
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end;) {
        size_t n = CharLength(m_kind, p, end);
        // Stops at the first character that does not fit; its bytes and everything after it go
        // uncounted in take.
        if (take + n > room) break;
        take += n;
        p += n;
    }
    m_text.insert(m_caret, text, 0, take);
    m_caret += take;
    m_anchor = m_caret;
    // Returns the bytes left out.
    return text.size() - take;
}

void CLineEditor::Erase(size_t from, size_t to) {
    // An empty or reversed range changes nothing, not even the caret.
    if (to <= from) return;
    m_text.erase(from, to - from);
    m_caret = m_anchor = from;
}

size_t CLineEditor::PreviousBoundary(size_t offset) const {
    size_t previous = 0;
    const char* begin = m_text.data();
    const char* end = begin + m_text.size();
    // Finds the start of the last character beginning before offset. Example: "a" plus a two-byte
    // character, offset 3 gives 1.
    for (const char* p = begin; p < end && static_cast<size_t>(p - begin) < offset;) {
        previous = static_cast<size_t>(p - begin);
        p += CharLength(m_kind, p, end);
    }
    return previous;
}

size_t CLineEditor::NextBoundary(size_t offset) const {
    // Clamped to the end, so Delete at the end erases nothing.
    if (offset >= m_text.size()) return m_text.size();
    const char* p = m_text.data() + offset;
    return offset + CharLength(m_kind, p, m_text.data() + m_text.size());
}

bool CLineEditor::HandleKey(int32_t vk, bool shift, bool ctrl) {
    switch (vk) {
    // Consumed even at caret 0 with nothing to erase.
    case 8: // Backspace
        if (HasSelection())
            Erase(GetSelectionStart(), GetSelectionEnd());
        else if (m_caret > 0)
            Erase(PreviousBoundary(m_caret), m_caret);
        return true;
    case 46: // Delete
        if (HasSelection())
            Erase(GetSelectionStart(), GetSelectionEnd());
        else
            Erase(m_caret, NextBoundary(m_caret));
        return true;
    case 37: // Left
    case 39: // Right
        // Without Shift, an existing selection collapses to its start or end instead of moving.
        if (HasSelection() && !shift) {
            m_caret = vk == 37 ? GetSelectionStart() : GetSelectionEnd();
        } else {
            m_caret = vk == 37 ? (m_caret > 0 ? PreviousBoundary(m_caret) : 0) : NextBoundary(m_caret);
        }
        // With Shift the anchor stays, so the selection grows or shrinks.
        if (!shift) m_anchor = m_caret;
        return true;
    case 36: // Home
    case 35: // End
        m_caret = vk == 36 ? 0 : m_text.size();
        if (!shift) m_anchor = m_caret;
        return true;
    case 'A':
        // Plain A returns false.
        if (!ctrl) return false;
        m_anchor = 0;
        m_caret = m_text.size();
        return true;
    default:
        return false;
    }
}

bool CLineEditor::HandleClipboardKey(int32_t vk, bool ctrl, size_t& dropped) {
    dropped = 0;
    // dropped is 0 on every path except paste.
    if (!ctrl || (vk != 'C' && vk != 'X' && vk != 'V')) return false;
    if (vk == 'V') {
        dropped = InsertUtf8(Platform::GetClipboardText());
        return true;
    }
    // Copy or cut without a selection still consumes the key.
    if (!HasSelection()) return true;
    Platform::SetClipboardText(GameTextToUtf8(GetSelectedText(), m_kind));
    if (vk == 'X') Erase(GetSelectionStart(), GetSelectionEnd());
    return true;
}

void CLineEditor::PlaceCaret(CFont& font, const CRect& area, int32_t x, bool shift) {
    std::map<size_t, int> advances;
    CUiCanvas::Advances(font, m_kind, m_text, advances);
    // Click in text coordinates, with the same left edge and scroll as Paint. Example: advances 0,
    // 10, 20 and target 15 pick offset 1, since a tie keeps the earlier offset.
    const int target = x - (area.x + 1) + m_scroll;
    size_t best = 0;
    int bestDistance = INT32_MAX;
    for (const auto& [offset, at] : advances) {
        const int distance = at > target ? at - target : target - at;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = offset;
        }
    }
    m_caret = best;
    if (!shift) m_anchor = m_caret;
}

void CLineEditor::Paint(CUiCanvas& canvas, CFont& font, const CRect& area, const CStyle& style,
                        bool caretShown) {
    // What is shown: the text with the composition put in at the caret.
    std::string shown = m_text;
    // Offsets at or after the caret shift by the composition's size in shown.
    shown.insert(m_caret, m_composition);
    std::map<size_t, int> x;
    CUiCanvas::Advances(font, m_kind, shown, x);
    const size_t compositionEnd = m_caret + m_composition.size();
    // The caret is drawn after the composition.
    const int caretX = x[compositionEnd];
    const int total = x.rbegin()->second;
    // The caret stays inside the view; the view does not show empty room past the text's end
    // while text is hidden on the left.
    const int room = std::max(1, area.width - 2);
    // Example: room 100, caretX 150, m_scroll 0 gives 50; with total 150 the last check keeps 50.
    if (caretX - m_scroll > room) m_scroll = caretX - room;
    if (caretX < m_scroll) m_scroll = caretX;
    if (total - m_scroll < room) m_scroll = std::max(0, total - room);

    CFont::CGlyph probe;
    // A true return from GetGlyph falls back to the font size; otherwise the glyph's cell height
    // centres the line vertically.
    const int cell = font.GetGlyph('0', probe) ? font.GetSize() : probe.cellHeight;
    const int top = area.y + (area.height - cell) / 2;
    const int left = area.x + 1 - m_scroll;
    canvas.FillRect(area, style.background);
    // Selection ends past the caret move after the composition. Example: caret 4, anchor 8,
    // composition 6 bytes give 10 to 14.
    const size_t selFrom =
        GetSelectionStart() < m_caret ? GetSelectionStart() : GetSelectionStart() + m_composition.size();
    const size_t selTo =
        GetSelectionEnd() <= m_caret ? GetSelectionEnd() : GetSelectionEnd() + m_composition.size();
    if (selTo > selFrom)
        canvas.FillRect(Intersect(area, CRect{left + x[selFrom], area.y, x[selTo] - x[selFrom], area.height}),
                        style.selectionBackground);
    // One character per pair of neighbouring advances, so each gets its own colour, clipped to the
    // area.
    for (auto it = x.begin(); it != x.end() && std::next(it) != x.end(); ++it) {
        const size_t from = it->first, to = std::next(it)->first;
        const bool selected = from >= selFrom && from < selTo;
        canvas.DrawText(font, m_kind, shown.substr(from, to - from), left + it->second, top,
                        selected ? style.selectionText : style.text, area);
    }
    if (!m_composition.empty()) {
        // Underlines the composition from its start to the caret, cell/16 thick but at least 1
        // pixel.
        const int underline = top + cell - std::max(1, cell / 12);
        canvas.FillRect(
            Intersect(area, CRect{left + x[m_caret], underline, caretX - x[m_caret], std::max(1, cell / 16)}),
            style.text);
    }
    // The caret is a one-pixel bar the height of the cell.
    if (caretShown) canvas.FillRect(Intersect(area, CRect{left + caretX, top, 1, cell}), style.text);
}

} // namespace velmora
