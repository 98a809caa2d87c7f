// The text tags of the message layers: fonts, ruby, line and page breaks, prohibitions, bracket
// indents, switching layers, the click-wait glyph and the text tween lists.
#include <cassert>
#include <cstdlib>

#include "GRAPHICS/CLayerSystem.h"
#include "GRAPHICS/CVelmoraLayer.h"
#include "GRAPHICS/TTween.h"
#include "SCRIPT/CRandom.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/CharsetKind.h"
#include "TEXT/CBacklogView.h"
#include "TEXT/CMessageLayers.h"
#include "SCRIPT/ScriptNumbers.h"

namespace velmora {

namespace {

// Shared by TagChgmsg and TagChgmsgEnd, both of which pass the newly current layer name as the
// last argument after the block.
const char kMessageChanged[] = "%s(%d): [%s] メッセージレイヤーが %s に変更されました。";

// The eight list names scetween accepts, and whether the characters appear (true) or vanish.
bool ListDirection(const std::string& type, bool& appear) {
    static const char* const kAppear[] = {"in", "show", "backlog_down_in", "backlog_up_in"};
    static const char* const kVanish[] = {"out", "hide", "backlog_down_out", "backlog_up_out"};
    // The comma expression sets `appear` before returning true; any name outside both lists
    // returns false, which makes TagSceTween ignore the tag.
    for (const char* t : kAppear)
        if (type == t) return appear = true, true;
    for (const char* t : kVanish)
        if (type == t) return appear = false, true;
    return false;
}

} // namespace

// Binds each tag name to a member handler through the engine, so one handler can serve several
// names (scein and sceout, the three link switches) and branch on b.command. It then registers the
// backlog's own tags and lets the layer system resolve a message layer name to its renderer, or to
// null when Find returns no layer.
void CMessageLayers::Register() {
    using Tag = bool (CMessageLayers::*)(CScriptBlock&, bool);
    const std::pair<const char*, Tag> tags[] = {
        {"font", &CMessageLayers::TagFont},         {"/font", &CMessageLayers::TagFontEnd},
        {"fontinit", &CMessageLayers::TagFontInit}, {"fontdefault", &CMessageLayers::TagFontDefault},
        {"ruby", &CMessageLayers::TagRuby},         {"/ruby", &CMessageLayers::TagRubyEnd},
        {"rt", &CMessageLayers::TagRt},             {"rp", &CMessageLayers::TagRp},
        {"prohibit", &CMessageLayers::TagProhibit}, {"indent", &CMessageLayers::TagIndent},
        {"chgmsg", &CMessageLayers::TagChgmsg},     {"/chgmsg", &CMessageLayers::TagChgmsgEnd},
        {"glyph", &CMessageLayers::TagGlyph},       {"scetween", &CMessageLayers::TagSceTween},
        {"scein", &CMessageLayers::TagSceInOut},    {"sceout", &CMessageLayers::TagSceInOut},
        {"link", &CMessageLayers::TagLink},         {"/link", &CMessageLayers::TagLinkEnd},
        {"linkreset", &CMessageLayers::TagLinkSwitch},
        {"linkenable", &CMessageLayers::TagLinkSwitch},
        {"linkdisable", &CMessageLayers::TagLinkSwitch},
    };
    // Each handler holds a raw `this`, so it stays valid only while this object lives.
    for (const auto& [name, tag] : tags)
        m_engine.SetHandler(name, [this, tag = tag](CScriptBlock& b, bool internal) { return (this->*tag)(b, internal); });
    m_backlog->Register();
    m_layerSystem.SetMessageLayerLookup([this](const std::string& name) -> std::shared_ptr<IDisplayObject> {
        CLayer* layer = Find(name);
        return layer ? layer->renderer : nullptr;
    });
}

// ---- fonts ---------------------------------------------------------------------------------------------

bool CMessageLayers::TagFont(CScriptBlock& b, bool internal) {
    // Starts from the current property, so parameters the tag does not name keep their values.
    CLayer& layer = Current();
    CTextProperty p = layer.renderer->GetProperty();
    for (const auto& [key, value] : b.parameters)
        if (key != "stack") (void)p.SetParameter(key, value);
    layer.renderer->SetProperty(p);
    const auto stack = b.parameters.find("stack");
    // Pushes a new entry unless stack="0" is given on a non-empty stack, which replaces the top
    // instead. Example: default, then [font size=30] pushes (two entries), then [font color=red
    // stack=0] replaces the top (still two), then [/font] returns to the default.
    if (layer.fontStack.empty() || stack == b.parameters.end() || stack->second != "0") layer.fontStack.push_back(p);
    else layer.fontStack.back() = p;
    Record(b, internal);
    return false;
}

bool CMessageLayers::TagFontEnd(CScriptBlock& b, bool internal) {
    CLayer& layer = Current();
    // The bottom entry is never popped, so a lone [/font] only logs and the font stays as it is.
    if (layer.fontStack.size() > 1) {
        layer.fontStack.pop_back();
        layer.renderer->SetProperty(layer.fontStack.back());
    } else {
        LogAt(3, b, "%s(%d): [%s] 対になるfontタグが見つかりません。");
    }
    Record(b, internal);
    return false;
}

bool CMessageLayers::TagFontInit(CScriptBlock& b, bool internal) {
    CLayer& layer = Current();
    // Both the renderer and the stack go back to m_default, leaving a single entry, so a following
    // [/font] has nothing to pop.
    layer.renderer->SetProperty(m_default);
    layer.fontStack.assign(1, m_default);
    Record(b, internal);
    return false;
}

bool CMessageLayers::TagFontDefault(CScriptBlock& b, bool) {
    // Changes only the stored default; text already on a layer keeps its font until fontinit
    // applies it. The tag is not passed to Record.
    for (const auto& [key, value] : b.parameters) (void)m_default.SetParameter(key, value);
    return false;
}

// ---- ruby, lines, pages ----------------------------------------------------------------------------------

bool CMessageLayers::TagRuby(CScriptBlock& b, bool internal) {
    // A nested ruby is logged and then still recorded, while the open ruby keeps its base and
    // reading.
    if (m_rubyOpen) {
        LogAt(1, b, "%s(%d): [%s] rubyタグは二重にできません。");
    } else {
        m_rubyOpen = true;
        m_rubyBase.clear();
        m_rubyText = Param(b, "text");
    }
    Record(b, internal);
    return false;
}

bool CMessageLayers::TagRubyEnd(CScriptBlock& b, bool internal) {
    if (!m_rubyOpen) {
        LogAt(1, b, "%s(%d): [%s] 対になるrubyタグが見つかりません。");
        return false;
    }
    // The base collected since [ruby] is drawn together with its reading in one call.
    const int result = Current().renderer->AddString(m_rubyBase, m_rubyText);
    const std::string& file = m_engine.Caret().file;
    // On overflow the same [/ruby] is queued behind a click wait ("@") and a page break ("rp"), so
    // it runs again on the cleared page. The ruby state is left open for that retry, which is why
    // this path returns before the reset below.
    if (result == CTextRenderer::ADD_OVERFLOW) {
        m_engine.Log(2, "%s(%d): メッセージレイヤーがあふれました。(%s)", file.c_str(), b.line, m_rubyBase.c_str());
        m_engine.Variables().SetInt("s.overflowed", 1);
        auto& pending = m_engine.Caret().pending;
        pending.emplace_back(ScriptBlockType::Tag, b.line, "@");
        pending.emplace_back(ScriptBlockType::Tag, b.line, "rp");
        pending.push_back(b);
        return false;
    }
    // A base too wide for any single line is logged and not recorded, but the ruby state still
    // resets below.
    if (result == CTextRenderer::ADD_TOO_WIDE)
        m_engine.Log(2, "%s(%d): このシナリオブロックは単体で一行に収まらないため無視されます。(%s)", file.c_str(), b.line,
                     m_rubyBase.c_str());
    else {
        Record(b, internal);
        // Ruby tells how the base is read, which is what a listener needs.
        Read(m_rubyText.empty() ? m_rubyBase : m_rubyText);
    }
    if (Current().renderer->TakeOverfull()) m_engine.LogOverfull(b.line, m_rubyBase);
    m_rubyOpen = false;
    m_rubyBase.clear();
    m_rubyText.clear();
    return false;
}

bool CMessageLayers::TagRt(CScriptBlock& b, bool internal) {
    Current().renderer->NewLine();
    Record(b, internal);
    return false;
}

// While skipping, the page is cleared without the layer's "out" tween list.
bool CMessageLayers::TagRp(CScriptBlock& b, bool internal) {
    CLayer& layer = Current();
    HideClickGlyph();
    if (m_engine.IsSkipping()) layer.renderer->Clear();
    else layer.renderer->Clear(layer.tweens["out"]);
    // The page goes to the sink only when recording and a sink is set. backlog="0" opts out, any
    // other value opts in, and without the parameter the engine's writeByDefault decides.
    if (IsRecording(internal) && m_pageSink) {
        const auto it = b.parameters.find("backlog");
        if (it == b.parameters.end() ? m_engine.BacklogSettings().writeByDefault : it->second != "0")
            m_pageSink(m_current, layer.pageStart, layer.tagLog, m_engine.Variables().GetString("s.backlog.annotation"));
    }
    // Reset after the sink has read them, so the next page's start is the font stack in force now,
    // while the sink received the old pageStart.
    layer.tagLog.clear();
    layer.pageStart = layer.fontStack;
    if (m_readingSink) m_readingSink(std::string(), true);
    return false;
}

// ---- layer settings ----------------------------------------------------------------------------------------

std::vector<std::string> CMessageLayers::SplitChars(const std::string& text) const {
    std::vector<std::string> out;
    const char* at = text.data();
    const char* end = at + text.size();
    // Each step advances by CharLength for the engine's character set, so a multi-byte character
    // becomes one entry.
    while (at < end) {
        const size_t n = CharLength(m_engine.GetCharsetKind(), at, end);
        out.emplace_back(at, n);
        at += n;
    }
    return out;
}

void CMessageLayers::RememberSetting(const CScriptBlock& b) {
    assert(IsSettingRecord(b));
    // Nothing is stored while replaying or loading, so re-running the stored tags does not rewrite
    // the list.
    if (m_replaying || m_engine.Caret().state == STATE_LOADING) return;
    std::vector<CScriptBlock>& settings = Current().settingTags;
    // Keeps one block per command on the current layer, and the latest one replaces the earlier
    // one.
    for (CScriptBlock& s : settings)
        if (s.command == b.command) return void(s = b);
    settings.push_back(b);
}

bool CMessageLayers::TagProhibit(CScriptBlock& b, bool) {
    // Prohibitions are passed as whole characters: `head` and `foot` are split the same way.
    Current().renderer->SetProhibit(SplitChars(Param(b, "head")), SplitChars(Param(b, "foot")));
    RememberSetting(b);
    return false;
}

bool CMessageLayers::TagIndent(CScriptBlock& b, bool) {
    const std::vector<std::string> chars = SplitChars(Param(b, "pair"));
    // Consecutive characters pair up, opening bracket first. Example: pair="「」（" gives the
    // characters 「, 」 and （, so the map holds only 「 to 」.
    std::map<std::string, std::string> pairs;
    // An odd character at the end has no partner and is left out.
    for (size_t i = 0; i + 1 < chars.size(); i += 2) pairs[chars[i]] = chars[i + 1];
    const auto nest = b.parameters.find("nest");
    // Nesting is on only when `nest` is given and is not "0".
    Current().renderer->SetPairs(pairs, nest != b.parameters.end() && nest->second != "0");
    RememberSetting(b);
    return false;
}

// ---- switching layers ------------------------------------------------------------------------------------

void CMessageLayers::Activate(const std::string& name, const char* layered) {
    CLayer& layer = Get(name);
    // A null `layered` leaves hosting as it is. "0" removes the layer from the root tree, and any
    // other value hosts it unless it is already hosted.
    if (layered) {
        if (std::string(layered) == "0") {
            if (layer.host) {
                (void)m_layerSystem.GetRoot().SetChild(name, nullptr);
                layer.host.reset();
            }
        } else if (!layer.host) {
            // Hosted in the tree under its own name: edits reach the screen without a flip.
            auto host = std::make_shared<CVelmoraLayer>(&m_layerSystem.GetSurfaces(), layer.renderer);
            host->SetImmediate(true);
            // The host is kept only when SetChild returns false; otherwise layer.host stays empty
            // and a later call tries again.
            if (!m_layerSystem.GetRoot().SetChild(name, host)) layer.host = std::move(host);
        }
        CDisplayObject::TouchScene();
    }
    m_current = name;
    // Mirrors the current layer name into the script variable.
    m_engine.Variables().SetString("s.current_message_layer", m_current);
}

bool CMessageLayers::TagChgmsg(CScriptBlock& b, bool) {
    const auto stack = b.parameters.find("stack");
    // The previous layer is pushed unless stack="0", so [/chgmsg] can return to it.
    if (stack == b.parameters.end() || stack->second != "0") m_stack.push_back(m_current);
    // Without `id`, the layer name is a random 16-bit number as text.
    const std::string name = Has(b, "id") ? Param(b, "id") : std::to_string(CRandom::Draw16());
    const auto layered = b.parameters.find("layered");
    Activate(name, layered == b.parameters.end() ? nullptr : layered->second.c_str());
    LogAt(3, b, kMessageChanged, m_current);
    return false;
}

bool CMessageLayers::TagChgmsgEnd(CScriptBlock& b, bool) {
    // With an empty stack the current layer stays and the log names it.
    if (m_stack.empty()) {
        LogAt(3, b, "%s(%d): [%s] 対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは %s です。", m_current);
        return false;
    }
    std::string name = m_stack.back();
    m_stack.pop_back();
    // Passing null keeps the restored layer's hosting as it was.
    Activate(name, nullptr);
    LogAt(3, b, kMessageChanged, m_current);
    return false;
}

// ---- the click-wait glyph -----------------------------------------------------------------------------------

bool CMessageLayers::TagGlyph(CScriptBlock& b, bool) {
    // Offsets not given on this tag keep their earlier values, but lineSet and lineLayer follow
    // whether `layer` is present on this tag.
    HideClickGlyph();
    CVelmora::CGlyphInfo& g = Current().glyph;
    auto number = [&b](const char* key, int32_t& into) {
        if (Has(b, key))
            into = ClampGeometry(ReadScriptInt(Param(b, key))); // an offset added to the text end
    };
    g.lineSet = Has(b, "layer");
    g.lineLayer = Param(b, "layer");
    number("left", g.left);
    number("top", g.top);
    // Without rplayer, the page-end glyph copies the line glyph's layer and offsets, including
    // offsets kept from earlier tags.
    if (Has(b, "rplayer")) {
        g.pageSet = true;
        g.pageLayer = Param(b, "rplayer");
        number("rpleft", g.rpLeft);
        number("rptop", g.rpTop);
    } else {
        g.pageSet = g.lineSet;
        g.pageLayer = g.lineLayer;
        g.rpLeft = g.left;
        g.rpTop = g.top;
    }
    if (Has(b, "homing")) g.homing = Param(b, "homing") != "0";
    // Each named layer is hidden now; a name the layer system cannot find is logged and skipped.
    for (const std::string& name : {g.lineLayer, g.pageLayer}) {
        if (name.empty()) continue;
        if (m_layerSystem.FindLayer(name)) m_layerSystem.SetLayerVisible(name, false);
        else
            m_engine.Log(2, "%s(%d): [%s id=\"%s\"] 指定されたレイヤーが見つかりません。", m_engine.Caret().file.c_str(),
                         b.line, b.command.c_str(), name.c_str());
    }
    return false;
}

// ---- text tweens ---------------------------------------------------------------------------------------------

bool CMessageLayers::TagSceTween(CScriptBlock& b, bool) {
    const std::string mode = Param(b, "mode"), type = Param(b, "type");
    bool appear = false;
    if (!ListDirection(type, appear)) return false;
    // A list name the backlog pages know goes to their list; otherwise it goes to the current
    // layer's list of that name, which operator[] creates on first use.
    CTweenList* backlog = m_backlog->Pages().TweenList(type);
    CTweenList& list = backlog ? *backlog : Current().tweens[type];
    if (mode == "init") {
        list.clear();
        return false;
    }
    // Modes other than "init" and "add" do nothing.
    if (mode != "add") return false;
    CTextRenderer::CTweenInfo info;
    static const char* const kParams[] = {"left", "top", "alpha", "xscale", "yscale", "rotate"};
    std::string param = Param(b, "param");
    // Example: "entirealpha" sets wholeText and leaves "alpha", which matches index 2 below; a
    // bare "entire" is not stripped and matches nothing.
    if (param.compare(0, 6, "entire") == 0 && param.size() > 6) {
        info.wholeText = true;
        param = param.substr(6);
    }
    for (int32_t i = 0; i < 6; ++i)
        if (param == kParams[i]) info.param = i;
    // A tween with no matched parameter never applies to the whole text.
    if (info.param == CTextRenderer::CTweenInfo::PARAM_NONE) info.wholeText = false;
    const std::string ease = Param(b, "ease");
    const int type31 = EaseTypeFromName(ease);
    // A result of 0 for any name other than "none" is taken as unknown and replaced by 31; "none"
    // keeps 0.
    info.ease = type31 == 0 && ease != "none" ? 31 : type31;
    info.diff = ReadScriptInt(Param(b, "diff"));
    // Scale differences are given in percent and stored through PercentToFixed; the other
    // parameters are stored as read.
    if (info.param == CTextRenderer::CTweenInfo::PARAM_XSCALE ||
        info.param == CTextRenderer::CTweenInfo::PARAM_YSCALE)
        info.diff = CTextProperty::PercentToFixed(info.diff);
    info.msec = ReadScriptInt(Param(b, "msec"));
    info.delay = ReadScriptInt(Param(b, "delay"));
    info.randomDelay = Has(b, "randomdelay") && Param(b, "randomdelay") != "0";
    info.vanish = !appear;
    list.push_back(info);
    return false;
}

bool CMessageLayers::TagSceInOut(CScriptBlock& b, bool internal) {
    // scein starts the "show" list and sceout starts the "hide" list.
    StartTextTweens(b.command == "scein" ? "show" : "hide", false);
    Record(b, internal);
    return false;
}

// ---- links ----------------------------------------------------------------------------------------------

bool CMessageLayers::TagLink(CScriptBlock& b, bool internal) {
    // Written into the block itself, so the recorded copy names the file too.
    if (!Has(b, "file")) b.parameters["file"] = m_engine.Caret().file;
    const CScriptBlock link = b;
    CVelmora& engine = m_engine;
    // The callback holds its own copy of the block, but holds the engine by reference.
    Current().renderer->LinkBegin([&engine, link] {
        // A failed jump or call is reported and nothing more happens: the handler does not run.
        if (engine.RunEventBlock(link))
            engine.Log(1, "%s(%d): [%s file=\"%s\" label=\"%s\"] 指定された場所は見つかりません。",
                       engine.Caret().file.c_str(), link.line, link.command.c_str(),
                       Param(link, "file").c_str(), Param(link, "label").c_str());
    });
    Record(b, internal);
    return false;
}

bool CMessageLayers::TagLinkEnd(CScriptBlock& b, bool internal) {
    Current().renderer->LinkEnd();
    Record(b, internal);
    return false;
}

bool CMessageLayers::TagLinkSwitch(CScriptBlock& b, bool) {
    // Only linkdisable disables links; linkreset and linkenable both enable them. None of the
    // three is recorded.
    if (b.command == "linkdisable")
        Current().renderer->DisableLinks();
    else
        Current().renderer->EnableLinks();
    return false;
}

} // namespace velmora
