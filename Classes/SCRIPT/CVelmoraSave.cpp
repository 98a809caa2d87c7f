// The engine's members of a saved game state: what is captured when a game is saved and set again
// when one loads (the member ids and the file live with the save data).
#include <algorithm>
#include <cstdio>
#include <set>

#include "FILE/CFile.h"
#include "SCRIPT/CScriptCache.h"
#include "SCRIPT/CVelmora.h"

namespace velmora {

namespace {

// Where a caret stands as its author sees it: after the `ordinal`-th label named `label` (counted
// from the top, as a name may be used twice), `offset` blocks on. No label: from the top of the file.
struct CPlace {
    // Set only when a label was found at or before the caret's block; otherwise `offset` is simply
    // the block index.
    bool labelled = false;
    std::string label;
    int32_t ordinal = 0;
    int32_t offset = 0;
    int32_t line = 0; // of the caret's block, for the message when the place is gone
};

// Scans backwards from the caret's block, that block included, to the nearest label, then counts
// the earlier labels with the same name. Example: labels "a" at 0, "b" at 5 and "a" at 9 with the
// caret at 11 give label a, ordinal 1, offset 2. With no label up to the caret, the place stays
// unlabelled with offset 11.
CPlace PlaceOf(const CScript& script, int32_t index) {
    CPlace place;
    place.offset = index;
    if (script.size() > 0)
        place.line = script.Line(std::min(static_cast<size_t>(std::max(index, 0)), script.size() - 1));
    // One past the caret, so the caret's own block can be its label.
    const size_t end = std::min(static_cast<size_t>(std::max(index, 0)) + 1, script.size());
    // `i-- > 0` walks i from end-1 down to 0 without unsigned underflow, and does nothing when end
    // is 0.
    for (size_t i = end; i-- > 0;) {
        if (script.Type(i) != ScriptBlockType::Label) continue;
        place.labelled = true;
        place.label = std::string(script.Command(i));
        place.offset = index - static_cast<int32_t>(i);
        for (size_t k = 0; k < i; ++k)
            if (script.Type(k) == ScriptBlockType::Label && script.Command(k) == place.label) ++place.ordinal;
        break;
    }
    return place;
}

// The index of `place` in `script`; -1 when its label is gone.
int32_t IndexOf(const CScript& script, const CPlace& place) {
    // An unlabelled place keeps its index as it was, even when the new script is shorter; the
    // caller checks the range.
    if (!place.labelled) return place.offset;
    int32_t seen = 0;
    for (size_t i = 0; i < script.size(); ++i) {
        if (script.Type(i) != ScriptBlockType::Label || script.Command(i) != place.label) continue;
        // Continuing the example, "a" at 0 is seen as 0 and "a" at 9 as 1, which matches ordinal 1
        // and gives 9 + 2 = 11. The result can lie past the end when fewer blocks now follow the
        // label.
        if (seen++ == place.ordinal) return static_cast<int32_t>(i) + place.offset;
    }
    return -1;
}

// A hook from a save must name one of the game's own Lua functions: a dotted name of identifiers
// whose first part is none of the globals Lua itself brings (`os.exit`, `dofile`, `io.read` ...).
bool IsGameFunctionName(const std::string& name) {
    static const std::set<std::string> kLuaGlobals = {"_G",       "_VERSION",  "assert",   "collectgarbage",
                                                      "dofile",   "error",     "getfenv",  "getmetatable",
                                                      "ipairs",   "load",      "loadfile", "loadstring",
                                                      "module",   "next",      "pairs",    "pcall",
                                                      "print",    "rawequal",  "rawget",   "rawset",
                                                      "require",  "select",    "setfenv",  "setmetatable",
                                                      "tonumber", "tostring",  "type",     "unpack",
                                                      "xpcall",   "coroutine", "debug",    "io",
                                                      "math",     "os",        "package",  "string",
                                                      "table",    "gcinfo",    "newproxy"};
    // An empty name is an unset hook and is let through.
    if (name.empty()) return true;
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find('.', start);
        const std::string part =
            name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Each dotted part must be non-empty and must not start with a digit, so "a..b", ".x",
        // "x." and "1x" all fail.
        if (part.empty() || (part[0] >= '0' && part[0] <= '9')) return false;
        for (char c : part)
            if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return false;
        // Only the first part is compared with the globals: "os.exit" fails, while "game.os"
        // passes.
        if (start == 0 && kLuaGlobals.count(part)) return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

} // namespace

// Returns true with `problem` set when any caret cannot be placed in the reloaded text; the game
// then keeps the old cache and every caret unchanged. Places are taken from the old scripts before
// the cache is swapped, so they describe the text the player was actually in.
bool CVelmora::ReloadScriptsKeepingPlace(const std::vector<CCaret*>& carets, std::string& problem) {
    problem.clear();
    std::vector<CPlace> places;
    for (const CCaret* caret : carets) {
        const CScript* script = m_scripts->Find(caret->file);
        places.push_back(script ? PlaceOf(*script, caret->index) : CPlace{false, {}, 0, caret->index, 0});
    }
    // The new text is read into a cache of its own, so that a failure leaves the game on the old one.
    std::unique_ptr<CScriptCache> previous = std::move(m_scripts);
    m_scripts = MakeScriptCache();
    m_scripts->ContinueAfter(*previous);
    std::vector<int32_t> indices;
    // Stops at the first caret with a problem; `indices` is then incomplete, but it is not used on
    // that path.
    for (size_t i = 0; i < carets.size() && problem.empty(); ++i) {
        std::string name = carets[i]->file;
        // A caret without a file is not reloaded; its index passes through as it is.
        if (name.empty()) {
            indices.push_back(carets[i]->index);
            continue;
        }
        const CPlace& place = places[i];
        // LoadScript reports failure with true, and then no script is looked up.
        const CScript* script = LoadScript(name) ? nullptr : m_scripts->Find(name);
        const int32_t index = script ? IndexOf(*script, place) : -1;
        char message[1024];
        if (!script) {
            std::snprintf(message, sizeof message,
                          "%s(%d): スクリプトファイルが見つからないため、再読み込みせずにこのまま続けます。",
                          carets[i]->file.c_str(), place.line);
            problem = message;
        } else if (index < 0) {
            std::snprintf(message, sizeof message,
                          "%s(%d): ラベル *%s が見つからないため、再読み込みせずにこのまま続けます。",
                          carets[i]->file.c_str(), place.line, place.label.c_str());
            problem = message;
        } else if (static_cast<size_t>(index) > script->size()) {
            const std::string after = place.labelled ? "ラベル *" + place.label + " の後" : std::string("ファイル");
            std::snprintf(message, sizeof message,
                          "%s(%d): %sのブロックが足りないため、再読み込みせずにこのまま続けます。",
                          carets[i]->file.c_str(), place.line, after.c_str());
            problem = message;
        }
        indices.push_back(index);
    }
    if (!problem.empty()) {
        // The new cache is handed back to the old one the same way before the old one is put back.
        previous->ContinueAfter(*m_scripts);
        m_scripts = std::move(previous);
        return true;
    }
    // Carets move only after every one of them was placed, so a reload never leaves some carets on
    // the new text and others on the old.
    for (size_t i = 0; i < carets.size(); ++i)
        carets[i]->index = indices[i];
    return false;
}

void CVelmora::CRefusedBlocks::Add(const CScriptBlock& block) {
    // Counts every refused block but names only the first: its tag command, or "text" for any
    // other block type.
    if (count++ == 0) first = block.type == ScriptBlockType::Tag ? block.command : "text";
}

// True when the block's file lies inside the game folder and either it has no handler or its
// handler may run.
bool CVelmora::IsSafeEventBlock(const CScriptBlock& block, const BlockCheck& replayable) const {
    if (!IsInsideFolder(Param(block, "file"))) return false;
    auto handler = block.parameters.find("handler");
    if (handler == block.parameters.end()) return true;
    // The handler's value becomes a tag of its own, on the event's line, so it is judged like any
    // other tag.
    CScriptBlock tag(ScriptBlockType::Tag, block.line, handler->second);
    // A name no handler has is a macro, which runs the game's own script.
    return !HasHandler(tag.command) || replayable(tag);
}

// Returns true with `problem` set, filtering nothing, when any file named by the state lies
// outside the game folder. Otherwise it removes from `s` each pending block, event and hook that
// may not run, records them in `refused`, and returns false.
bool CVelmora::CheckSavedState(CSavedState& s, const BlockCheck& replayable, CRefusedBlocks& refused,
                               std::string& problem) const {
    std::vector<const std::string*> files = {&s.rclickFile, &s.caret.file};
    for (const std::string& file : s.macroFiles)
        files.push_back(&file);
    for (const CCaret& caret : s.callStack)
        files.push_back(&caret.file);
    for (const std::string* file : files) {
        if (!IsInsideFolder(*file)) {
            problem = "ゲームフォルダの外のファイル " + *file + " を指しています";
            return true;
        }
    }
    // Pending blocks are what a page overflow or an event left to run next: text, the page break
    // around it, the tags a page records, and event handlers.
    auto pendingOk = [&](const CScriptBlock& b) {
        // Text, "@" and "rp" are kept without further checks.
        if (b.type == ScriptBlockType::Text ||
            (b.type == ScriptBlockType::Tag && (b.command == "@" || b.command == "rp")))
            return true;
        // Any other tag must be replayable or a macro, and must also pass the event-block check.
        return b.type == ScriptBlockType::Tag && (replayable(b) || !HasHandler(b.command)) &&
               IsSafeEventBlock(b, replayable);
    };
    auto filterPending = [&](CCaret& caret) {
        std::deque<CScriptBlock> kept;
        // Kept blocks are moved into `kept`; the swap then discards the moved-from remains
        // together with the refused ones.
        for (CScriptBlock& b : caret.pending) {
            if (pendingOk(b))
                kept.push_back(std::move(b));
            else
                refused.Add(b);
        }
        caret.pending.swap(kept);
    };
    filterPending(s.caret);
    for (CCaret& caret : s.callStack)
        filterPending(caret);
    // Generic, so one lambda serves both event maps; erase yields the next element, so the
    // iterator advances by hand only past kept events.
    auto filterEvents = [&](auto& events) {
        for (auto it = events.begin(); it != events.end();) {
            if (IsSafeEventBlock(it->second, replayable)) {
                ++it;
            } else {
                refused.Add(it->second);
                it = events.erase(it);
            }
        }
    };
    filterEvents(s.keyEvents);
    filterEvents(s.engineEvents);
    // A refused hook is recorded as a "lua" tag carrying its name and then cleared, so it is never
    // called after the load.
    for (std::string* hook : {&s.hookEnterFrame, &s.hookClickWaitIn, &s.hookClickWaitOut}) {
        if (IsGameFunctionName(*hook)) continue;
        refused.Add(CScriptBlock(ScriptBlockType::Tag, 0, "lua " + *hook));
        hook->clear();
    }
    return false;
}

// Copies each member that belongs to a save. RestoreState assigns the same list back, so a member
// added to one belongs in the other too.
void CVelmora::CaptureState(CSavedState& s) const {
    s.automodeAllowed = m_automodeAllowed;
    s.automodeIcons = m_automodeIcons;
    s.skipAllowed = m_skipAllowed;
    s.macroFiles = m_macroFiles;
    s.caret = m_caret;
    s.callStack = m_callStack;
    s.rclickEnabled = m_rclickEnabled;
    s.rclickFile = m_rclickFile;
    s.rclickActive = m_rclickActive;
    s.rclickDepth = m_rclickDepth;
    s.autosaveMode = m_autosaveMode;
    s.debugMode = m_debugMode;
    s.debugLevel = m_debugLevel;
    s.automodeStopByClick = m_automodeStopByClick;
    s.automodeStopByStop = m_automodeStopByStop;
    s.syncse = m_syncse;
    s.unreadSkipAllowed = m_unreadSkipAllowed;
    s.hideAllowed = m_hideAllowed;
    s.hideLayers = m_hideLayers;
    s.backlog = m_backlogSettings;
    // Cleared and copied entry by entry rather than assigned as a whole.
    s.keyEvents.clear();
    for (const auto& [key, block] : m_keyEvents)
        s.keyEvents[key] = block;
    s.engineEvents = m_engineEvents;
    s.hookEnterFrame = m_hookEnterFrame;
    s.hookClickWaitIn = m_hookClickWaitIn;
    s.hookClickWaitOut = m_hookClickWaitOut;
}

void CVelmora::RestoreState(const CSavedState& s) {
    m_automodeAllowed = s.automodeAllowed;
    m_automodeIcons = s.automodeIcons;
    m_skipAllowed = s.skipAllowed;
    m_macroFiles = s.macroFiles;
    m_caret = s.caret;
    m_callStack = s.callStack;
    m_rclickEnabled = s.rclickEnabled;
    m_rclickFile = s.rclickFile;
    m_rclickActive = s.rclickActive;
    m_rclickDepth = s.rclickDepth;
    m_autosaveMode = s.autosaveMode;
    m_debugMode = s.debugMode;
    m_debugLevel = s.debugLevel;
    m_automodeStopByClick = s.automodeStopByClick;
    m_automodeStopByStop = s.automodeStopByStop;
    m_syncse = s.syncse;
    m_unreadSkipAllowed = s.unreadSkipAllowed;
    m_hideAllowed = s.hideAllowed;
    m_hideLayers = s.hideLayers;
    m_backlogSettings = s.backlog;
    // Old key events are dropped first, so keys the save does not name lose their handlers.
    m_keyEvents.clear();
    for (const auto& [key, block] : s.keyEvents)
        m_keyEvents[key] = block;
    m_engineEvents = s.engineEvents;
    m_hookEnterFrame = s.hookEnterFrame;
    m_hookClickWaitIn = s.hookClickWaitIn;
    m_hookClickWaitOut = s.hookClickWaitOut;
}

// Returns true with `problem` set in two cases: the caret's file is empty or cannot be loaded, or
// its index lies outside 0 to size. An index equal to the size counts as inside.
bool CVelmora::CheckResumable(const CCaret& caret, std::string& problem) {
    std::string name = caret.file;
    if (name.empty() || LoadScript(name)) {
        problem = "スクリプトファイル " + caret.file + " が見つかりません。";
        return true;
    }
    // Looked up under the name as LoadScript left it.
    const CScript* blocks = m_scripts->Find(name);
    if (!blocks || caret.index < 0 || static_cast<size_t>(caret.index) > blocks->size()) {
        problem = "実行位置（ブロック " + std::to_string(caret.index) + "）はスクリプトファイル " +
                  caret.file + " にありません。";
        return true;
    }
    return false;
}

} // namespace velmora
