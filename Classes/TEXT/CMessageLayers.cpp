/*
 * Keeps the engine's named message layers and routes text runs and text-tag work to the current
 * one. Each layer owns a linkable text renderer, a font stack seeded from the default property,
 * and a per-page tag log that KeepInTagLog caps and that a saved page replays. Draw stores the
 * screen matrix that UpdateFrame and CollectLinks later map the pointer through, so pointer work
 * follows the last drawn frame. The click-wait glyph either toggles a named layer's visibility or,
 * when homing, leaves the layer tree and rides after the text inside the shared CGlyphHolder until
 * HideClickGlyph puts it back.
 */
#include "TEXT/CMessageLayers.h"

#include <cassert>
#include <cstdlib>
#include <set>

#include "GRAPHICS/CLayerSystem.h"
#include "GRAPHICS/CVelmoraLayer.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/CharsetKind.h"
#include "TEXT/CBacklogView.h"

namespace velmora {

// Carries the glyph layer after the text while it follows it. The layer left the tree's pending
// version; the committed version still holds it hidden, so it is drawn from its pending content.
class CMessageLayers::CGlyphHolder : public CDisplayObject {
public:
    // Touches the scene on every change, a reset to null included, so the swap counts as a scene
    // change.
    void Set(std::shared_ptr<CVelmoraLayer> glyph) {
        m_glyph = std::move(glyph);
        TouchScene();
    }
    // Zero size while empty, so the holder measures as nothing when no glyph rides in it.
    int GetWidth() const override { return m_glyph ? m_glyph->GetWidth() : 0; }
    int GetHeight() const override { return m_glyph ? m_glyph->GetHeight() : 0; }

protected:
    void UpdateSelf(const CMatrix2D&, float, int) override {}
    void DrawSelf(const CMatrix2D& m, float alpha, int) override {
        if (m_glyph) m_glyph->DrawPending(m, alpha);
    }

private:
    std::shared_ptr<CVelmoraLayer> m_glyph;
};

namespace {

// The default property with its face in the script's character set.
CTextProperty DefaultProperty(int32_t kind) {
    // Any kind other than UTF-8 and SJIS converts to EUC-JP. The converted face goes to both face
    // and rubyFace; a failed conversion (true) leaves p with its UTF-8 faces untouched.
    CTextProperty p;
    if (kind != CHARSET_UTF8) {
        std::string face;
        if (!Platform::ConvertEncoding("UTF-8", kind == CHARSET_SJIS ? "CP932" : "EUC-JP", p.face, face))
            p.face = p.rubyFace = face;
    }
    return p;
}

} // namespace

// m_backlog is declared last, so it is built after every member it could reach through *this; the
// one holder made here is reused by every homing glyph.
CMessageLayers::CMessageLayers(CVelmora& engine, CLayerSystem& layers,
                               std::shared_ptr<ILayerFactory> layerFactory, FontFactory fonts)
    : m_engine(engine), m_layerSystem(layers), m_layerFactory(std::move(layerFactory)),
      m_fonts(std::move(fonts)), m_holder(std::make_shared<CGlyphHolder>()),
      m_backlog(std::make_unique<CBacklogView>(engine, *this)) {}

// The layer system's lookup is cleared first so it stops reaching into this object, then each
// layer's running text tweens are finished before the renderers go.
CMessageLayers::~CMessageLayers() {
    m_layerSystem.SetMessageLayerLookup(nullptr);
    for (auto& [name, layer] : m_layers) layer.renderer->FinishTextTweens();
}

// The backlog view closes before the layers are dropped, and each renderer finishes its tweens and
// clears before its map entry goes.
void CMessageLayers::Reset() {
    m_backlog->CloseView();
    for (auto& [name, layer] : m_layers) {
        layer.renderer->FinishTextTweens();
        layer.renderer->Clear();
    }
    m_layers.clear();
    m_stack.clear();
    // Re-read from the engine at each Reset and before any layer is made, so new layers start in
    // the face of the current character set.
    m_default = DefaultProperty(m_engine.GetCharsetKind());
    m_rubyOpen = false;
    m_rubyBase.clear();
    m_rubyText.clear();
    m_hidden = false;
    m_glyphOnShow.clear();
    m_glyphNode.reset();
    m_holder->Set(nullptr);
    SetViewLayer(nullptr);
    // The backlog's layer first, then the current one, as a fresh engine has them.
    (void)Get(m_engine.BacklogSettings().layerName);
    // The current layer is the one with the empty name; if the backlog's layer name is also empty,
    // both calls land on the same entry and one layer exists instead of two.
    m_current.clear();
    (void)Get(m_current);
    m_engine.Variables().SetString("s.current_message_layer", m_current);
}

// Looks up without creating, unlike Get.
CMessageLayers::CLayer* CMessageLayers::Find(const std::string& name) {
    auto it = m_layers.find(name);
    return it == m_layers.end() ? nullptr : &it->second;
}

// Each new layer gets its own font renderer from m_fonts but shares the layer factory; its font
// stack starts as one copy of m_default as it is now, so a later SetDefaultProperty leaves
// existing layers alone.
CMessageLayers::CLayer& CMessageLayers::Get(const std::string& name) {
    auto it = m_layers.find(name);
    if (it != m_layers.end()) return it->second;
    CLayer& layer = m_layers[name];
    layer.renderer = std::make_shared<CLinkableTextRenderer>(m_fonts(), m_layerFactory);
    layer.renderer->SetEncoding(m_engine.GetCharsetKind());
    // English in the default face reads as English, not as half-width letters of a Japanese face.
    layer.renderer->SetLatinFallback(true);
    layer.renderer->SetProperty(m_default);
    layer.fontStack.assign(1, m_default);
    return layer;
}

// Hands Activate "1" for a layered layer and null otherwise, then returns whichever layer is
// current afterwards.
CMessageLayers::CLayer& CMessageLayers::Select(const std::string& name, bool layered) {
    Activate(name, layered ? "1" : nullptr);
    return Current();
}

// m_screen is kept for UpdateFrame and CollectLinks, which map the pointer through the matrix of
// the last draw. Hiding waits for the current layer's text tween to finish, so a hide tween still
// shows; once hidden, only the backlog's view layer stays. Layers with a host node are left to the
// layer tree.
void CMessageLayers::Draw(const CMatrix2D& screen) {
    m_screen = screen;
    const bool hidden = m_hidden && IsTextTweenFinished();
    for (auto& [name, layer] : m_layers)
        if (!layer.host && (!hidden || (m_viewing && name == m_viewLayer)))
            layer.renderer->Draw(screen, 255.0f);
}

void CMessageLayers::UpdateFrame() {
    // Cleared first so an early return below leaves IsSettled with no pass to trust.
    m_linkPassValid = false;
    const int32_t state = m_engine.Caret().state;
    // Layer events wait while a transition runs, a dialog is up or the game is loading.
    if (state == STATE_TRANSITION_WAIT || state == STATE_DIALOG || state == STATE_LOADING) return;
    int32_t mouseX = 0, mouseY = 0;
    m_engine.Input().GetMousePoint(mouseX, mouseY);
    float x = 0, y = 0;
    m_screen.Apply(static_cast<float>(mouseX), static_cast<float>(mouseY), x, y);
    const bool pressed = m_engine.Input().IsKeyPressed(1);
    // A callback may jump, replay a voice or clear a page: the layers are collected first. Pages
    // without links (most of them) cost the frame nothing.
    std::vector<std::shared_ptr<CLinkableTextRenderer>> shown;
    // The shared pointers keep each renderer alive even if a link callback removes its layer from
    // the map.
    for (auto& [name, layer] : m_layers)
        if ((m_viewing ? name == m_viewLayer : !m_hidden) && !layer.renderer->GetLinks().empty())
            shown.push_back(layer.renderer);
    for (const auto& renderer : shown)
        renderer->UpdateLinks(x, y, pressed);
    // What the pass saw; a page or a hover that changed since makes the next pass worth running.
    m_linkPassValid = !pressed;
    m_linkPassRevision = CDisplayObject::GetSceneRevision();
    m_linkPassLinks = CLinkableTextRenderer::GetLinkRevision();
}

// One spot per link, with the link's address as its id. Characters that are not live or map to an
// empty rect are skipped, and a link left with no area adds no spot. bounds and the pointer point
// come from the first kept character only, not from the union of areas.
void CMessageLayers::CollectLinks(std::vector<CFocusSpot>& out) const {
    const int32_t kind = m_engine.GetCharsetKind();
    for (const auto& [name, layer] : m_layers) {
        if (!(m_viewing ? name == m_viewLayer : !m_hidden)) continue;
        for (const auto& link : layer.renderer->GetLinks()) {
            CFocusSpot spot;
            spot.kind = CFocusSpot::KIND_LINK;
            spot.id = link.get();
            for (const auto& c : link->GetChars()) {
                if (!c->IsLive()) continue;
                const CRect& a = c->GetArea();
                const CRect r = LogicalBounds(c->GetLocalMatrix(), m_screen, static_cast<float>(a.x),
                                              static_cast<float>(a.y), static_cast<float>(a.width),
                                              static_cast<float>(a.height));
                if (r.IsEmpty()) continue;
                if (spot.areas.empty()) {
                    spot.bounds = r;
                    spot.pointX = r.x + r.width / 2;
                    spot.pointY = r.y + r.height / 2;
                }
                spot.areas.push_back(r);
                // Ruby characters give the spot an area but no text.
                if (c->IsRuby()) continue;
                const uint16_t code = c->GetCode();
                // Codes are 16-bit, so UTF-8 needs at most three bytes: 0xE9 gives C3 A9, 0x3042
                // gives E3 81 82.
                if (kind == CHARSET_UTF8) {
                    if (code < 0x80) {
                        spot.text += static_cast<char>(code);
                    } else if (code < 0x800) {
                        spot.text += static_cast<char>(0xC0 | code >> 6);
                        spot.text += static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        spot.text += static_cast<char>(0xE0 | code >> 12);
                        spot.text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        spot.text += static_cast<char>(0x80 | (code & 0x3F));
                    }
                } else {
                    // Double-byte codes go lead byte first, so 0x82A0 gives 82 A0; codes up to
                    // 0xFF take one byte.
                    if (code > 0xFF) spot.text += static_cast<char>(code >> 8);
                    spot.text += static_cast<char>(code & 0xFF);
                }
            }
            if (!spot.areas.empty()) out.push_back(std::move(spot));
        }
    }
}

bool CMessageLayers::IsSettled() const {
    // Settled when the last UpdateFrame pass saw no press and neither the scene nor the link
    // revision has moved since; otherwise only when no layer on show has links.
    if (m_linkPassValid && m_linkPassRevision == CDisplayObject::GetSceneRevision() &&
        m_linkPassLinks == CLinkableTextRenderer::GetLinkRevision())
        return true;
    for (const auto& [name, layer] : m_layers)
        if ((m_viewing ? name == m_viewLayer : !m_hidden) && !layer.renderer->GetLinks().empty())
            return false;
    return true;
}

std::string CMessageLayers::Param(const CScriptBlock& block, const char* key) {
    // A missing key and an empty value both give an empty string; Has tells them apart.
    auto it = block.parameters.find(key);
    return it == block.parameters.end() ? std::string() : it->second;
}

void CMessageLayers::LogAt(int level, const CScriptBlock& block, const char* format, const std::string& extra) {
    // Every message here names the file and line first, the tag next, and at most one text after.
    m_engine.Log(level, format, m_engine.Caret().file.c_str(), block.line, block.command.c_str(), extra.c_str());
}

bool CMessageLayers::IsRecording(bool internal) const {
    // Tags run internally, tags replayed from a save and tags seen while loading are not logged
    // again.
    return !internal && !m_replaying && m_engine.Caret().state != STATE_LOADING;
}

bool CMessageLayers::IsPageRecord(const CScriptBlock& block) {
    // Kept beside the recording: the message tags call Record, the sound tags RecordTag (voices).
    static const std::set<std::string> kRecorded = {"font",  "/font", "fontinit", "ruby",
                                                    "/ruby", "rt",    "scein",    "sceout",
                                                    "link",  "/link", "voice",    "/voice"};
    // Text runs always count; tags only when their command is in the set.
    return block.type == ScriptBlockType::Text ||
           (block.type == ScriptBlockType::Tag && kRecorded.count(block.command) != 0);
}

bool CMessageLayers::IsSettingRecord(const CScriptBlock& block) {
    return block.type == ScriptBlockType::Tag && (block.command == "prohibit" || block.command == "indent");
}

void CMessageLayers::KeepInTagLog(const CScriptBlock& block) {
    CLayer& layer = Current();
    // The full flag is cleared whenever there is room again, so each page that fills its log warns
    // once. With kMaxTagLog 20000, block 20000 is kept, block 20001 logs the warning and is
    // dropped, and later ones are dropped silently.
    if (layer.tagLog.size() < kMaxTagLog) {
        layer.tagLogFull = false;
        return layer.tagLog.push_back(block);
    }
    // A loop of text tags that never turns the page would otherwise grow it for as long as it runs.
    if (!layer.tagLogFull)
        m_engine.Log(
            1, "%s(%d): [%s] このページのタグ記録が %zu ブロックに達したため、以降はセーブに記録されません。",
            m_engine.Caret().file.c_str(), block.line, block.command.c_str(), kMaxTagLog);
    layer.tagLogFull = true;
}

void CMessageLayers::Record(const CScriptBlock& block, bool internal) {
    // The assert checks only debug builds; a release build records whatever block it is given.
    assert(IsPageRecord(block));
    if (IsRecording(internal)) KeepInTagLog(block);
}

// ---- IMessageHost ------------------------------------------------------------------------------------

int CMessageLayers::AddText(const std::string& text, int line, size_t& stop) {
    // stop is the whole text unless the renderer overflows. With a ruby open the text joins the
    // base and nothing is shown: a 4000-byte base takes 96 more, but 100 more (4100 > 4096)
    // cancels the ruby, discarding its base and reading, and this text is shown normally.
    stop = text.size();
    if (m_rubyOpen) {
        if (m_rubyBase.size() + text.size() <= kMaxRubyBase) {
            m_rubyBase += text;
            return 0;
        }
        // What it collected could never be one block on a line anyway: it goes, and the text
        // from here on is shown again.
        m_engine.Log(1,
                     "%s(%d): rubyタグの親文字が %zu "
                     "バイトを超えたため、このrubyタグを取り消しました。/rubyタグがないか確認してください。",
                     m_engine.Caret().file.c_str(), line, kMaxRubyBase);
        m_rubyOpen = false;
        m_rubyBase.clear();
        m_rubyText.clear();
    }
    size_t rest = 0;
    // A negative result means the page overflowed after rest bytes; stop tells the caller where to
    // resume, and only that placed part is read.
    int result = Current().renderer->AddText(text, &rest);
    // What overflowed comes again on the next page, and is read there.
    Read(result >= 0 ? text : text.substr(0, rest));
    if (result >= 0) return 0;
    stop = rest;
    return result;
}

std::string CMessageLayers::GetPageReading() {
    // Rebuilds the reading from the tag log: a ruby with a non-empty text parameter adds that
    // reading and hides the base text runs until /ruby. A failed conversion to UTF-8 gives an
    // empty string.
    std::string text;
    bool inRuby = false;
    for (const CScriptBlock& block : Current().tagLog) {
        if (block.type == ScriptBlockType::Text) {
            if (!inRuby) text += block.command;
        } else if (block.command == "ruby") {
            const std::string reading = Param(block, "text");
            inRuby = !reading.empty(); // without a reading the base is what is read
            text += reading;
        } else if (block.command == "/ruby") {
            inRuby = false;
        }
    }
    std::string utf8;
    return ScriptTextToUtf8(m_engine.GetCharsetKind(), text, utf8) ? std::string() : utf8;
}

void CMessageLayers::Read(const std::string& text) {
    if (!m_readingSink || text.empty()) return;
    std::string utf8;
    // A failed conversion drops the text without calling the sink.
    if (!ScriptTextToUtf8(m_engine.GetCharsetKind(), text, utf8)) m_readingSink(utf8, false);
}

void CMessageLayers::RecordTag(const CScriptBlock& block) {
    assert(IsPageRecord(block));
    // Unlike Record there is no internal flag: only replay and loading keep a tag out.
    if (!m_replaying && m_engine.Caret().state != STATE_LOADING) KeepInTagLog(block);
}

void CMessageLayers::StartTextTweens(const std::string& type, bool skipping) {
    CLayer& layer = Current();
    static const CTweenList kNone;
    auto it = layer.tweens.find(type);
    // Skipping, or a type the layer has no list for, applies the empty list. "in" goes on top of
    // what runs; any other type first finishes and invalidates the running tweens.
    const CTweenList& list = skipping || it == layer.tweens.end() ? kNone : it->second;
    if (type == "in") {
        layer.renderer->ApplyTextTweens(list, true);
        return;
    }
    layer.renderer->FinishTextTweensAndInvalidate();
    layer.renderer->ApplyTextTweens(list, false);
}

bool CMessageLayers::IsTextTweenFinished() { return Current().renderer->IsTextTweenFinished(); }
void CMessageLayers::FinishTextTweens() { Current().renderer->FinishTextTweens(); }
bool CMessageLayers::IsOutTweenFinished() { return Current().renderer->IsOutTweenFinished(); }

void CMessageLayers::SetWindowHidden(bool hidden) {
    // An unchanged state does not touch the scene.
    if (hidden == m_hidden) return;
    m_hidden = hidden;
    CDisplayObject::TouchScene();
}

void CMessageLayers::ShowClickGlyph(bool pageWait) {
    // Only one glyph is on show at a time; a second call before HideClickGlyph does nothing. The
    // name is kept even when no such layer exists, so the next hide only clears it.
    if (!m_glyphOnShow.empty()) return;
    CLayer& layer = Current();
    const CVelmora::CGlyphInfo& g = layer.glyph;
    const bool set = pageWait ? g.pageSet : g.lineSet;
    const std::string& name = pageWait ? g.pageLayer : g.lineLayer;
    if (!set || name.empty()) return;
    std::shared_ptr<CVelmoraLayer> node = m_layerSystem.FindLayer(name);
    m_glyphOnShow = name;
    m_glyphHoming = g.homing;
    if (!node) return;
    // Without homing the glyph stays in the tree and only its visibility changes.
    if (!g.homing) {
        m_layerSystem.SetLayerVisible(name, true);
        return;
    }
    // Out of the pending tree; the committed tree keeps it hidden until it comes back.
    if (m_layerSystem.GetRoot().SetChild(name, nullptr)) return;
    // Page waits place it by the rp offsets, line waits by left and top.
    node->SetLeft(pageWait ? g.rpLeft : g.left);
    node->SetTop(pageWait ? g.rpTop : g.top);
    node->SetVisible(true);
    m_glyphNode = node;
    m_holder->Set(node);
    // The holder, not the node, is placed after the text, so the node is drawn from its pending
    // content.
    layer.renderer->PlaceAfterText(m_holder);
}

void CMessageLayers::HideClickGlyph() {
    if (m_glyphOnShow.empty()) return;
    // Copied before it is cleared so the steps below still have the name.
    const std::string name = m_glyphOnShow;
    m_glyphOnShow.clear();
    if (!m_glyphHoming) {
        m_layerSystem.SetLayerVisible(name, false);
        return;
    }
    // Without a held node (the layer was missing or did not leave the tree) there is nothing to
    // put back.
    if (!m_glyphNode) return;
    std::shared_ptr<CVelmoraLayer> node = std::move(m_glyphNode);
    m_glyphNode.reset();
    m_holder->Set(nullptr);
    // Hidden before it returns, so the node comes back into the tree invisible.
    node->SetVisible(false);
    Current().renderer->PlaceAfterText(nullptr);
    // A layer of that name made while the glyph was out is not replaced.
    if (!m_layerSystem.FindLayer(name)) (void)m_layerSystem.GetRoot().SetChild(name, node);
}

// ---- var functions -------------------------------------------------------------------------------------

bool CMessageLayers::RunVarFunction(const CScriptBlock& b) {
    // Returns true when the system name was handled here or by the backlog, false to let other
    // handlers try.
    const std::string system = Param(b, "system"), name = Param(b, "name");
    CVelmoraVariables& v = m_engine.Variables();
    if (system == "get_message_layer_width" || system == "get_message_layer_height") {
        CTextRenderer& r = *Current().renderer;
        v.SetInt(name, system == "get_message_layer_width" ? r.GetTextWidth() : r.GetTextHeight());
        return true;
    }
    if (system == "get_font") {
        // Faces set on end for vertical writing ("@" names) are a Windows thing: there are none here.
        std::vector<std::string> families;
        // A flag counts as on when present with any value but "0", an empty value included;
        // vertical on yields an empty list and a size of 0.
        if (!(Has(b, "vertical") && Param(b, "vertical") != "0"))
            families = ListInstalledFontFamilies(Has(b, "monospace") && Param(b, "monospace") != "0");
        const int32_t kind = m_engine.GetCharsetKind();
        int32_t count = 0;
        // Indices stay contiguous: with three families and the second unconvertible, name.0 and
        // name.1 are set and name.size is 2.
        for (const std::string& family : families) {
            std::string name8 = family;
            if (kind != CHARSET_UTF8 &&
                Platform::ConvertEncoding("UTF-8", kind == CHARSET_SJIS ? "CP932" : "EUC-JP", family, name8))
                continue; // a name the script's character set cannot hold could not be asked for either
            v.SetString(name + "." + std::to_string(count++), name8);
        }
        v.SetInt(name + ".size", count);
        return true;
    }
    // The backlog's functions are tried before get_message_tags.
    if (m_backlog->RunVarFunction(b, v)) return true;
    if (system == "get_message_tags") {
        CLayer* layer = Find(Param(b, "id"));
        // An unknown id is still handled but sets nothing, not even name.size.
        if (!layer) return true;
        std::vector<std::string> items;
        const std::string allfont = Param(b, "allfont");
        // With allfont on, the page-start font properties come first, then the tag log: two
        // properties and five blocks give name.0 to name.6 and a size of 7.
        if (Has(b, "allfont") && allfont != "0")
            for (const CTextProperty& p : layer->pageStart) items.push_back(p.ToText());
        for (const CScriptBlock& block : layer->tagLog) items.push_back(block.ToText(m_engine.GetCharsetKind()));
        for (size_t i = 0; i < items.size(); ++i) v.SetString(name + "." + std::to_string(i), items[i]);
        v.SetInt(name + ".size", static_cast<int32_t>(items.size()));
        return true;
    }
    return false;
}

} // namespace velmora
