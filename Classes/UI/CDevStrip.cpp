/*
 * Keeps and draws the developer error strip. Add appends a message unless it repeats the newest
 * one, keeps at most kMaxMessages, counts the ones pushed out and repaints. Paint sizes a band to
 * the entries plus one closing line, then draws each message with its English note indented
 * beneath it, converted to the game's character set. Dismiss forgets everything and withdraws the
 * widget.
 */
#include "UI/CDevStrip.h"

#include "PLATFORM/CharsetKind.h"
#include "PLATFORM/Platform.h"
#include "TEXT/CFont.h"
#include "UI/CUiCanvas.h"

namespace velmora {

namespace {
constexpr int kFontSize = 14;
constexpr int kLineHeight = 18;
constexpr int kMargin = 6;
constexpr uint32_t kBand = 0x5A1414, kEdge = 0xE04040, kText = 0xFFFFFF, kNote = 0xF0C8C8;

// The widgets' glyph source reads the game's character set; the engine's messages are UTF-8. A
// message that also holds bytes of the game's set (a file name) is drawn as it is.
std::string ToGameText(const std::string& utf8, int32_t charset) {
    // UTF-8 games take the text as it is; otherwise it is converted to EUC-JP or CP932, and a
    // failed conversion (true) returns the original bytes.
    if (charset == CHARSET_UTF8) return utf8;
    std::string out;
    if (Platform::ConvertEncoding("UTF-8", charset == CHARSET_EUCJP ? "EUC-JP" : "CP932", utf8, out))
        return utf8;
    return out;
}
} // namespace

void CDevStrip::Add(const std::string& message, const char* english) {
    // Only the newest entry is compared, so an older duplicate can still be added again.
    if (!m_entries.empty() && m_entries.back().message == message) return;
    m_entries.push_back(CEntry{message, english ? english : ""});
    // Example: a fourth message drops the oldest entry and m_hidden becomes 1.
    if (m_entries.size() > kMaxMessages) {
        m_entries.pop_front();
        ++m_hidden;
    }
    Paint();
}

void CDevStrip::Dismiss() {
    m_entries.clear();
    m_hidden = 0;
    Withdraw();
}

void CDevStrip::Paint() {
    int lines = 1; // the line that says how to close the strip
    for (const CEntry& e : m_entries)
        lines += e.english.empty() ? 1 : 2;
    // Example: two entries, one with an English line, give 1 + 1 + 2 = 4 lines, so the height is 4
    // * 18 + 2 * 6 = 84.
    const int height = lines * kLineHeight + 2 * kMargin;
    CUiCanvas canvas;
    canvas.Reset(m_width, height, kBand);
    canvas.FillRect(CRect{0, height - 2, m_width, 2}, kEdge);
    CFont* font = m_ui.Font(kFontSize);
    // Without a font the band and its edge are still presented, with no text.
    if (font) {
        const CRect clip{kMargin, 0, m_width - 2 * kMargin, height};
        int y = kMargin;
        auto line = [&](const std::string& text, int indent, uint32_t rgb) {
            (void)canvas.DrawText(*font, m_ui.charset, ToGameText(text, m_ui.charset), kMargin + indent, y,
                                  rgb, clip);
            y += kLineHeight;
        };
        for (const CEntry& e : m_entries) {
            line(e.message, 0, kText);
            if (!e.english.empty()) line("(" + e.english + ")", 16, kNote);
        }
        std::string close = "クリックか Esc で閉じます (click or Esc closes this)";
        if (m_hidden)
            close = "ほか " + std::to_string(m_hidden) + " 件は端末に (" + std::to_string(m_hidden) +
                    " more on the terminal)  " + close;
        line(close, 0, kNote);
    }
    Present(canvas, 0, 0);
}

} // namespace velmora
