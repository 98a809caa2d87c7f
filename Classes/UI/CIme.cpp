/*
 * Collects typed text for the input-method form. Committed UTF-8 is converted to the game's
 * character set and appended up to kMaxBytes, while composition events replace the in-progress
 * string. Backspace edits the text and Enter finishes it. Each edit ends in Render, which reports
 * the committed text and redraws the weakly held renderer. Open calls Close first, so a new
 * session starts empty, but the dropped count carries over.
 */
#include "UI/CIme.h"

#include "PLATFORM/CharsetKind.h"
#include "TEXT/CTextRenderer.h"
#include "UI/CLineEditor.h"

namespace velmora {

namespace {
// Virtual-key codes, compared with event.vk.
constexpr int32_t kBackspace = 8, kEnter = 13;

// The byte offset of character `index` of `text` (the end when there are fewer characters).
size_t OffsetOfChar(const std::string& text, int32_t kind, int32_t index) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Steps by CharLength so offsets fall on character boundaries. A negative index gives 0.
    // Example: three two-byte characters with index 2 give 4.
    const char* p = begin;
    for (int32_t i = 0; i < index && p < end; ++i)
        p += CharLength(kind, p, end);
    return static_cast<size_t>(p - begin);
}
} // namespace

CIme::~CIme() {
    Close();
}

void CIme::Open(std::shared_ptr<CTextRenderer> target, int32_t, int32_t, const std::string& initialText) {
    // Close first, so a reopened form has no leftover text, composition or finished flag.
    Close();
    m_target = target;
    // initialText is already in the game's set, so it skips conversion but still stops at
    // kMaxBytes.
    AppendText(initialText);
    m_open = true;
    Render();
}

void CIme::Append(const std::string& utf8) {
    size_t unconvertible = 0;
    std::string text = Utf8ToGameText(utf8, m_kind, &unconvertible);
    // Characters Utf8ToGameText could not convert add to the running count, which Close never
    // resets.
    m_dropped += unconvertible;
    AppendText(text);
}

void CIme::AppendText(const std::string& text) {
    bool full = false;
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end;) {
        // Example: with 1023 bytes held, a two-byte character is dropped, and so is every later
        // character, even a single-byte one.
        size_t n = CharLength(m_kind, p, end);
        // Text stops at the first character that does not fit; nothing after it jumps the queue.
        if (full || m_text.size() + n > kMaxBytes) {
            full = true;
            ++m_dropped;
        } else {
            m_text.append(p, n);
        }
        p += n;
    }
}

bool CIme::HandleMessage(const Platform::Event& event) {
    // A closed or finished form passes on every event until Open or Close.
    if (!m_open || m_finished) return true;
    using T = Platform::EventType;
    switch (event.type) {
    case T::TextEditing:
        // editStart and editLength count characters; conversion failures in the composition are
        // not counted as dropped.
        m_composition = Utf8ToGameText(event.text, m_kind, nullptr);
        m_cursor = event.editStart;
        m_clauseLength = event.editLength;
        Render();
        return false;
    case T::TextInput:
        Append(event.text);
        m_composition.clear();
        Render();
        return false;
    case T::KeyDown:
        if (event.alt) return true;
        // While the input method composes, the keys are its own.
        if (!m_composition.empty()) return false;
        if (event.vk == kBackspace) {
            // On empty text LastCharLength is 0, so the size stays 0.
            m_text.resize(m_text.size() - LastCharLength(m_text, m_kind));
            Render();
            return false;
        }
        if (event.vk == kEnter) {
            // Reported once more before m_finished is set; after that every event is passed on.
            if (m_onChange) m_onChange(m_text);
            m_finished = true;
            if (m_onEnter) m_onEnter();
            return false;
        }
        return true;
    default:
        return true;
    }
}

void CIme::Render() {
    if (m_onChange) m_onChange(m_text);
    std::shared_ptr<CTextRenderer> target = m_target.lock();
    // If the renderer is gone, the text is still reported but nothing is drawn.
    if (!target) return;
    target->Clear();
    (void)target->AddText(m_text);
    if (!m_composition.empty()) {
        // Restored afterwards, so the caret and later text keep the layer's own style.
        const CTextProperty saved = target->GetProperty();
        CTextProperty underlined = saved;
        underlined.style |= CTextProperty::STYLE_UNDERLINE;
        // Example: four two-byte characters with cursor 1 and length 2 give bytes 2 to 6, so the
        // middle two characters are bold.
        const size_t clauseFrom = OffsetOfChar(m_composition, m_kind, m_cursor);
        const size_t clauseTo = OffsetOfChar(m_composition, m_kind, m_cursor + m_clauseLength);
        target->SetProperty(underlined);
        (void)target->AddText(m_composition.substr(0, clauseFrom));
        if (clauseTo > clauseFrom) {
            // The clause being converted stands out, as input methods show it.
            CTextProperty bold = underlined;
            bold.style |= CTextProperty::STYLE_BOLD;
            target->SetProperty(bold);
            (void)target->AddText(m_composition.substr(clauseFrom, clauseTo - clauseFrom));
            target->SetProperty(underlined);
        }
        (void)target->AddText(m_composition.substr(clauseTo));
        target->SetProperty(saved);
    }
    (void)target->AddText("_");
}

void CIme::Close() {
    // The message layer keeps what Render drew last, caret included, until the script clears it.
    m_target.reset();
    m_open = m_finished = false;
    m_text.clear();
    m_composition.clear();
    m_cursor = m_clauseLength = 0;
}

} // namespace velmora
