// The engine object: the interpreter (script cache, caret, call stack, tag table, macros, the
// diagnostic log) and the engine's state machine driven once a frame.
//
// The definition is split by concern:
//   CVelmora.cpp            construction, tag table, script loading, the diagnostic log
//   CVelmoraDispatch.cpp    ExecuteBlock, RunBlocks, macros, jump/call/return
//   CVelmoraFlowTags.cpp    control-flow tags (if/loop/tag/jump/call/...)
//   CVelmoraSystemTags.cpp  debug, callnative, openbrowser, file, var
//   CVelmoraState.cpp       Init, Step, waits, automode/skip, state tags
//   CVelmoraSave.cpp        the engine's members of a saved game state
#pragma once

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "SAVE/CSerializer.h"
#include "SCRIPT/CReadBlocks.h"
#include "SCRIPT/CScriptBlock.h"
#include "SCRIPT/EngineHosts.h"

namespace velmora {

class CFileFactory;
class CLua;
class CScript;
class CScriptCache;
class CVelmoraVariables;

enum EngineState : int32_t {
    STATE_RUNNING = 0,
    STATE_CLICK_WAIT = 1,
    STATE_TRANSITION_WAIT = 2,
    STATE_STOPPED = 3,
    STATE_CONDITION_WAIT = 4,
    STATE_HIDDEN = 5,
    STATE_BACKLOG = 6,
    STATE_VIDEO_WAIT = 7,
    STATE_HTTP_WAIT = 8,
    STATE_DIALOG = 9,
    STATE_LOADING = 11,
    STATE_EXIT = 12,
};

class CVelmora {
public:
    // Where execution stands, with the waits that hold it.
    class CCaret : public ISerializable {
    public:
        void Serialize(CSerializer& s) const override;
        void Deserialize(CSerializer& s) override;
        void SetState(int32_t s) { previousState = state; state = s; }
        void RestoreState() { state = previousState; }
        bool IsTimedOrTextWait() const { return waitDeadline != 0 || waitText || waitPageClear; }

        std::string file;
        int32_t index = 0;
        uint32_t waitDeadline = 0;
        bool waitText = false;
        bool waitPageClear = false;
        bool waitSound = false;
        uintptr_t soundHandle = 0;
        bool waitLayer = false;
        std::string layerName;
        // Waiting, unskippable, for the running transition to end (`trans` with input 0). Not
        // saved: saving completes a running transition first.
        bool waitTransition = false;
        std::deque<CScriptBlock> pending;
        bool glyphSuppressed = false;
        int32_t state = STATE_RUNNING;
        int32_t previousState = STATE_RUNNING;
    };

    // The click-wait glyph settings of one message layer: the layer shown at a line wait and the one
    // shown at a page wait, and whether the glyph follows the end of the text.
    class CGlyphInfo : public ISerializable {
    public:
        void Serialize(CSerializer& s) const override;
        void Deserialize(CSerializer& s) override;
        bool homing = false;
        bool lineSet = false, pageSet = false;
        std::string lineLayer, pageLayer;
        int32_t left = 0, top = 0, rpLeft = 0, rpTop = 0;
    };

    // A layer shown with a mode (automode indicator, backlog companion) per message layer.
    class CIconInfo : public ISerializable {
    public:
        void Serialize(CSerializer& s) const override;
        void Deserialize(CSerializer& s) override;
        bool set = false;
        std::string layer;
    };

    // The backlog settings of the `backlog` and `writebacklog` tags, saved with the game.
    struct CBacklogSettings {
        bool allowed = false;                   // the player may open the backlog
        bool writeByDefault = true;             // `rp` without its backlog parameter stores the page
        bool includeFont = true;                // font tags are stored with the pages
        std::string layerName = "backlog";      // the message layer the pages are shown in
        std::set<std::string> hideLayers;       // hidden while the backlog is shown
        std::map<std::string, CIconInfo> icons; // per message layer, a layer shown with the backlog
    };

