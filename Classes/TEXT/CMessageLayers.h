// The engine's message layers: text layers by name, the current one, and per layer its font stack,
// the tag log of the current page, its text tween lists and its click-wait glyph. Text runs and the
// text tags (font, ruby, rt, rp, chgmsg, glyph, scetween, ...) reach the current layer through here;
// the interpreter sees it as its IMessageHost.
//
// Use: construct once the graphics system runs, Register the tags on the engine, Reset at every
// engine initialisation, Draw the layers not hosted in the layer tree after the tree each frame.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GRAPHICS/CFocusSpot.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/EngineHosts.h"
#include "TEXT/CLinkableTextRenderer.h"
#include "TEXT/CTextRenderer.h"

namespace velmora {

class CBacklogView;
class CLayerSystem;
class CVelmoraLayer;

class CMessageLayers : public IMessageHost {
public:
    using CTweenList = CTextRenderer::CTweenList;
    using FontFactory = std::function<std::shared_ptr<CFontRenderer>()>;

    // One message layer with what the engine keeps beside it.
    struct CLayer {
        std::shared_ptr<CLinkableTextRenderer> renderer;
        std::vector<CTextProperty> fontStack;     // bottom: the state at the layer's first use
        std::vector<CTextProperty> pageStart;     // the font stack when the page began
        std::vector<CScriptBlock> tagLog;         // text runs and text tags of the current page
        bool tagLogFull = false;                  // it reached kMaxTagLog and that was said
        std::vector<CScriptBlock> settingTags;    // prohibit and indent, which outlive pages
        std::map<std::string, CTweenList> tweens; // "in", "out", "show", "hide"
        CVelmora::CGlyphInfo glyph;
        std::shared_ptr<CVelmoraLayer> host; // the node hosting it in the layer tree (layered)
    };

    // What an ended page hands on (the backlog takes it): the layer name, the page-start font stack,
    // the tag log, and the annotation.
    using PageSink = std::function<void(const std::string& layer, const std::vector<CTextProperty>& pageStart,
                                        const std::vector<CScriptBlock>& tagLog, const std::string& annotation)>;

    // `engine`, `layers` must outlive this object; `fonts` makes one font renderer per text layer.
    CMessageLayers(CVelmora& engine, CLayerSystem& layers, std::shared_ptr<ILayerFactory> layerFactory,
                   FontFactory fonts);
    ~CMessageLayers() override;
    CMessageLayers(const CMessageLayers&) = delete;
    CMessageLayers& operator=(const CMessageLayers&) = delete;

    // Installs the text tags and the "~name" lookup of the layer tags.
    void Register();
    // Boot and `reset`: no layers but a fresh current one, default font property, empty stacks.
    void Reset();
    // The layers not hosted in the layer tree, after it, with the screen matrix.
    void Draw(const CMatrix2D& screen);
    // Whether a replay (loading a save) runs: tags are then not recorded again.
    void SetReplaying(bool replaying) { m_replaying = replaying; }
    void SetPageSink(PageSink sink) { m_pageSink = std::move(sink); }
    // Where the text of the current page goes as it is shown (self-voicing), in UTF-8: ruby as its
    // reading. `pageEnd` (with an empty text) says the page was cleared.
    using ReadingSink = std::function<void(const std::string& text, bool pageEnd)>;
    void SetReadingSink(ReadingSink sink) { m_readingSink = std::move(sink); }
    // What the current page says so far, as the reading sink had it (for reading aloud switched on
    // in the middle of a page).
    std::string GetPageReading();
    // The layer the backlog shows its pages in while it is open: it stays on screen and alone
    // reacts to the pointer while the other layers are hidden. Null when the backlog closes.
    void SetViewLayer(const std::string* name) {
        m_viewing = name != nullptr;
        m_viewLayer = name ? *name : std::string();
    }
    CBacklogView& Backlog() { return *m_backlog; }

    // ---- IMessageHost --------------------------------------------------------------------------
    int AddText(const std::string& text, int line, size_t& stop) override;
    bool TakeOverfull() override { return Current().renderer->TakeOverfull(); }
    void RecordTag(const CScriptBlock& block) override;
    // What a page's tag log holds: text runs and the text tags that record themselves (fonts, ruby,
    // appearance lists, links, voices). A saved game's page replays only these.
    static bool IsPageRecord(const CScriptBlock& block);
    // The layer settings that outlive pages (`prohibit`, `indent`).
    static bool IsSettingRecord(const CScriptBlock& block);
    void StartTextTweens(const std::string& type, bool skipping) override;
    bool IsTextTweenFinished() override;
    void FinishTextTweens() override;
    bool IsOutTweenFinished() override;
    void ShowClickGlyph(bool pageWait) override;
    void HideClickGlyph() override;
    void SetWindowHidden(bool hidden) override;
    bool RunVarFunction(const CScriptBlock& block) override;
    // The links of the layers on show follow the pointer; a click on one runs it.
    void UpdateFrame() override;
    // The last link pass saw the pages as they are, or no layer on show has links: a page that
    // changed under a pointer that did not move has no hover the next frame would find.
    bool IsSettled() const;
    // Every link that a click would run now, on the layers the pointer reaches (the backlog's
    // while it is shown), as focus spots: one area per character, the pointer's place on the first.
    void CollectLinks(std::vector<CFocusSpot>& out) const;

