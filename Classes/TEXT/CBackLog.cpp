#include "TEXT/CBackLog.h"

#include "TEXT/CFontProperty.h"
#include "TEXT/CLinkableTextRenderer.h"

namespace velmora {

namespace {

const char* const kTweenTypes[4] = {"backlog_down_in", "backlog_down_out", "backlog_up_in", "backlog_up_out"};

bool IsFontTag(const CScriptBlock& b) {
    return b.type == ScriptBlockType::Tag &&
           (b.command == "font" || b.command == "/font" || b.command == "fontinit");
}

// The smallest a serialized item can be: a nested object's length word.
const uint32_t kMinItemBytes = 4;

template <typename Item, typename Wrap>
void WriteNested(CSerializer& s, uint32_t id, const std::deque<std::vector<Item>>& pages, Wrap wrap) {
    s.MarkMember(id);
    s.WriteInt(static_cast<int32_t>(pages.size()));
    for (const auto& page : pages) {
        s.WriteInt(static_cast<int32_t>(page.size()));
        for (const Item& item : page)
            s.WriteObject(wrap(item));
    }
}

// Reads what WriteNested wrote; stops at the first damaged item and keeps what was read before it.
// Only the newest kMaxPages pages are kept, as they are read: a file naming millions of pages costs
// no more than the backlog can hold.
template <typename Item, typename Object, typename Unwrap>
std::deque<std::vector<Item>> ReadNested(CSerializer& s, uint32_t id, Unwrap unwrap) {
    std::deque<std::vector<Item>> pages;
    uint32_t count = 0;
    if (s.SeekMember(id) || s.ReadCount(count, kMinItemBytes)) return pages;
    for (uint32_t i = 0; i < count && !s.HasFailed(); ++i) {
        uint32_t items = 0;
        if (s.ReadCount(items, kMinItemBytes)) break;
        std::vector<Item> page;
        for (uint32_t j = 0; j < items; ++j) {
            Object object;
            if (s.ReadObject(object) || s.HasFailed()) break;
            page.push_back(unwrap(object));
        }
        if (s.HasFailed()) break;
        pages.push_back(std::move(page));
        if (pages.size() > CBackLog::kMaxPages) pages.pop_front();
    }
    return pages;
}

} // namespace

void CBackLog::AddPage(const CFontState& pageStart, const CPage& blocks, bool includeFont,
                       const std::string& annotation) {
    bool hasText = false;
    for (const CScriptBlock& b : blocks)
        hasText = hasText || b.type == ScriptBlockType::Text;
    if (!hasText) return;
    while (m_pages.size() >= kMaxPages) {
        m_pages.pop_front();
        m_fonts.pop_front();
    }
    m_fonts.emplace_back();
    m_pages.emplace_back();
    CFontState& state = m_fonts.back();
    CPage& page = m_pages.back();
    if (includeFont) {
        page = blocks;
        // A /font with no font of its own on the page closes one opened before it: the page needs
        // that many entries under the top of the stack it started from.
        size_t reachesDown = 0, open = 0;
        for (const CScriptBlock& b : blocks) {
            if (b.type != ScriptBlockType::Tag) continue;
            if (b.command == "font")
                ++open;
            else if (b.command == "/font")
                open > 0 ? --open : ++reachesDown;
        }
        const size_t take = std::min(reachesDown + 1, pageStart.size());
        state.assign(pageStart.end() - static_cast<std::ptrdiff_t>(take), pageStart.end());
    } else {
        for (const CScriptBlock& b : blocks)
            if (!IsFontTag(b)) page.push_back(b);
    }
    if (!annotation.empty())
        for (CScriptBlock& b : page)
            if (b.type == ScriptBlockType::Text) b.parameters["annotation"] = annotation;
}

void CBackLog::Clear() {
    m_fonts.clear();
    m_pages.clear();
}

CBackLog::CTweenList* CBackLog::TweenList(const std::string& type) {
    for (int i = 0; i < 4; ++i)
        if (type == kTweenTypes[i]) return &m_tweens[i];
    return nullptr;
}

void CBackLog::Replay(size_t index, CLinkableTextRenderer& layer, const CTextProperty& base,
                      const VoiceReplay& voice) const {
    if (index >= m_pages.size()) return;
    CFontState stack = m_fonts[index];
    if (stack.empty()) stack.push_back(base);
    layer.SetProperty(stack.back());
    auto push = [&](const CScriptBlock& b) {
        CTextProperty p = stack.back();
        for (const auto& [key, value] : b.parameters)
            (void)p.SetParameter(key, value);
        stack.push_back(p);
        layer.SetProperty(p);
    };
    auto pop = [&] {
        // A /font the page does not open leaves the font as it is.
        if (stack.size() <= 1) return;
        stack.pop_back();
        layer.SetProperty(stack.back());
    };
    bool rubyOpen = false;
    std::string rubyBase, rubyText;
    for (const CScriptBlock& b : m_pages[index]) {
        if (b.type == ScriptBlockType::Text) {
            if (rubyOpen)
                rubyBase += b.command;
            else
                (void)layer.AddText(b.command); // a page too long for the backlog layer is cut
            continue;
        }
        if (b.type != ScriptBlockType::Tag) continue;
        const std::string& c = b.command;
        if (c == "rt") {
            layer.NewLine();
        } else if (c == "font") {
            push(b);
        } else if (c == "/font") {
            pop();
        } else if (c == "ruby") {
            rubyOpen = true;
            rubyBase.clear();
            auto text = b.parameters.find("text");
            rubyText = text == b.parameters.end() ? std::string() : text->second;
        } else if (c == "/ruby") {
            if (rubyOpen) (void)layer.AddString(rubyBase, rubyText);
            rubyOpen = false;
        } else if (c == "voice") {
            push(b);
            layer.LinkBegin([voice, b] {
                if (voice) voice(b);
            });
        } else if (c == "/voice") {
            layer.LinkEnd();
            pop();
        }
    }
    layer.Layout();
}

void CBackLog::Serialize(CSerializer& s) const {
    WriteNested(s, 1, m_fonts, [](const CTextProperty& p) { return CFontProperty(p); });
    WriteNested(s, 2, m_pages, [](const CScriptBlock& b) -> const CScriptBlock& { return b; });
    for (uint32_t i = 0; i < 4; ++i) {
        s.MarkMember(3 + i);
        s.WriteInt(static_cast<int32_t>(m_tweens[i].size()));
        for (const auto& info : m_tweens[i])
            s.WriteObject(info);
    }
}

void CBackLog::Deserialize(CSerializer& s) {
    m_fonts = ReadNested<CTextProperty, CFontProperty>(s, 1, [](const CFontProperty& p) { return p.Get(); });
    m_pages = ReadNested<CScriptBlock, CScriptBlock>(s, 2, [](const CScriptBlock& b) { return b; });
    // The two go together page by page; a damaged save keeps the pages both still have.
    const size_t pages = std::min(m_fonts.size(), m_pages.size());
    m_fonts.resize(pages);
    m_pages.resize(pages);
    while (m_pages.size() > kMaxPages) {
        m_pages.pop_front();
        m_fonts.pop_front();
    }
    for (uint32_t i = 0; i < 4; ++i) {
        m_tweens[i].clear();
        uint32_t count = 0;
        if (s.SeekMember(3 + i) || s.ReadCount(count, kMinItemBytes)) continue;
        for (uint32_t j = 0; j < count; ++j) {
            CTextRenderer::CTweenInfo info;
            if (s.ReadObject(info) || s.HasFailed()) break;
            m_tweens[i].push_back(info);
        }
    }
}

} // namespace velmora