    // The engine's own members of a saved game state; the message layers, the layer tree and the
    // sounds keep theirs. Captured for a save, checked and restored when one loads.
    struct CSavedState {
        bool automodeAllowed = false;
        std::map<std::string, CIconInfo> automodeIcons;
        bool skipAllowed = true;
        std::vector<std::string> macroFiles;
        CCaret caret;
        std::deque<CCaret> callStack;
        bool rclickEnabled = false;
        std::string rclickFile;
        bool rclickActive = false;
        int32_t rclickDepth = 0;
        int32_t autosaveMode = 0;
        int32_t debugMode = 0, debugLevel = 0;
        bool automodeStopByClick = true, automodeStopByStop = true;
        std::vector<std::string> syncse;
        bool unreadSkipAllowed = false;
        bool hideAllowed = false;
        std::set<std::string> hideLayers;
        CBacklogSettings backlog;
        std::map<int32_t, CScriptBlock> keyEvents;
        std::map<std::string, CScriptBlock> engineEvents; // by event name: "automodein", ..., "dirchg"
        std::string hookEnterFrame, hookClickWaitIn, hookClickWaitOut;
    };

    // Runaway guards. No real game nests calls this deep or executes blocks from blocks (`tag`,
    // `elseif`) this deep; a script that does recurses forever and would exhaust memory or the stack.
    static constexpr size_t kMaxCallDepth = 1000;
    static constexpr int kMaxBlockNesting = 64;

    using Handler = bool (CVelmora::*)(CScriptBlock& block, bool internal);
    // A tag handler: the tag block (parameters already resolved) and the internal flag; true stops
    // executing blocks in this frame.
    using TagHandler = std::function<bool(CScriptBlock& block, bool internal)>;
    using LogSink = std::function<void(int level, const std::string& line)>;

    // `files` opens scripts and data (the pack-file factory in the engine); it must outlive this.
    explicit CVelmora(CFileFactory& files);
    ~CVelmora();
    CVelmora(const CVelmora&) = delete;
    CVelmora& operator=(const CVelmora&) = delete;

    // ---- boot and frames -------------------------------------------------------------------------
    [[nodiscard]] bool Init();
    void Step(uint32_t now);
    void Shutdown();
    void SetState(int32_t state);
    void LeaveWait();
    bool IsSkipping() const { return m_skipAllowed && (m_skipOn || m_controlSkipOn); }
    bool IsExit() const { return m_caret.state == STATE_EXIT; }
    // How many milliseconds from `now` frames could stop without anything the interpreter does by
    // the clock coming late: 0 while anything may move in the next frame (a running script, a mode,
    // a request, a per-frame Lua hook, a wait on text, sound, layers or a transition),
    // kNoDeadline in a wait that only input can end, else the time to a `wait time=` deadline.
    uint32_t GetIdleTime(uint32_t now) const;
    static constexpr uint32_t kNoDeadline = 0xFFFFFFFFu;
    void SetAutomode(bool on, bool force);
    void SetSkip(bool on, bool force);
    void SetControlSkip(bool on, bool force);
    [[nodiscard]] bool RunEventBlock(CScriptBlock block);
    // Runs `block` as an event block when the current wait ends (after the state is restored).
    void DeferEventBlock(CScriptBlock block) { m_deferredEvents.push_back(std::move(block)); }
    // The engine-wide event blocks of the seton tags, by event ("automodein", "hideout", "dirchg",
    // ...) and by key code; a block without a tag name removes the entry.
    void SetEngineEvent(const std::string& name, CScriptBlock block);
    void SetKeyEvent(int key, CScriptBlock block);