    // ---- state for the backlog, saves and tests ------------------------------------------------
    const std::string& GetCurrentName() const { return m_current; }
    CLayer& Current() { return Get(m_current); }
    // The layer of that name, or null.
    CLayer* Find(const std::string& name);
    // The layer of that name, made (with the default font property) on first use.
    CLayer& Get(const std::string& name);
    const std::map<std::string, CLayer>& GetLayers() const { return m_layers; }
    const std::vector<std::string>& GetStack() const { return m_stack; }
    const CTextProperty& GetDefaultProperty() const { return m_default; }
    bool IsRubyOpen() const { return m_rubyOpen; }
    // Restoring a saved game: make the layer of that name current (made on first use, hosted in
    // the layer tree when `layered`), and set the default property and the `chgmsg` stack.
    CLayer& Select(const std::string& name, bool layered);
    void SetDefaultProperty(const CTextProperty& property) { m_default = property; }
    void SetStack(std::vector<std::string> stack) { m_stack = std::move(stack); }

private:
    class CGlyphHolder;
    void Activate(const std::string& name, const char* layered);
    bool IsRecording(bool internal) const;
    // Adds to the current page's tag log, up to kMaxTagLog blocks (far more than a page holds).
    void KeepInTagLog(const CScriptBlock& block);
    static constexpr size_t kMaxTagLog = 20000;
    void Record(const CScriptBlock& block, bool internal);
    void LogAt(int level, const CScriptBlock& block, const char* format, const std::string& extra = std::string());
    static std::string Param(const CScriptBlock& block, const char* key);
    static bool Has(const CScriptBlock& block, const char* key) { return block.parameters.count(key) != 0; }

    // Tags.
    bool TagFont(CScriptBlock& b, bool internal);
    bool TagFontEnd(CScriptBlock& b, bool internal);
    bool TagFontInit(CScriptBlock& b, bool internal);
    bool TagFontDefault(CScriptBlock& b, bool internal);
    bool TagRuby(CScriptBlock& b, bool internal);
    bool TagRubyEnd(CScriptBlock& b, bool internal);
    bool TagRt(CScriptBlock& b, bool internal);
    bool TagRp(CScriptBlock& b, bool internal);
    bool TagProhibit(CScriptBlock& b, bool internal);
    bool TagIndent(CScriptBlock& b, bool internal);
    bool TagChgmsg(CScriptBlock& b, bool internal);
    bool TagChgmsgEnd(CScriptBlock& b, bool internal);
    bool TagGlyph(CScriptBlock& b, bool internal);
    bool TagSceTween(CScriptBlock& b, bool internal);
    bool TagSceInOut(CScriptBlock& b, bool internal);
    bool TagLink(CScriptBlock& b, bool internal);
    bool TagLinkEnd(CScriptBlock& b, bool internal);
    bool TagLinkSwitch(CScriptBlock& b, bool internal);
    // Characters of `text` in the script's character set.
    std::vector<std::string> SplitChars(const std::string& text) const;
    void RememberSetting(const CScriptBlock& b);
    // Hands `text` (in the script's character set) to the reading sink.
    void Read(const std::string& text);

    CVelmora& m_engine;
    CLayerSystem& m_layerSystem;
    std::shared_ptr<ILayerFactory> m_layerFactory;
    FontFactory m_fonts;
    std::map<std::string, CLayer> m_layers;
    std::string m_current;
    std::vector<std::string> m_stack;
    CTextProperty m_default;
    bool m_rubyOpen = false;
    std::string m_rubyBase, m_rubyText;
    // An open ruby collects text until its end tag; a ruby never closed (its end tag lost to a
    // wrong character set) would collect the rest of the game. Past this many bytes it is dropped.
    static constexpr size_t kMaxRubyBase = 4096;
    bool m_replaying = false;
    bool m_hidden = false;
    // The scene revision the last link pass ran at (UpdateFrame), and whether it saw everything.
    bool m_linkPassValid = false;
    uint64_t m_linkPassRevision = 0, m_linkPassLinks = 0;
    std::string m_glyphOnShow; // the layer name of the glyph on show, empty when none
    bool m_glyphHoming = false;
    std::shared_ptr<CVelmoraLayer> m_glyphNode;
    std::shared_ptr<CGlyphHolder> m_holder;
    PageSink m_pageSink;
    ReadingSink m_readingSink;
    bool m_viewing = false;
    std::string m_viewLayer;
    CMatrix2D m_screen; // what the overlays were last drawn with: the pointer goes through it
    std::unique_ptr<CBacklogView> m_backlog;
};

} // namespace velmora
