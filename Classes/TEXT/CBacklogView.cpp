/*
 * Connects the backlog store to the script engine and the message layers. Register makes this
 * object the engine's backlog host, installs the backlog and writebacklog tags, and sets the page
 * sink that files each finished page. OpenView borrows the configured message layer and remembers
 * its text property as the base. TurnPage moves between pages with the backlog tween lists, and
 * CloseView clears the layer and restores that base. Saves, loads and two var functions reach the
 * same CBackLog.
 */
#include "TEXT/CBacklogView.h"

#include <cstdlib>

#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "TEXT/CLinkableTextRenderer.h"
#include "TEXT/CMessageLayers.h"

namespace velmora {

namespace {

// An absent key gives an empty string, so callers cannot tell it from an empty value without Has.
std::string Param(const CScriptBlock& b, const char* key) {
    auto it = b.parameters.find(key);
    return it == b.parameters.end() ? std::string() : it->second;
}

bool Has(const CScriptBlock& b, const char* key) {
    return b.parameters.count(key) != 0;
}

// Absent counts as on, as for every flag of the engine's tags.
bool FlagOn(const CScriptBlock& b, const char* key) {
    // Only "0" turns a flag off: an absent key, "1" or "false" all count as on.
    return Param(b, key) != "0";
}

} // namespace

CBacklogView::CBacklogView(CVelmora& engine, CMessageLayers& messages)
    : m_engine(engine), m_messages(messages) {}

CBacklogView::~CBacklogView() {
    // The host is unset only if it is still this view, so another registered host is left alone.
    if (&m_engine.Backlog() == this) m_engine.SetBacklogHost(nullptr);
}

void CBacklogView::Register() {
    m_engine.SetBacklogHost(this);
    m_engine.SetHandler("backlog", [this](CScriptBlock& b, bool) { return TagBacklog(b); });
    m_engine.SetHandler("writebacklog", [this](CScriptBlock& b, bool) {
        // Unlike FlagOn, an absent mode turns writing off.
        m_engine.BacklogSettings().writeByDefault = Has(b, "mode") && Param(b, "mode") != "0";
        return false;
    });
    m_messages.SetPageSink([this](const std::string&, const std::vector<CTextProperty>& pageStart,
                                  const std::vector<CScriptBlock>& tagLog, const std::string& annotation) {
        m_pages.AddPage(pageStart, tagLog, m_engine.BacklogSettings().includeFont, annotation);
    });
}

bool CBacklogView::TagBacklog(CScriptBlock& b) {
    CVelmora::CBacklogSettings& s = m_engine.BacklogSettings();
    // Each backlog tag resets both flags, so leaving one out turns it back on.
    s.allowed = FlagOn(b, "allow");
    s.includeFont = FlagOn(b, "includefont");
    if (Has(b, "messagelayer")) {
        s.layerName = Param(b, "messagelayer");
        (void)m_messages.Get(s.layerName); // made now; the current layer stays
    }
    // The icon is kept per current message layer. A tag without a layer parameter clears that
    // layer's icon.
    CVelmora::CIconInfo& icon = s.icons[m_messages.GetCurrentName()];
    icon.set = Has(b, "layer");
    icon.layer = Param(b, "layer");
    if (Has(b, "hide")) {
        s.hideLayers.clear();
        const std::string list = Param(b, "hide");
        size_t start = 0;
        // For example, "a,,b" inserts a and b and skips the empty piece. An empty list still
        // clears hideLayers: the one pass finds no comma, inserts nothing and moves start past the
        // end.
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            if (comma > start) s.hideLayers.insert(list.substr(start, comma - start));
            start = comma + 1;
        }
    }
    if (Has(b, "clear") && Param(b, "clear") != "0") m_pages.Clear();
    return false;
}

// ---- the view --------------------------------------------------------------------------------------

bool CBacklogView::OpenView() {
    // An empty backlog has no page to show, so opening fails with true.
    if (m_pages.PageCount() == 0) return true;
    // Reopening first restores the layer that was borrowed before.
    if (m_open) CloseView();
    m_layer = m_engine.BacklogSettings().layerName;
    CLinkableTextRenderer& layer = *m_messages.Get(m_layer).renderer;
    layer.FinishTextTweens();
    layer.Clear();
    // Taken after the clear; CloseView restores it, and Replay starts from it for a page with no
    // font state.
    m_base = layer.GetProperty();
    m_open = true;
    // The view opens on the newest page, which has no outgoing tween.
    m_index = m_pages.PageCount() - 1;
    m_messages.SetViewLayer(&m_layer);
    ShowPage(nullptr, "backlog_down_in");
    return false;
}