    // ---- saved game states ------------------------------------------------------------------------
    void CaptureState(CSavedState& state) const;
    // Sets the members from a state read back; the caller has re-initialised the engine first.
    void RestoreState(const CSavedState& state);
    // True (with the reason in `problem`) when the caret's script cannot be loaded or its index
    // lies past the script's end; loads and caches the script otherwise.
    [[nodiscard]] bool CheckResumable(const CCaret& caret, std::string& problem);
    // Saves come from other players and from servers: what one holds is judged before anything of
    // it runs. `replayable` accepts the blocks the other subsystems record (layer, page, sound).
    using BlockCheck = std::function<bool(const CScriptBlock& block)>;
    // The blocks of a save that were left out, for the one message a load gives about them.
    struct CRefusedBlocks {
        size_t count = 0;
        std::string first; // the first one's tag (or "text")
        void Add(const CScriptBlock& block);
    };
    // True, with the reason, when the state names a script, macro file or right-click file outside
    // the game folder. Otherwise drops, counting them in `refused`, the caret's pending blocks and
    // the key and engine events this engine never saves, and hooks that are not the game's own
    // Lua functions.
    [[nodiscard]] bool CheckSavedState(CSavedState& state, const BlockCheck& replayable, CRefusedBlocks& refused,
                                       std::string& problem) const;
    // An event target from a save (a link, layer, key or engine event): its file inside the game,
    // its handler a macro of the game or a tag `replayable` accepts.
    bool IsSafeEventBlock(const CScriptBlock& block, const BlockCheck& replayable) const;
    // The engine status variables (s.engineversion, s.status.automode, ...), after a load replaced them.
    void PublishStatusVariables();
    int32_t GetAutosaveMode() const { return m_autosaveMode; }
    void SetAutosaveMode(int32_t mode) { m_autosaveMode = mode; }

    // ---- interpretation --------------------------------------------------------------------------
    bool ExecuteBlock(CScriptBlock block, bool internal) { return Execute(block, internal); }
    // ExecuteBlock on the caller's block, which it may change (references resolved, `print`
    // turned into text) or move from.
    bool Execute(CScriptBlock& block, bool internal);
    bool CallMacro(CScriptBlock& block, bool internal);
    [[nodiscard]] bool Jump(std::string file, const std::string& label);
    [[nodiscard]] bool Call(const std::string& file, const std::string& label);
    [[nodiscard]] bool Return();
    // Executes blocks until one asks to stop the frame (true) or the state leaves running (false).
    // A frame runs at most kFrameBlockBudget blocks: a script that never waits (a jump to itself)
    // then goes on in the next frame, so frames still end, input is read and the window can close.
    bool RunBlocks();
    static constexpr int32_t kFrameBlockBudget = 100000;
    // Also ends a frame once it has run this many milliseconds by the wall clock (0: never), so a
    // window keeps answering through a loop of slow tags. Headless runs leave it off: their frames
    // must not depend on the machine's speed.
    void SetFrameTimeBudget(uint32_t milliseconds) { m_frameTimeBudget = milliseconds; }
    // Skipping passes click waits within a frame up to this many blocks, then lets the frame end
    // (input is read, the screen drawn) well before the runaway guard above would speak.
    static constexpr int32_t kSkipFrameBlocks = 20000;
    // Loads and caches a script; `name` may gain ".iet". True on failure.
    [[nodiscard]] bool LoadScript(std::string& name);
    void ReloadScripts();
    // Reads every script again and moves each of `carets` (a saved state's caret and call stack) to
    // the same label and the same number of blocks after it in the new text; the block index alone
    // would shift with every line added above. True when a file, or a label a caret stood after, is
    // gone, with the message in `problem`: the scripts read before are then kept as they were.
    [[nodiscard]] bool ReloadScriptsKeepingPlace(const std::vector<CCaret*>& carets, std::string& problem);

    // ---- diagnostics -----------------------------------------------------------------------------
    // Lines repeated in a row are held back and written once as a count ("...さらに N 回...").
    void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Writes out a held-back repeat count (the run ends or the caller reads the log now).
    void FlushLog();
    // Adds an English line beneath the first message of each kind (for a non-Japanese locale).
    void SetEnglishNotes(bool on) { m_englishNotes = on; }
    // Replaces where log lines go (standard output in mode 1); tests and tools capture them here.
    void SetLogSink(LogSink sink) { m_logSink = std::move(sink); }
    void SetDiagnostics(int mode, int level) { m_debugMode = mode; m_debugLevel = level; }
    int DebugMode() const { return m_debugMode; }
    // A page's first line laid out in a text area too short for it (once per font setting of the layer).
    void LogOverfull(int line, const std::string& text);
    std::string TakeDebuggerOutput();
    // Writes every variable as sorted "name=value" lines; true on failure.
    // Messages up to `level` also go to standard error whatever the diagnostic mode (-1: none): the
    // author's terminal, beside the game's own settings, which a boot or a load does not change.
    // A message the diagnostic mode already writes to standard output is not written twice.
    void SetTerminalLevel(int level) { m_terminalLevel = level; }
    // Receives every level-1 message (an error), whatever the diagnostic settings.
    void SetErrorListener(std::function<void(const std::string& message)> listener) {
        m_errorListener = std::move(listener);
    }
    [[nodiscard]] bool DumpVariables(const std::string& path);

