// The backlog: the finished pages of the message layers, oldest first, each with the font stack it
// started from, and the four text tween lists that turn its pages in the backlog view.
//
// A page is kept as the script blocks the tag log recorded (text runs, rt, font, /font, fontinit,
// ruby, /ruby, voice, /voice, link, /link), so showing it again is replaying those blocks.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "SAVE/CSerializer.h"
#include "SCRIPT/CScriptBlock.h"
#include "TEXT/CTextRenderer.h"

namespace velmora {

class CLinkableTextRenderer;

class CBackLog : public ISerializable {
public:
    using CFontState = std::vector<CTextProperty>;
    using CPage = std::vector<CScriptBlock>;
    using CTweenList = CTextRenderer::CTweenList;
    // What a click on a voiced line does with its voice tag.
    using VoiceReplay = std::function<void(const CScriptBlock& voice)>;

    // At most this many pages are kept; each new one beyond drops the oldest.
    static constexpr size_t kMaxPages = 101;

    // Stores a page unless it has no text. With `includeFont` the font tags stay in the page and the
    // font state keeps the part of `pageStart` the page reaches down to; without it they are left
    // out. A non-empty `annotation` is set as the parameter annotation of every text block.
    void AddPage(const CFontState& pageStart, const CPage& blocks, bool includeFont,
                 const std::string& annotation);
    size_t PageCount() const { return m_pages.size(); }
    // `index` below PageCount().
    const CPage& Page(size_t index) const { return m_pages[index]; }
    const CFontState& FontState(size_t index) const { return m_fonts[index]; }
    // Forgets every page (the tween lists stay).
    void Clear();
    // "backlog_down_in", "backlog_down_out", "backlog_up_in", "backlog_up_out"; null for other names.
    CTweenList* TweenList(const std::string& type);

    // Shows page `index` on `layer` (which should be empty), starting from `base` when the page
    // has no font state. Voiced lines become links replaying their voice.
    void Replay(size_t index, CLinkableTextRenderer& layer, const CTextProperty& base,
                const VoiceReplay& voice) const;

    // Members: 1 font states, 2 pages, 3-6 the tween lists in the order of TweenList's names.
    void Serialize(CSerializer& s) const override;
    void Deserialize(CSerializer& s) override;

private:
    std::deque<CFontState> m_fonts;
    std::deque<CPage> m_pages;
    CTweenList m_tweens[4];
};

} // namespace velmora
