// The engine's side of the backlog: it takes every finished page from the message layers, keeps the
// `backlog` and `writebacklog` settings in the engine's CBacklogSettings, shows the pages one by one
// in the backlog message layer while the engine is in its backlog mode, replays a voiced line's
// voice when it is clicked there, and writes and reads the pages for saved games.
#pragma once

#include <cstddef>
#include <string>

#include "SCRIPT/EngineHosts.h"
#include "TEXT/CBackLog.h"

namespace velmora {

class CMessageLayers;
class CVelmora;
class CVelmoraVariables;

class CBacklogView : public IBacklogHost {
public:
    // Both must outlive the view.
    CBacklogView(CVelmora& engine, CMessageLayers& messages);
    ~CBacklogView() override;
    CBacklogView(const CBacklogView&) = delete;
    CBacklogView& operator=(const CBacklogView&) = delete;

    // Installs `backlog`, `writebacklog` and the backlog host; takes the pages of the message layers.
    void Register();

    // ---- IBacklogHost --------------------------------------------------------------------------
    void SaveBacklog(CSerializer& serializer, uint32_t id) override;
    void LoadBacklog(CSerializer& serializer, uint32_t id) override;
    bool OpenView() override;
    bool TurnPage(bool older) override;
    void CloseView() override;

    // get_backlog_size and get_backlog_tags; false for any other function.
    bool RunVarFunction(const CScriptBlock& block, CVelmoraVariables& variables);

    CBackLog& Pages() { return m_pages; }
    bool IsOpen() const { return m_open; }
    size_t GetIndex() const { return m_index; }

private:
    bool TagBacklog(CScriptBlock& b);
    // Shows page m_index with `in` after handing the shown page to `out` (null: no page on show).
    void ShowPage(const char* out, const char* in);

    CVelmora& m_engine;
    CMessageLayers& m_messages;
    CBackLog m_pages;
    bool m_open = false;
    size_t m_index = 0;
    std::string m_layer;  // the message layer the open view shows its pages in
    CTextProperty m_base; // that layer's property when the view opened
};

} // namespace velmora