    // ---- hosts of the subsystems above the interpreter -------------------------------------------
    void SetMessageHost(IMessageHost* host) { m_messages = host ? host : &m_nullMessages; }
    // Null gives the Lua part back to the engine's own bridge.
    void SetLuaHost(ILuaHost* host);
    void SetSoundHost(ISoundHost* host) { m_sound = host ? host : &m_nullSound; }
    void SetSaveHost(ISaveHost* host) { m_save = host ? host : &m_nullSave; }
    ISaveHost& SaveHost() { return *m_save; }
    void SetInput(IRoleInput* input) { m_input = input ? input : &m_nullInput; }
    void SetLayerHost(ILayerHost* host) { m_layers = host ? host : &m_nullLayers; }
    void SetNetworkHost(INetworkHost* host) { m_network = host ? host : &m_nullNetwork; }
    void SetVideoHost(IVideoHost* host) { m_video = host ? host : &m_nullVideo; }
    void SetBacklogHost(IBacklogHost* host) { m_backlog = host ? host : &m_nullBacklog; }
    IBacklogHost& Backlog() { return *m_backlog; }
    ISoundHost& Sound() { return *m_sound; }
    CBacklogSettings& BacklogSettings() { return m_backlogSettings; }
    // Runs whenever the engine boots or resets, so the subsystems above start from empty.
    void SetResetHook(std::function<void()> hook) { m_resetHook = std::move(hook); }
    // Installs the handler of a tag of the tag table (subsystems register their tags here); an
    // empty handler removes it, so the name is tried as a macro again.
    void SetHandler(const std::string& name, TagHandler handler);
    // Asks the window to toggle full screen (`exec` fullscreen).
    void SetFullscreenToggle(std::function<void()> toggle) { m_toggleFullscreen = std::move(toggle); }
    // Whether the window is in full-screen mode now (`var system=fullscreen`).
    void SetFullscreenQuery(std::function<bool()> query) { m_isFullscreen = std::move(query); }

    // ---- access for subsystems and tests ---------------------------------------------------------
    CVelmoraVariables& Variables() { return *m_variables; }
    CFileFactory& Files() { return m_files; }
    IRoleInput& Input() { return *m_input; }
    // The engine's Lua state and bridge object.
    CLua& Lua() { return *m_luaBridge; }
    // The Lua functions called at each frame and when a click wait begins and ends, by their dotted
    // names; empty when unset. They belong to the saved game state.
    enum class LuaHook { EnterFrame, ClickWaitIn, ClickWaitOut };
    std::string& LuaHookName(LuaHook hook);
    IMessageHost& Messages() { return *m_messages; }
    CCaret& Caret() { return m_caret; }
    const std::deque<CCaret>& CallStack() const { return m_callStack; }
    const std::vector<std::string>& MacroFiles() const { return m_macroFiles; }
    const CScript* GetScript(const std::string& name) const;
    int32_t GetCharsetKind() const { return m_charsetKind; }
    uint32_t GetFrameTime() const { return m_now; }
    bool IsReadBlock(const std::string& file, int32_t index) const;
    CReadBlocks& ReadBlocks() { return m_readBlocks; }
    // Every tag name the engine knows, in registration order (installed or not yet).
    static const std::vector<std::string>& TagNames();
    bool HasHandler(const std::string& name) const { return m_tags.count(name) != 0; }

private:
    void RegisterTags();
    std::unique_ptr<CScriptCache> MakeScriptCache();
    void WriteLogLine(int level, const std::string& line, bool shown);
    bool StepWaitChecks();
    bool StepState();
    void RunEngineEvent(const char* name);
    // The var functions that read the window and the layer tree; false when `system` is none of them.
    bool RunScreenVarFunction(const CScriptBlock& b);
    void ShowHideSet(bool visible);
    // The backlog mode: its layers hidden and shown, the view closed, the window given back.
    void ShowBacklogLayers(bool shown);
    void LeaveBacklog();
    void ShowAutomodeIndicator(bool visible);
    // Archives mount on their first use, whenever that is: what their volumes lacked is said here.
    void ReportVolumeProblems();
    void CallLuaHook(std::string& hook, const char* what);
    // Loads the caret's file when it is not cached yet; null (after saying so) when it cannot.
    const CScript* LoadCaretScript();
    // The caret's script and its read flags, looked up again only when the caret's file changed.
    const CScript* CaretScript();
    std::string CurrentFile() const { return m_caret.file; }
    // True (after saying so) when one more call would pass kMaxCallDepth.
    bool CallStackFull(const CScriptBlock& b);
    static bool IsFlagOn(const CScriptBlock& block, const char* key);
    static std::string Param(const CScriptBlock& block, const char* key);

