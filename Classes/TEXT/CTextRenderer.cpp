#include "TEXT/CTextRenderer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CScreenFit.h"
#include "GRAPHICS/ILayer.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/ScriptNumbers.h"
#include "SCRIPT/CharsetKind.h"

namespace velmora {

namespace {

// Written in UTF-8 and converted into the script's character set when the kind is set.
const char* const kHeadAscii[] = {"!", "?", "%", ")", "]", "}", ",", ".", ":", ";"};
const char* const kHeadJapanese[] = {"、", "。", "，", "．", "・", "：", "；", "！",
                                     "？", "」", "』", "）", "｝", "〕", "］", "】"};
const char* const kFootAscii[] = {"(", "[", "{"};
const char* const kFootJapanese[] = {"「", "『", "（", "｛", "〔", "［", "【"};

// A UTF-8 text in the character set of `kind`; empty when it has no form there.
std::string FromUtf8(const std::string& text, int32_t kind) {
    if (kind == CHARSET_UTF8) return text;
    std::string out;
    if (Platform::ConvertEncoding("UTF-8", kind == CHARSET_SJIS ? "CP932" : "EUC-JP", text, out)) return std::string();
    return out;
}

// One character (at most four bytes) as a number of its length and bytes; 0 for anything longer,
// which no block of one character can equal.
uint64_t CharKey(const std::string& c) {
    if (c.empty() || c.size() > 4) return 0;
    uint64_t key = c.size();
    for (unsigned char b : c) key = key << 8 | b;
    return key;
}

std::vector<uint64_t> SortedKeys(const std::vector<std::string>& chars) {
    std::vector<uint64_t> keys;
    for (const std::string& c : chars)
        if (const uint64_t key = CharKey(c)) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

bool HasKey(const std::vector<uint64_t>& keys, uint64_t key) {
    return std::binary_search(keys.begin(), keys.end(), key);
}

template <size_t A, size_t J>
std::vector<uint64_t> DefaultSet(const char* const (&ascii)[A], const char* const (&japanese)[J], int32_t kind) {
    std::vector<std::string> out(std::begin(ascii), std::end(ascii));
    if (kind == CHARSET_SJIS || kind == CHARSET_UTF8)
        for (const char* c : japanese) out.push_back(FromUtf8(c, kind));
    return SortedKeys(out);
}

// What a character is to running Latin text. Corner brackets (「」『』) hold Japanese speech, and
// English speech only when what they hold reads as running text.
enum class Script { LATIN, BLANK, SHARED, BRACKET, OTHER };
Script ScriptOf(uint16_t code, int32_t kind) {
    if (code == 0) return Script::OTHER; // a broken character
    if (code < 0x80) {
        const bool letter =
            (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') || (code >= '0' && code <= '9');
        return letter ? Script::LATIN : code == ' ' ? Script::BLANK : Script::SHARED;
    }
    if (kind == CHARSET_UTF8) {
        // Accented letters; blanks and signs such as «», ©, °, ×; dashes, curly quotes, the ellipsis.
        if (code >= 0xC0 && code <= 0x24F && code != 0xD7 && code != 0xF7) return Script::LATIN;
        if ((code >= 0xA0 && code <= 0xD7) || code == 0xF7 || (code >= 0x2010 && code <= 0x2027)) return Script::SHARED;
        return code >= 0x300C && code <= 0x300F ? Script::BRACKET : Script::OTHER;
    }
    // The Japanese character sets have no Latin letters beyond ASCII; their curly quotes serve both.
    if (kind == CHARSET_SJIS) {
        if (code >= 0x8165 && code <= 0x8168) return Script::SHARED;
        return code >= 0x8175 && code <= 0x8178 ? Script::BRACKET : Script::OTHER;
    }
    if (code >= 0xA1C6 && code <= 0xA1C9) return Script::SHARED;
    return code >= 0xA1D6 && code <= 0xA1D9 ? Script::BRACKET : Script::OTHER;
}

void DrawAttachment(const CTextRenderer::CAttachment& attached, const CMatrix2D& m, float alpha, bool draw) {
    if (!attached.object) return;
    CMatrix2D at = m;
    at.Translate(static_cast<float>(attached.x), static_cast<float>(attached.y));
    if (draw) attached.object->Draw(at, alpha);
    else attached.object->Update(at, alpha);
}

// Blocks come and go a page at a time, hundreds at once: more than the general allocator keeps at
// hand per size, so each would take its slow paths. Their memory waits for the next page instead
// (per thread, up to kKeep blocks; never returned, like the glyph cache). Sanitizer builds allocate
// plainly, so that a block used after its page went is still caught.
template <class T> class CRecycling {
public:
    using value_type = T;
    CRecycling() = default;
    template <class U> CRecycling(const CRecycling<U>&) {}
    T* allocate(size_t n) {
        std::vector<void*>* list = n == 1 ? FreeList() : nullptr;
        if (list && !list->empty()) {
            void* p = list->back();
            list->pop_back();
            return static_cast<T*>(p);
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) {
        std::vector<void*>* list = n == 1 ? FreeList() : nullptr;
        if (list && list->size() < kKeep) {
            list->push_back(p);
            return;
        }
        ::operator delete(p);
    }
    template <class U> bool operator==(const CRecycling<U>&) const { return true; }
    template <class U> bool operator!=(const CRecycling<U>&) const { return false; }

private:
    static constexpr size_t kKeep = 4096;
    // A plain pointer, so that nothing is destroyed at exit before the last block goes.
    static std::vector<void*>* FreeList() {
#if defined(__SANITIZE_ADDRESS__)
        return nullptr;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        return nullptr;
#endif
#endif
        thread_local std::vector<void*>* list = new std::vector<void*>();
        return list;
    }
};

} // namespace

// ---- the parts ---------------------------------------------------------------------------------------

CTextRenderer::COneChar::COneChar(int index, uint16_t code, bool isRuby, CFontRenderer::CClippedSurface glyph,
                                  std::shared_ptr<ILayerFactory> layers, const CLook& look, int advance)
    : m_index(index), m_code(code), m_isRuby(isRuby), m_glyph(std::move(glyph)),
      m_layers(m_glyph.IsEmpty() ? nullptr : std::move(layers)), m_look(look), m_advance(advance) {}

const std::shared_ptr<ILayer>& CTextRenderer::COneChar::GetLayer() const {
    if (!m_layer && m_layers) {
        m_layer = m_layers->Create();
        // Kept for a sharp glyph's layer when the glyph can be made again at another size.
        if (!m_origin) m_layers.reset();
        m_layer->SetSurface(m_glyph.GetSurface());
        m_layer->SetClip(m_glyph.GetRect());
        m_layer->SetAnchorX(m_glyph.GetWidth() / 2);
        m_layer->SetAnchorY(m_glyph.GetHeight() / 2);
        m_layer->SetAlpha(m_look.alpha);
        m_layer->SetXScale(m_look.xScale);
        m_layer->SetYScale(m_look.yScale);
        m_layer->SetRotate(m_look.rotate);
        m_layer->SetLayerMode(m_look.layerMode);
    }
    return m_layer;
}

void CTextRenderer::COneChar::UpdateSelf(const CMatrix2D& m, float alpha, int) {
    if (const auto& layer = GetLayer()) layer->Update(m, alpha);
}

void CTextRenderer::COneChar::PrepareSharpGlyph(CFontRenderer& fonts, double scale) {
    if (scale == m_sharpScale || !m_origin || m_glyph.IsEmpty()) return;
    m_sharpScale = scale;
    m_sharpLayer.reset();
    if (!GetLayer() || !m_layers) return;
    const int size = static_cast<int>(std::lround(m_origin->size * scale));
    CFontRenderer::CClippedSurface sharp = fonts.RenderScaledGlyph(*m_origin, m_code, size);
    if (sharp.IsEmpty()) return;
    m_sharpLayer = m_layers->Create();
    m_sharpLayer->SetSurface(sharp.GetSurface());
    m_sharpLayer->SetClip(sharp.GetRect());
    m_sharpLayer->SetAnchorX(sharp.GetWidth() / 2);
    m_sharpLayer->SetAnchorY(sharp.GetHeight() / 2);
}

void CTextRenderer::COneChar::DrawSelf(const CMatrix2D& m, float alpha, int) {
    const auto& layer = GetLayer();
    if (!layer) return;
    if (!m_sharpLayer || m_sharpScale != CScreenFit::GetDrawingScale()) {
        layer->Draw(m, alpha);
        return;
    }
    // The sharp glyph follows whatever text tweens do to the glyph's own layer, and is drawn at
    // 1/scale so that it lands pixel for pixel on the output; the layout stays in game pixels.
    ILayer& sharp = *m_sharpLayer;
    sharp.SetAlpha(layer->GetAlpha());
    sharp.SetXScale(layer->GetXScale());
    sharp.SetYScale(layer->GetYScale());
    sharp.SetRotate(layer->GetRotate());
    sharp.SetReverseX(layer->GetReverseX());
    sharp.SetReverseY(layer->GetReverseY());
    sharp.SetLayerMode(layer->GetLayerMode());
    sharp.SetVisible(layer->GetVisible());
    CMatrix2D at = m;
    const float shrink = static_cast<float>(1.0 / m_sharpScale);
    at.Scale(shrink, shrink);
    sharp.Draw(at, alpha);
}

void CTextRenderer::COneBlock::BuildChars(const std::function<std::shared_ptr<COneChar>(CSeed&)>& make) const {
    m_chars.reserve(m_baseCount);
    m_rubyChars.reserve(m_rubyCount);
    for (CSeed& seed : m_seeds) {
        auto c = make(seed);
        c->SetGlyphOrigin(std::move(seed.origin));
        c->SetLeft(seed.left);
        c->SetTop(seed.top);
        (seed.isRuby ? m_rubyChars : m_chars).push_back(std::move(c));
    }
    m_seeds = std::vector<CSeed>();
}

void CTextRenderer::COneBlock::MakeChars() const {
    if (m_seeds.empty()) return;
    BuildChars([this](CSeed& seed) {
        return m_maker(seed.index, seed.code, seed.isRuby, std::move(seed.glyph), m_layers, m_look, seed.advance);
    });
    m_layers.reset();
}

void CTextRenderer::COneBlock::UpdateSelf(const CMatrix2D& m, float alpha, int) {
    MakeChars();
    for (auto& c : m_chars) c->Update(m, alpha);
    for (auto& c : m_rubyChars) c->Update(m, alpha);
    DrawAttachment(m_attached, m, alpha, false);
}

void CTextRenderer::COneBlock::DrawSelf(const CMatrix2D& m, float alpha, int) {
    MakeChars();
    for (auto& c : m_chars) c->Draw(m, alpha);
    for (auto& c : m_rubyChars) c->Draw(m, alpha);
    DrawAttachment(m_attached, m, alpha, true);
}

void CTextRenderer::COneLine::UpdateSelf(const CMatrix2D& m, float alpha, int) {
    for (auto& b : m_blocks) b->Update(m, alpha);
    DrawAttachment(m_attached, m, alpha, false);
}

void CTextRenderer::COneLine::DrawSelf(const CMatrix2D& m, float alpha, int) {
    for (auto& b : m_blocks) b->Draw(m, alpha);
    DrawAttachment(m_attached, m, alpha, true);
}

void CTextRenderer::COneLine::Append(std::shared_ptr<COneBlock> block) {
    m_length += block->m_width;
    m_height = std::max(m_height, block->m_height);
    m_blocks.push_back(std::move(block));
}

std::shared_ptr<CTextRenderer::COneBlock> CTextRenderer::COneLine::TakeLast() {
    auto last = m_blocks.back();
    m_blocks.pop_back();
    m_length -= last->m_width;
    m_height = 0;
    for (auto& b : m_blocks) m_height = std::max(m_height, b->m_height);
    return last;
}

bool CTextRenderer::COneLine::IsEmptyOfText() const {
    return m_blocks.empty() || (m_blocks.size() == 1 && (m_blocks[0]->m_flags & COneBlock::FLAG_INDENT));
}

// ---- CTextRenderer -----------------------------------------------------------------------------------

CTextRenderer::CTextRenderer(std::shared_ptr<CFontRenderer> fonts, std::shared_ptr<ILayerFactory> layers)
    : m_fonts(std::move(fonts)), m_layers(std::move(layers)) {
    m_encoding = m_fonts->GetEncoding();
    ResetProhibit();
    if (auto software = std::dynamic_pointer_cast<CLayerFactory>(m_layers)) {
        m_batch = std::make_shared<CBlitBatch>(software->GetTarget());
        m_layers = std::make_shared<CLayerFactory>(m_batch);
    }
    // The first line is made on first use, so that a subclass's CreateLine makes it too.
}

CTextRenderer::~CTextRenderer() = default;

void CTextRenderer::SetProperty(const CProperty& property) {
    m_property = property;
    m_property.ClampGeometry();
    m_overfullNoted = false;
    m_laidOut = false;
}

void CTextRenderer::SetProhibit(const std::vector<std::string>& head, const std::vector<std::string>& foot) {
    m_head = head.empty() ? DefaultSet(kHeadAscii, kHeadJapanese, m_encoding) : SortedKeys(head);
    m_foot = foot.empty() ? DefaultSet(kFootAscii, kFootJapanese, m_encoding) : SortedKeys(foot);
}

void CTextRenderer::ResetProhibit() { SetProhibit({}, {}); }

void CTextRenderer::SetPairs(const std::map<std::string, std::string>& pairs, bool nest) {
    m_pairs = pairs;
    std::vector<std::string> openers;
    for (const auto& pair : pairs) openers.push_back(pair.first);
    m_openers = SortedKeys(openers);
    m_nest = nest;
}

void CTextRenderer::SetEncoding(int32_t kind) {
    // A face still at its default follows the character set, so the default keeps naming the same font.
    const std::string oldDefault = FromUtf8(CProperty::DefaultFace(), m_encoding);
    const std::string newDefault = FromUtf8(CProperty::DefaultFace(), kind);
    if (m_property.face == oldDefault) m_property.face = newDefault;
    if (m_property.rubyFace == oldDefault) m_property.rubyFace = newDefault;
    m_encoding = kind;
    m_fonts->SetEncoding(kind);
    ResetProhibit();
}

int CTextRenderer::GetBlockCount() const {
    return m_lines.empty() ? 0 : static_cast<int>(m_lines.back()->m_blocks.size());
}

int CTextRenderer::GetTextWidth() const {
    int longest = 0;
    for (const auto& line : m_lines) longest = std::max(longest, line->m_length);
    return longest;
}

int CTextRenderer::GetTextHeight() const { return m_totalHeight + (m_lines.empty() ? 0 : m_lines.back()->m_height); }

std::shared_ptr<CTextRenderer::COneLine> CTextRenderer::CreateLine() { return std::make_shared<COneLine>(); }

void CTextRenderer::StartLine() {
    m_lines.push_back(CreateLine());
    if (!m_indents.empty()) m_lines.back()->Append(MakeIndentBlock(m_indents.back()));
}

CTextRenderer::COneLine& CTextRenderer::CurrentLine() {
    if (m_lines.empty()) StartLine();
    return *m_lines.back();
}

void CTextRenderer::FinishLine() {
    Arrange(CurrentLine());
    m_totalHeight += m_lines.back()->m_height;
    StartLine();
}

std::shared_ptr<CTextRenderer::COneBlock> CTextRenderer::MakeIndentBlock(int width) const {
    auto block = std::make_shared<COneBlock>();
    block->m_width = width;
    block->m_height = 0;
    block->m_flags = COneBlock::FLAG_INDENT;
    return block;
}

int CTextRenderer::EmptyBlockHeight() const {
    const CProperty& p = m_property;
    // Negative spacing tightens lines but never turns a line's height below nothing: a page of
    // such lines would never fill.
    return std::max(0, p.rubySize + p.spaceTop + p.spaceMiddle + p.size + p.spaceBottom +
                           ((p.style & CProperty::STYLE_SHADOW) ? 2 : 0) +
                           ((p.style & CProperty::STYLE_OUTLINE) ? 4 : 0));
}

void CTextRenderer::SelectFont(const std::string& face, int size) {
    const int s = m_property.style;
    const bool bold = s & CProperty::STYLE_BOLD, italic = s & CProperty::STYLE_ITALIC;
    const bool underline = s & CProperty::STYLE_UNDERLINE, strikeout = s & CProperty::STYLE_STRIKEOUT;
    if (face != m_fonts->GetFace() || size != m_fonts->GetSize() || bold != m_fonts->IsBold() ||
        italic != m_fonts->IsItalic() || underline != m_fonts->IsUnderline() || strikeout != m_fonts->IsStrikeout()) {
        // With no source at all the glyphs come back empty and lay out with zero size.
        (void)m_fonts->SetFont(face, 128, size, bold, italic, underline, strikeout);
    }
    m_fonts->SetShadow((s & CProperty::STYLE_SHADOW) != 0);
    m_fonts->SetOutline((s & CProperty::STYLE_OUTLINE) != 0);
    m_fonts->SetLatinText(m_latinRun);
}

bool CTextRenderer::IsLatinRun(const std::string& text) {
    if (!m_latinFallback) return false;
    // Japanese text often holds Latin words and digits, and keeps its look only when they are set
    // with it: any other character in the run or earlier in the paragraph makes the run Japanese.
    bool latin = false, bracket = false, words = false; // words: a blank after a letter
    const char* at = text.data();
    const char* end = at + text.size();
    for (Script last = Script::OTHER; at < end;) {
        const size_t n = CharLength(m_encoding, at, end);
        const Script script = ScriptOf(CFontRenderer::CharCode(m_encoding, at, n), m_encoding);
        if (script == Script::OTHER) break;
        latin = latin || script == Script::LATIN;
        bracket = bracket || script == Script::BRACKET;
        words = words || (script == Script::BLANK && last == Script::LATIN);
        last = script;
        at += n;
    }
    // 「OK」 is Japanese; 「Good morning!」 is English.
    if (at < end || (bracket && !words)) {
        m_paragraphOther = true;
        m_paragraphLatin = false;
        return false;
    }
    if (m_paragraphOther) return false;
    if (latin) m_paragraphLatin = true;
    return m_paragraphLatin;
}

namespace {

std::shared_ptr<CTextRenderer::COneChar> MakePlainChar(int index, uint16_t code, bool isRuby,
                                                       CFontRenderer::CClippedSurface glyph,
                                                       std::shared_ptr<ILayerFactory> layers,
                                                       const CTextRenderer::COneChar::CLook& look, int advance) {
    return std::make_shared<CTextRenderer::COneChar>(index, code, isRuby, std::move(glyph), std::move(layers), look,
                                                     advance);
}

} // namespace

std::shared_ptr<CTextRenderer::COneChar> CTextRenderer::NewChar(int index, uint16_t code, bool isRuby,
                                                                CFontRenderer::CClippedSurface glyph,
                                                                const COneChar::CLook& look, int advance) {
    return MakePlainChar(index, code, isRuby, std::move(glyph), m_layers, look, advance);
}

CTextRenderer::CharMaker CTextRenderer::LaterCharMaker() const { return &MakePlainChar; }

std::shared_ptr<CTextRenderer::COneBlock> CTextRenderer::CreateBlock(const std::string& base, const std::string& ruby) {
    const CProperty& p = m_property;
    auto block = std::allocate_shared<COneBlock>(CRecycling<COneBlock>());
    block->m_text = base;
    block->m_ruby = ruby;
    block->m_style = p.style;
    block->m_look = COneChar::CLook{p.alpha, p.xScale, p.yScale, p.rotate, p.layerMode};

    const char* begin = base.data();
    const char* end = begin + base.size();
    if (!base.empty() && CharLength(m_encoding, begin, end) == base.size()) {
        const uint64_t key = CharKey(base);
        if (!m_skipProhibit) {
            if (HasKey(m_head, key)) block->m_flags |= COneBlock::FLAG_HEAD;
            if (HasKey(m_foot, key)) block->m_flags |= COneBlock::FLAG_FOOT;
        }
        if (HasKey(m_openers, key)) block->m_flags |= COneBlock::FLAG_OPENER;
        if (!m_closers.empty() && m_closers.back() == base) block->m_flags |= COneBlock::FLAG_CLOSER;
    }
    m_skipProhibit = false;

    // Every character's glyph now, in page order (base, then ruby), for the sizes.
    std::vector<COneBlock::CSeed>& seeds = block->m_seeds;
    seeds.reserve(base.size() + ruby.size());
    auto makeRow = [&](const std::string& text, bool isRuby) {
        if (text.empty()) return;
        SelectFont(isRuby ? p.rubyFace : p.face, isRuby ? p.rubySize : p.size);
        const char* at = text.data();
        const char* stop = at + text.size();
        const int kerning = isRuby ? p.rubyKerning : p.kerning;
        while (at < stop) {
            const size_t n = CharLength(m_encoding, at, stop);
            COneBlock::CSeed seed;
            seed.code = m_fonts->CharCode(at, n);
            seed.isRuby = isRuby;
            seed.glyph = m_fonts->RenderGlyph(seed.code, static_cast<uint32_t>(p.color),
                                              static_cast<uint32_t>(p.shadowColor),
                                              static_cast<uint32_t>(p.outlineColor));
            if (!seed.glyph.IsEmpty())
                seed.origin = m_fonts->GetGlyphOrigin(static_cast<uint32_t>(p.color),
                                                      static_cast<uint32_t>(p.shadowColor),
                                                      static_cast<uint32_t>(p.outlineColor));
            seed.advance = seed.glyph.GetWidth() + kerning;
            seed.index = m_charCount++;
            seeds.push_back(std::move(seed));
            at += n;
        }
    };
    makeRow(base, false);
    const size_t baseCount = seeds.size();
    makeRow(ruby, true);
    block->m_baseCount = baseCount;
    block->m_rubyCount = seeds.size() - baseCount;
    if (!seeds.empty()) block->m_firstIndex = seeds.front().index;
    COneBlock::CSeed* const baseBegin = seeds.data();
    COneBlock::CSeed* const baseEnd = baseBegin + baseCount;
    COneBlock::CSeed* const rubyEnd = baseBegin + seeds.size();

    // A long ruby adds many advances: summed wide, then held to the geometry range.
    auto sum = [](const COneBlock::CSeed* first, const COneBlock::CSeed* last) {
        int64_t total = 0;
        for (; first != last; ++first)
            total += first->advance;
        return ClampGeometry(total);
    };
    const int baseSum = sum(baseBegin, baseEnd), rubySum = sum(baseEnd, rubyEnd);
    const int B = baseCount == 0 ? 0 : baseSum - p.kerning;
    const int R = baseEnd == rubyEnd ? 0 : rubySum - p.rubyKerning;
    auto packed = [](COneBlock::CSeed* first, COneBlock::CSeed* last) {
        int64_t x = 0;
        for (; first != last; ++first) {
            first->left = ClampGeometry(x);
            x += first->advance;
        }
    };
    // The shorter row is spread with equal gaps at both ends and between its characters.
    auto spread = [](COneBlock::CSeed* first, COneBlock::CSeed* last, int room) {
        const double gap = static_cast<double>(room) / static_cast<double>(last - first + 1);
        double x = gap;
        for (; first != last; ++first) {
            first->left = ClampGeometry(static_cast<int64_t>(x));
            x += first->advance + gap;
        }
    };
    if (B < R) {
        block->m_width = rubySum;
        packed(baseEnd, rubyEnd);
        spread(baseBegin, baseEnd, R - B);
    } else if (R < B) {
        block->m_width = baseSum;
        packed(baseBegin, baseEnd);
        spread(baseEnd, rubyEnd, B - R);
    } else {
        block->m_width = baseSum;
        packed(baseBegin, baseEnd);
        packed(baseEnd, rubyEnd);
    }
    // Kerning may pull characters together, never give a block less than no width: line lengths
    // only grow, so they stay near the text width.
    block->m_width = std::max(0, block->m_width);
    const bool shadow = p.style & CProperty::STYLE_SHADOW, outline = p.style & CProperty::STYLE_OUTLINE;
    block->m_height = EmptyBlockHeight();
    const int baseRow = p.rubySize + p.spaceTop + p.spaceMiddle + (shadow ? 1 : 0) + (outline ? 2 : 0);
    for (COneBlock::CSeed* s = baseBegin; s != rubyEnd; ++s) s->top = s->isRuby ? p.spaceTop : baseRow;

    block->m_maker = LaterCharMaker();
    if (!block->m_maker) {
        // Made now, by this renderer, as it stands.
        const COneChar::CLook& look = block->m_look;
        block->BuildChars([this, &look](COneBlock::CSeed& seed) {
            return NewChar(seed.index, seed.code, seed.isRuby, std::move(seed.glyph), look, seed.advance);
        });
    } else if (!seeds.empty()) {
        block->m_layers = m_layers;
    }
    return block;
}

int CTextRenderer::AddBlock(const std::shared_ptr<COneBlock>& block) {
    m_laidOut = false;
    const CProperty& p = m_property;
    COneLine* line = &CurrentLine();
    if (line->m_wrapped && line->IsEmptyOfText() && block->m_text == " " && block->m_ruby.empty()) {
        // The blank where the line broke: set at the start of the next line it would push the text
        // in by its width.
        block->m_flags |= COneBlock::FLAG_DROPPED;
        return 0;
    }
    if (line->m_length + block->m_width > p.width) {
        std::vector<std::shared_ptr<COneBlock>> carried;
        while (line->m_blocks.size() >= 2 && (line->m_blocks.back()->m_flags & COneBlock::FLAG_FOOT))
            carried.insert(carried.begin(), line->TakeLast());
        FinishLine();
        m_lines.back()->m_wrapped = true;
        if (!m_indents.empty() && m_indents.back() + block->m_width > p.width) {
            // The bracket's indent leaves no room: the line starts at the margin again.
            m_indents.pop_back();
            if (!m_closers.empty()) m_closers.pop_back();
            m_lines.back()->m_blocks.clear();
            m_lines.back()->m_length = m_lines.back()->m_height = 0;
        }
        for (auto& b : carried) (void)AddBlock(b);
        return AddBlock(block);
    }
    if (m_totalHeight + block->m_height > p.height) {
        // An area shorter than the page's first line could never take it, and turning the page
        // would only bring another such page: the first line is laid out anyway, past the bottom.
        if (m_lines.size() != 1) return 1;
        m_overfull = true;
    }
    if ((block->m_flags & COneBlock::FLAG_HEAD) && m_lines.size() > 1 && line->IsEmptyOfText()) {
        COneLine& previous = *m_lines[m_lines.size() - 2];
        // Hangs past the width at the end of the line it belongs to, by less than a line's width: a
        // run of such characters would otherwise all hang on one line, which would grow for ever
        // while the page never filled.
        if (p.hung && !m_pulledOnce && !previous.m_blocks.empty() &&
            previous.m_length + block->m_width <= 2 * p.width) {
            previous.Append(block);
            Arrange(previous);
            return 0;
        }
        if (previous.m_blocks.size() > 1) {
            m_pulledOnce = true;
            auto pulled = previous.TakeLast();
            m_totalHeight -= previous.m_height;
            (void)AddBlock(pulled);
            Arrange(previous);
            m_totalHeight += previous.m_height;
            line = m_lines.back().get();
            return AddBlock(block);
        }
    }
    m_pulledOnce = false;
    line->Append(block);
    return 0;
}

bool CTextRenderer::TakeOverfull() {
    const bool report = m_overfull && !m_overfullNoted;
    m_overfullNoted = m_overfullNoted || m_overfull;
    m_overfull = false;
    return report;
}

int CTextRenderer::AddString(const std::string& base, const std::string& ruby) {
    if (base.size() == 1 && base[0] == '\n') {
        NewLine();
        return m_charCount;
    }
    if (!m_inText) m_latinRun = IsLatinRun(ruby.empty() ? base : base + ruby);
    const int countBefore = m_charCount;
    auto block = CreateBlock(base, ruby);
    if (block->m_width > m_property.width) {
        m_charCount = countBefore;
        return ADD_TOO_WIDE;
    }
    if (AddBlock(block) != 0) {
        m_charCount = countBefore;
        return ADD_OVERFLOW;
    }
    if ((block->m_flags & COneBlock::FLAG_OPENER) && (m_closers.empty() || m_nest)) {
        m_indents.push_back(m_lines.back()->m_length);
        m_closers.push_back(m_pairs[base]);
    }
    if ((block->m_flags & COneBlock::FLAG_CLOSER) && !m_closers.empty()) {
        m_closers.pop_back();
        if (!m_indents.empty()) m_indents.pop_back();
    }
    return m_charCount;
}

int CTextRenderer::AddText(const std::string& text, size_t* rest) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* at = begin;
    int result = m_charCount;
    m_latinRun = IsLatinRun(text);
    m_inText = true;
    while (at < end) {
        size_t n = CharLength(m_encoding, at, end);
        auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        if (n == 1 && letter(*at))
            while (at + n < end && n < 1023 && letter(at[n])) ++n;
        result = AddString(std::string(at, n), std::string());
        if (result < 0) break;
        at += n;
    }
    m_inText = false;
    if (rest) *rest = static_cast<size_t>(at - begin);
    return result;
}

void CTextRenderer::NewLine() {
    m_laidOut = false;
    m_skipProhibit = true;
    m_paragraphOther = m_paragraphLatin = false;
    FinishLine();
}

void CTextRenderer::Arrange(COneLine& line) const {
    const CProperty& p = m_property;
    const int slack = p.width - line.m_length;
    int mode = p.align;
    if (mode == CProperty::ALIGN_EQUALIZE && line.m_blocks.size() < 2) mode = CProperty::ALIGN_LEFT;
    if (line.m_height == 0) line.m_height = EmptyBlockHeight();
    int x = mode == CProperty::ALIGN_CENTER ? slack / 2 : mode == CProperty::ALIGN_RIGHT ? slack : 0;
    double running = 0;
    const double share = line.m_blocks.size() > 1 ? static_cast<double>(slack) / (line.m_blocks.size() - 1) : 0;
    for (auto& block : line.m_blocks) {
        if (mode == CProperty::ALIGN_EQUALIZE) {
            block->SetLeft(static_cast<int>(running));
            running += block->m_width + share;
        } else {
            block->SetLeft(x);
            x += block->m_width;
        }
        block->SetTop(line.m_height - block->m_height);
    }
    line.SetRotate(p.vertical ? 90 : 0);
}

void CTextRenderer::Layout() {
    if (m_laidOut) return;
    CProperty& p = m_property;
    COneLine& current = CurrentLine();
    if (!current.m_blocks.empty()) Arrange(current);
    int longest = 0, total = 0;
    for (auto& line : m_lines) {
        if (p.vertical) {
            // Turned lines are set from right to left, each column left of the one before.
            line->SetLeft(p.left + p.height - total);
            line->SetTop(p.top);
        } else {
            line->SetLeft(p.left);
            line->SetTop(p.top + total);
        }
        longest = std::max(longest, line->m_length);
        total += line->m_height;
    }
    if (p.anchorCenter) {
        p.entireAnchorX = p.align == CProperty::ALIGN_LEFT    ? longest / 2
                          : p.align == CProperty::ALIGN_RIGHT ? p.width - longest / 2
                                                              : p.width / 2;
        p.entireAnchorY = total / 2;
    }
    // The whole-text anchor as a point of the renderer; vertical text turns it with the lines.
    const int anchorX = p.vertical ? p.left + p.height - p.entireAnchorY : p.left + p.entireAnchorX;
    const int anchorY = p.vertical ? p.top + p.entireAnchorX : p.top + p.entireAnchorY;
    for (auto& line : m_lines) {
        // The anchor in the line's own coordinates (a vertical line is turned by 90 degrees).
        const int lx = p.vertical ? anchorY - line->GetTop() : anchorX - line->GetLeft();
        const int ly = p.vertical ? line->GetLeft() - anchorX : anchorY - line->GetTop();
        for (auto& block : line->m_blocks) {
            block->SetAnchorX(lx - block->GetLeft());
            block->SetAnchorY(ly - block->GetTop());
            block->SetXScale(p.entireXScale);
            block->SetYScale(p.entireYScale);
            block->SetRotate(p.entireRotate);
            block->SetAlpha(p.entireAlpha);
        }
    }
    SetVisible(p.visible);
    m_laidOut = true;
}

void CTextRenderer::PlaceAfterText(std::shared_ptr<IDisplayObject> object) {
    for (auto& line : m_lines) {
        line->m_attached = CAttachment();
        for (auto& block : line->m_blocks) block->m_attached = CAttachment();
    }
    m_placed = object;
    TouchScene();
    if (!object) return;
    const CProperty& p = m_property;
    COneLine& line = CurrentLine();
    if (line.m_blocks.empty()) {
        line.m_attached = CAttachment{object, 0, 0};
        return;
    }
    const bool fits = p.hung ? line.m_length <= p.width : line.m_length + object->GetWidth() <= p.width;
    if (fits) {
        COneBlock& last = *line.m_blocks.back();
        last.m_attached = CAttachment{object, last.m_width, 0};
    } else {
        COneBlock& first = *line.m_blocks.front();
        first.m_attached = CAttachment{object, 0, first.m_height};
    }
}

void CTextRenderer::UpdateSelf(const CMatrix2D& m, float alpha, int) {
    Layout();
    for (auto& line : m_fading) line->Update(m, alpha);
    for (auto& line : m_lines) line->Update(m, alpha);
}

void CTextRenderer::DrawLines(const std::vector<std::shared_ptr<COneLine>>& lines, const CMatrix2D& m, float alpha,
                              CBlitBatch::CGroup& group) {
    // Something placed after the text draws through its own target, so it would come out below
    // held-back glyphs: such a page is drawn as it goes.
    bool batched = m_batch != nullptr;
    for (size_t i = 0; i < lines.size() && batched; ++i) {
        batched = !lines[i]->m_attached.object;
        for (const auto& block : lines[i]->m_blocks) batched = batched && !block->m_attached.object;
    }
    if (!batched) {
        group.Reset();
        for (auto& line : lines) line->Draw(m, alpha);
        return;
    }
    m_batch->Begin();
    for (auto& line : lines) line->Draw(m, alpha);
    m_batch->End(group);
}

void CTextRenderer::PrepareSharpGlyphs(const std::vector<std::shared_ptr<COneLine>>& lines, double scale) {
    for (const auto& line : lines)
        for (const auto& block : line->m_blocks)
            for (const auto* row : {&block->GetChars(), &block->GetRubyChars()})
                for (const auto& c : *row)
                    c->PrepareSharpGlyph(*m_fonts, scale);
}

void CTextRenderer::DrawSelf(const CMatrix2D& m, float alpha, int) {
    Layout();
    const double scale = CScreenFit::GetDrawingScale();
    if (scale > 1) {
        PrepareSharpGlyphs(m_fading, scale);
        PrepareSharpGlyphs(m_lines, scale);
    }
    // The previous page fades behind the new one.
    DrawLines(m_fading, m, alpha, m_fadingGroup);
    DrawLines(m_lines, m, alpha, m_lineGroup);
}

} // namespace velmora