bool CBacklogView::TurnPage(bool older) {
    if (!m_open) return true;
    if (older) {
        // At the oldest page a turn toward older does nothing but still returns false; past the
        // newest it returns true.
        if (m_index > 0) {
            --m_index;
            ShowPage("backlog_down_out", "backlog_down_in");
        }
        return false;
    }
    if (m_index + 1 >= m_pages.PageCount()) return true;
    ++m_index;
    ShowPage("backlog_up_out", "backlog_up_in");
    return false;
}

void CBacklogView::CloseView() {
    if (!m_open) return;
    m_open = false;
    m_messages.SetViewLayer(nullptr);
    if (CMessageLayers::CLayer* layer = m_messages.Find(m_layer)) {
        layer->renderer->FinishTextTweens();
        layer->renderer->Clear();
        layer->renderer->SetProperty(m_base);
    }
}

void CBacklogView::ShowPage(const char* out, const char* in) {
    CLinkableTextRenderer& layer = *m_messages.Get(m_layer).renderer;
    layer.FinishTextTweens();
    // Both names passed here are among TweenList's four, so the pointer is not null.
    if (out) layer.Clear(*m_pages.TweenList(out));
    m_pages.Replay(m_index, layer, m_base, [this](const CScriptBlock& voice) {
        // Heard again without entering the page's tag log; the view's links stay clickable.
        m_messages.SetReplaying(true);
        (void)m_engine.ExecuteBlock(voice, true);
        // Running the voice may have closed the view, so links come back only while it is still
        // open and its layer still exists.
        m_messages.SetReplaying(false);
        if (CMessageLayers::CLayer* shown = m_open ? m_messages.Find(m_layer) : nullptr)
            shown->renderer->EnableLinks();
    });
    layer.ApplyTextTweens(*m_pages.TweenList(in), true);
}

// ---- saved games and var functions ----------------------------------------------------------------

void CBacklogView::SaveBacklog(CSerializer& serializer, uint32_t id) {
    serializer.WriteObject(m_pages, id);
}

void CBacklogView::LoadBacklog(CSerializer& serializer, uint32_t id) {
    // Closing first returns the borrowed layer to its base before the pages are replaced.
    CloseView();
    CBackLog loaded;
    // The tween lists are part of it: a save without the member gives an empty backlog.
    if (serializer.ReadObject(loaded, id)) loaded = CBackLog();
    m_pages = std::move(loaded);
}

// Returns true for both backlog names, even when the page is bad, and false for any other system
// name.
bool CBacklogView::RunVarFunction(const CScriptBlock& b, CVelmoraVariables& v) {
    const std::string system = Param(b, "system"), name = Param(b, "name");
    if (system == "get_backlog_size") {
        v.SetInt(name, static_cast<int32_t>(m_pages.PageCount()));
        return true;
    }
    if (system != "get_backlog_tags") return false;
    const std::string page = Param(b, "page");
    char* end = nullptr;
    const unsigned long index = std::strtoul(page.c_str(), &end, 10);
    // The page must be plain decimal digits below PageCount. The '-' check is needed because
    // strtoul would wrap "-1" to a huge value. A bad page sets no variables.
    if (page.empty() || *end != '\0' || page[0] == '-' || index >= m_pages.PageCount()) return true;
    std::vector<std::string> items;
    // Font entries come first: 2 of them and 3 blocks give name.0 and name.1 for fonts, name.2 to
    // name.4 for blocks, and name.size 5.
    if (Has(b, "allfont") && Param(b, "allfont") != "0")
        for (const CTextProperty& p : m_pages.FontState(index))
            items.push_back(p.ToText());
    for (const CScriptBlock& block : m_pages.Page(index))
        items.push_back(block.ToText(m_engine.GetCharsetKind()));
    for (size_t i = 0; i < items.size(); ++i)
        v.SetString(name + "." + std::to_string(i), items[i]);
    v.SetInt(name + ".size", static_cast<int32_t>(items.size()));
    return true;
}

} // namespace velmora