    // Tag handlers.
    bool TagTag(CScriptBlock& b, bool internal);
    bool TagStop(CScriptBlock& b, bool internal);
    bool TagClickWait(CScriptBlock& b, bool internal);
    bool TagJump(CScriptBlock& b, bool internal);
    bool TagCall(CScriptBlock& b, bool internal);
    bool TagReturn(CScriptBlock& b, bool internal);
    bool TagExit(CScriptBlock& b, bool internal);
    bool TagNothing(CScriptBlock& b, bool internal);
    bool TagIf(CScriptBlock& b, bool internal);
    bool TagElse(CScriptBlock& b, bool internal);
    bool TagLoop(CScriptBlock& b, bool internal);
    bool TagEndLoop(CScriptBlock& b, bool internal);
    bool TagMacroAdd(CScriptBlock& b, bool internal);
    bool TagMacroDel(CScriptBlock& b, bool internal);
    bool TagDebug(CScriptBlock& b, bool internal);
    bool TagDebugPrint(CScriptBlock& b, bool internal);
    bool TagDebugReload(CScriptBlock& b, bool internal);
    bool TagCallNative(CScriptBlock& b, bool internal);
    bool TagOpenBrowser(CScriptBlock& b, bool internal);
    bool TagFile(CScriptBlock& b, bool internal);
    bool TagVar(CScriptBlock& b, bool internal);
    void GetSoundInfo(const CScriptBlock& b);
    bool TagWait(CScriptBlock& b, bool internal);
    bool TagAutomode(CScriptBlock& b, bool internal);
    bool TagSkip(CScriptBlock& b, bool internal);
    bool TagHide(CScriptBlock& b, bool internal);
    bool TagRclick(CScriptBlock& b, bool internal);
    bool TagExec(CScriptBlock& b, bool internal);
    bool TagReset(CScriptBlock& b, bool internal);

    CFileFactory& m_files;
    std::unique_ptr<CScriptCache> m_scripts;
    std::unique_ptr<CVelmoraVariables> m_variables;
    std::unordered_map<std::string, TagHandler> m_tags;
    // The handler of a tag name, or null for a macro; answers from the cache below when it can.
    const TagHandler* FindHandler(const std::string& name);
    // Tag names looked up lately with what m_tags held for them; emptied whenever m_tags changes.
    struct CHandlerCacheEntry {
        bool valid = false;
        std::string name;
        const TagHandler* handler = nullptr;
    };
    static constexpr size_t kHandlerCacheSize = 8;
    CHandlerCacheEntry m_handlerCache[kHandlerCacheSize];
    CReadBlocks m_readBlocks;
    // What CaretScript found last: valid while the caret's file, the cache and the registry are
    // those it was found for.
    struct CCaretScript {
        std::string file;
        const CScript* script = nullptr;
        CReadBlocks::CFlags* read = nullptr;
        uint32_t cacheGeneration = 0, readGeneration = 0;
    } m_caretScript;
    // The blocks RunBlocks fills from the script for each block it runs: their strings keep their
    // storage from block to block. A few a RunBlocks level (should a handler ever run blocks
    // again), chosen by tag name: tags that take turns each find their name and keys in place and
    // copy only what changed.
    static constexpr size_t kRunScratchBlocks = 4;
    struct CRunScratch {
        CScriptBlock blocks[kRunScratchBlocks];
    };
    std::vector<std::unique_ptr<CRunScratch>> m_runScratch;
    size_t m_runDepth = 0;
    CCaret m_caret;
    std::deque<CCaret> m_callStack;
    int m_blockNesting = 0; // ExecuteBlock calls on the native stack
    std::deque<CScriptBlock> m_deferredEvents;
    std::vector<std::string> m_macroFiles;
    int32_t m_charsetKind = 0;
    std::string m_bootName;
    uint32_t m_now = 0;

