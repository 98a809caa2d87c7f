// Text tweens of a message layer: characters (or whole blocks) move from a start value to where the
// layout put them, one index after another; the page reset hands the old page to its out tweens.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "GRAPHICS/ILayer.h"
#include "GRAPHICS/TTween.h"
#include "TEXT/CTextRenderer.h"

namespace velmora {

namespace {

int GetProperty(const IDisplayObject& o, int32_t param) {
    switch (param) {
    case CTextRenderer::CTweenInfo::PARAM_LEFT: return o.GetLeft();
    case CTextRenderer::CTweenInfo::PARAM_TOP: return o.GetTop();
    case CTextRenderer::CTweenInfo::PARAM_ALPHA: return o.GetAlpha();
    case CTextRenderer::CTweenInfo::PARAM_XSCALE: return o.GetXScale();
    case CTextRenderer::CTweenInfo::PARAM_YSCALE: return o.GetYScale();
    default: return o.GetRotate();
    }
}

void SetProperty(IDisplayObject& o, int32_t param, int v) {
    switch (param) {
    case CTextRenderer::CTweenInfo::PARAM_LEFT: o.SetLeft(v); break;
    case CTextRenderer::CTweenInfo::PARAM_TOP: o.SetTop(v); break;
    case CTextRenderer::CTweenInfo::PARAM_ALPHA: o.SetAlpha(v); break;
    case CTextRenderer::CTweenInfo::PARAM_XSCALE: o.SetXScale(v); break;
    case CTextRenderer::CTweenInfo::PARAM_YSCALE: o.SetYScale(v); break;
    default: o.SetRotate(v); break;
    }
}

// `current` moved by the list's diff, held within 32 bits (a scale near its end plus a large diff).
int Moved(int current, int32_t diff) {
    return static_cast<int>(std::clamp<int64_t>(int64_t(current) + diff, INT32_MIN, INT32_MAX));
}

// A tween of the list's property from `current` (its value before the list acted) to `current` +
// diff, or back for a vanishing list, moving whatever `set` moves.
CTweenRegistry::Handle RegisterTween(const CTextRenderer::CTweenInfo& info, int current, uint32_t delay,
                                     TTween<int>::Setter set) {
    const int moved = Moved(current, info.diff);
    auto tween = std::make_shared<TTween<int>>(std::move(set), info.vanish ? current : moved,
                                               info.vanish ? moved : current,
                                               static_cast<uint32_t>(std::max(0, info.msec)), delay);
    tween->SetEase(info.ease);
    tween->SetYoyo(info.yoyo);
    return CTweenRegistry::GetInstance().Register(tween);
}

// The tween owns no part of the page: a page dropped while it runs only makes it idle.
CTweenRegistry::Handle StartTween(const std::shared_ptr<IDisplayObject>& target, const CTextRenderer::CTweenInfo& info,
                                  double index) {
    const int32_t param = info.param;
    const int current = GetProperty(*target, param);
    if (!info.vanish) SetProperty(*target, param, Moved(current, info.diff));
    std::weak_ptr<IDisplayObject> weak = target;
    const double delay = std::clamp(static_cast<double>(info.delay) * index, 0.0, double(UINT32_MAX));
    return RegisterTween(info, current, static_cast<uint32_t>(delay), [weak, param](int v) {
        if (auto o = weak.lock()) SetProperty(*o, param, v);
    });
}

// Tweens without delays that start from one value run in step: one tween moves all of their targets
// (a page fading as a whole is hundreds of blocks, which would otherwise each update their own).
class CTweenBatch {
public:
    explicit CTweenBatch(const CTextRenderer::CTweenInfo& info) : m_info(info) {}
    // What StartTween does to `target` before its tween starts, with the tween left for Register.
    void Add(const std::shared_ptr<IDisplayObject>& target) {
        const int current = GetProperty(*target, m_info.param);
        if (!m_info.vanish) SetProperty(*target, m_info.param, Moved(current, m_info.diff));
        auto found = m_byStart.emplace(current, m_groups.size());
        if (found.second) m_groups.emplace_back(current, std::vector<std::weak_ptr<IDisplayObject>>());
        m_groups[found.first->second].second.push_back(target);
    }
    void Register(std::vector<CTweenRegistry::Handle>& into) {
        const int32_t param = m_info.param;
        for (auto& [current, targets] : m_groups)
            into.push_back(RegisterTween(m_info, current, 0, [targets = std::move(targets), param](int v) {
                for (const auto& weak : targets)
                    if (auto o = weak.lock()) SetProperty(*o, param, v);
            }));
    }

private:
    const CTextRenderer::CTweenInfo& m_info;
    std::map<int, size_t> m_byStart;
    std::vector<std::pair<int, std::vector<std::weak_ptr<IDisplayObject>>>> m_groups;
};

// Scale and rotation turn a glyph about its own centre, which is where its layer is anchored.
std::shared_ptr<IDisplayObject> CharTarget(const std::shared_ptr<CTextRenderer::COneChar>& c, int32_t param) {
    const bool turns = param == CTextRenderer::CTweenInfo::PARAM_XSCALE ||
                       param == CTextRenderer::CTweenInfo::PARAM_YSCALE ||
                       param == CTextRenderer::CTweenInfo::PARAM_ROTATE;
    if (turns && c->GetLayer()) return c->GetLayer();
    return c;
}

// The index of a block's first character; -1 for the empty block that indents a line.
int FirstIndex(const CTextRenderer::COneBlock& block) { return block.GetFirstIndex(); }

std::vector<double> Shuffled(std::vector<double> v) {
    for (size_t i = v.size(); i > 1; --i)
        std::swap(v[i - 1], v[static_cast<size_t>(std::rand()) % i]);
    return v;
}

} // namespace

void CTextRenderer::CTweenInfo::Serialize(CSerializer& s) const {
    s.WriteBool(vanish, 1);
    s.WriteInt(yoyo, 2);
    s.WriteInt(diff, 3);
    s.WriteInt(ease, 4);
    s.WriteInt(param, 5);
    s.WriteInt(delay, 6);
    s.WriteInt(msec, 7);
    s.WriteBool(wholeText, 8);
    s.WriteBool(randomDelay, 9);
}

void CTextRenderer::CTweenInfo::Deserialize(CSerializer& s) {
    (void)s.ReadBool(vanish, 1);
    (void)s.ReadInt(yoyo, 2);
    (void)s.ReadInt(diff, 3);
    (void)s.ReadInt(ease, 4);
    (void)s.ReadInt(param, 5);
    (void)s.ReadInt(delay, 6);
    (void)s.ReadInt(msec, 7);
    (void)s.ReadBool(wholeText, 8);
    (void)s.ReadBool(randomDelay, 9);
}

bool CTextRenderer::CTweenInfo::operator==(const CTweenInfo& o) const {
    return param == o.param && wholeText == o.wholeText && ease == o.ease && diff == o.diff && msec == o.msec &&
           delay == o.delay && randomDelay == o.randomDelay && yoyo == o.yoyo && vanish == o.vanish;
}

void CTextRenderer::CharacterIndices(int first, std::vector<double>& base, std::vector<double>& ruby,
                                     std::vector<double>& blockStarts) const {
    base.clear();
    ruby.clear();
    blockStarts.clear();
    int next = 0;
    for (const auto& line : m_lines) {
        for (const auto& block : line->m_blocks) {
            const int at = FirstIndex(*block);
            if (at < 0 || at < first) continue;
            blockStarts.push_back(next);
            const size_t nb = block->GetCharCount(), nr = block->GetRubyCount();
            const double step = nr ? static_cast<double>(nb) / static_cast<double>(nr) : 0.0;
            for (size_t r = 0; r < nr; ++r) ruby.push_back(next + step * static_cast<double>(r));
            next += static_cast<int>(nb);
            for (size_t b = 0; b < nb; ++b) base.push_back(next - static_cast<int>(nb) + static_cast<int>(b));
        }
    }
}

void CTextRenderer::StartTweens(const CTweenList& list, int first, std::vector<CTweenRegistry::Handle>& into) {
    if (list.empty()) return;
    Layout();
    std::vector<double> base, ruby, starts;
    CharacterIndices(first, base, ruby, starts);
    const std::vector<double> baseShuffled = Shuffled(base), rubyShuffled = Shuffled(ruby),
                              startsShuffled = Shuffled(starts);
    for (const CTweenInfo& info : list) {
        if (info.param < CTweenInfo::PARAM_LEFT || info.param >= CTweenInfo::PARAM_NONE) continue;
        const std::vector<double>& blockSource = info.randomDelay ? startsShuffled : starts;
        const std::vector<double>& baseSource = info.randomDelay ? baseShuffled : base;
        const std::vector<double>& rubySource = info.randomDelay ? rubyShuffled : ruby;
        size_t kb = 0, kr = 0, ks = 0;
        // Without a delay every index starts at once.
        CTweenBatch batch(info);
        auto start = [&](const std::shared_ptr<IDisplayObject>& target, double index) {
            if (info.delay == 0)
                batch.Add(target);
            else
                into.push_back(StartTween(target, info, index));
        };
        for (const auto& line : m_lines) {
            for (const auto& block : line->m_blocks) {
                const int at = FirstIndex(*block);
                if (at < 0 || at < first) continue;
                if (info.wholeText) {
                    if (ks < blockSource.size()) start(block, blockSource[ks++]);
                    continue;
                }
                for (const auto& c : block->GetChars())
                    if (kb < baseSource.size()) start(CharTarget(c, info.param), baseSource[kb++]);
                for (const auto& c : block->GetRubyChars())
                    if (kr < rubySource.size()) start(CharTarget(c, info.param), rubySource[kr++]);
            }
        }
        batch.Register(into);
    }
}

bool CTextRenderer::AnyAlive(const std::vector<CTweenRegistry::Handle>& handles) {
    CTweenRegistry& registry = CTweenRegistry::GetInstance();
    for (CTweenRegistry::Handle h : handles)
        if (registry.IsAlive(h)) return true;
    return false;
}

void CTextRenderer::FinishAll(std::vector<CTweenRegistry::Handle>& handles) {
    CTweenRegistry& registry = CTweenRegistry::GetInstance();
    for (CTweenRegistry::Handle h : handles) registry.Finish(h);
    handles.clear();
}

void CTextRenderer::ApplyTextTweens(const CTweenList& list, bool continueOn) {
    Layout();
    if (!continueOn) m_firstUnanimated = 0;
    // Ended tweens leave their handles behind; a long page must not collect them.
    CTweenRegistry& registry = CTweenRegistry::GetInstance();
    m_textTweens.erase(std::remove_if(m_textTweens.begin(), m_textTweens.end(),
                                      [&registry](CTweenRegistry::Handle h) { return !registry.IsAlive(h); }),
                       m_textTweens.end());
    StartTweens(list, m_firstUnanimated, m_textTweens);
    m_firstUnanimated = m_charCount;
}

void CTextRenderer::FinishTextTweens() { FinishAll(m_textTweens); }

bool CTextRenderer::IsTextTweenFinished() const { return !AnyAlive(m_textTweens); }

bool CTextRenderer::IsOutTweenFinished() const { return !AnyAlive(m_outTweens); }

void CTextRenderer::Clear(const CTweenList& out) {
    // A page is set by what it holds alone, so that it looks the same when a save brings it back.
    m_paragraphOther = m_paragraphLatin = false;
    if (m_charCount == 0 && m_lines.size() <= 1) return;
    FinishTextTweens();
    FinishAll(m_outTweens);
    m_fading.clear();
    PlaceAfterText(nullptr);
    if (!out.empty()) {
        StartTweens(out, 0, m_outTweens);
        m_fading = m_lines;
        // The page keeps its composite while it fades; the new page starts without one.
        std::swap(m_fadingGroup, m_lineGroup);
    } else {
        m_fadingGroup = CBlitBatch::CGroup();
    }
    m_lineGroup.Reset();
    TouchScene();
    m_laidOut = false;
    m_charCount = 0;
    m_firstUnanimated = 0;
    m_totalHeight = 0;
    m_lines.clear();
    StartLine();
}

} // namespace velmora