    // Diagnostics.
    int m_debugMode = 0;
    int m_debugLevel = 0;
    std::string m_debuggerOutput;
    LogSink m_logSink;
    std::string m_lastLogLine;
    int m_lastLogLevel = 0;
    bool m_lastLogShown = false;
    int m_terminalLevel = -1;
    std::function<void(const std::string&)> m_errorListener;
    uint64_t m_logRepeats = 0;
    bool m_englishNotes = false;
    std::set<int> m_notedKinds; // message kinds whose English line was written
    int32_t m_frameBlocks = 0;  // the cost of the blocks run in this frame (see BlockCost)
    uint32_t m_frameTimeBudget = 0, m_frameStart = 0;
    // The frame's block budget or time is spent, or a quit signal waits: blocks stop for this frame.
    bool FrameUsedUp() const;
    // What a block counts against kFrameBlockBudget: 1, more for tags that read or write files.
    static int32_t BlockCost(const CScriptBlock& block);
    bool m_runaway = false; // the script used up a frame's budget and has not waited since

    // Modes and commands.
    bool m_automodeAllowed = false, m_automodeOn = false;
    bool m_skipAllowed = true, m_skipOn = false, m_controlSkipOn = false, m_unreadSkipAllowed = false;
    bool m_automodeStopByClick = true, m_automodeStopByStop = true;
    std::vector<std::string> m_syncse;
    std::map<std::string, CIconInfo> m_automodeIcons;
    bool m_rclickEnabled = false, m_rclickActive = false, m_rclickRequest = false;
    int m_rclickDepth = 0;
    std::string m_rclickFile = "rclick.iet";
    bool m_hideAllowed = false, m_hideRequest = false;
    std::set<std::string> m_hideLayers;
    bool m_backlogRequest = false;
    CBacklogSettings m_backlogSettings;
    int m_autosaveMode = 0;
    int32_t m_screenDirection = 0, m_previousScreenDirection = 0;
    std::map<std::string, CScriptBlock> m_engineEvents;
    std::map<int, CScriptBlock> m_keyEvents;
    std::string m_hookEnterFrame, m_hookClickWaitIn, m_hookClickWaitOut;
    std::function<void()> m_toggleFullscreen;
    std::function<bool()> m_isFullscreen;

    IMessageHost m_nullMessages;
    ISoundHost m_nullSound;
    ISaveHost m_nullSave;
    IRoleInput m_nullInput;
    ILayerHost m_nullLayers;
    ILayerHost* m_layers = &m_nullLayers;
    INetworkHost m_nullNetwork;
    INetworkHost* m_network = &m_nullNetwork;
    IVideoHost m_nullVideo;
    IVideoHost* m_video = &m_nullVideo;
    IBacklogHost m_nullBacklog;
    IBacklogHost* m_backlog = &m_nullBacklog;
    std::function<void()> m_resetHook;
    IMessageHost* m_messages = &m_nullMessages;
    std::unique_ptr<CLua> m_luaBridge; // after the tag table, which it registers `calllua` in
    ILuaHost* m_lua = nullptr;
    ISoundHost* m_sound = &m_nullSound;
    ISaveHost* m_save = &m_nullSave;
    IRoleInput* m_input = &m_nullInput;
};

} // namespace velmora
