/*
 * Sets up the interpreter and its diagnostics. The constructor builds the script cache, fills the
 * tag table from member-function handlers, then creates the Lua bridge. Log decides which
 * destinations want a message, folds repeated lines into one count, and hands each line to
 * WriteLogLine, which sends it to a sink, the debugger buffer, standard output or standard error.
 * The caret, icon and glyph records write and read their members under fixed member numbers, so a
 * saved game reads back field by field.
 */
#include "SCRIPT/CVelmora.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "FILE/CFile.h"
#include "FILE/CPackFile.h"
#include "SCRIPT/CScriptCache.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/LUA/CLua.h"
#include "SCRIPT/MessageNotes.h"
#include "SCRIPT/TagTable.h"

namespace velmora {

namespace {

// Every tag name of the engine in registration order, from the tag table; names without a handler
// behave as unknown tags (they are tried as macros).
const std::vector<std::string>& AllTagNames() {
    // Built once on first call; the static initialisation is thread-safe under C++11, and the copy
    // keeps the names independent of the tag table's storage.
    static const std::vector<std::string> names = [] {
        size_t count = 0;
        const TagInfo* tags = AllTags(count);
        std::vector<std::string> v;
        for (size_t i = 0; i < count; ++i) v.push_back(tags[i].name);
        return v;
    }();
    return names;
}

} // namespace

const std::vector<std::string>& CVelmora::TagNames() { return AllTagNames(); }

CVelmora::CVelmora(CFileFactory& files) : m_files(files), m_variables(std::make_unique<CVelmoraVariables>()) {
    // The handlers below read m_lua when they run, not when they are installed, so it is enough
    // that m_lua is set a few lines later, before any chunk is run.
    m_scripts = MakeScriptCache();
    RegisterTags();
    // Created after RegisterTags, so m_tags already holds the engine's own tags when the bridge is
    // built.
    m_luaBridge = std::make_unique<CLua>(*this);
    m_lua = m_luaBridge.get();
    // Scripts write string literals in apostrophes ('ab'), the double quote being taken by tag values.
    m_variables->AddQuoteCharacter('\'');
}

std::unique_ptr<CScriptCache> CVelmora::MakeScriptCache() {
    auto cache = std::make_unique<CScriptCache>(m_files);
    cache->SetLuaHandler(
        [this](const std::string& code, std::string& error) { return m_lua->RunChunk(code, error); });
    cache->SetLogHandler(
        [this](int32_t level, const std::string& message) { Log(level, "%s", message.c_str()); });
    return cache;
}

CVelmora::~CVelmora() {
    m_luaBridge.reset(); // Lua code may still name engine parts in its finalisers
    // Writes out a repeat count still held back, which would otherwise be lost with the object.
    FlushLog();
}

void CVelmora::SetLuaHost(ILuaHost* host) {
    m_lua = host ? host : m_luaBridge.get();
}

std::string& CVelmora::LuaHookName(LuaHook hook) {
    // The reference lets callers set a hook's name as well as read it. ClickWaitOut breaks out of
    // the switch to the final return, which also answers any value outside the enum.
    switch (hook) {
    case LuaHook::EnterFrame:
        return m_hookEnterFrame;
    case LuaHook::ClickWaitIn:
        return m_hookClickWaitIn;
    case LuaHook::ClickWaitOut:
        break;
    }
    return m_hookClickWaitOut;
}

void CVelmora::RegisterTags() {
    const std::pair<const char*, Handler> handlers[] = {
        {"tag", &CVelmora::TagTag},
        {"stop", &CVelmora::TagStop},
        {"jump", &CVelmora::TagJump},
        {"call", &CVelmora::TagCall},
        {"return", &CVelmora::TagReturn},
        {"exit", &CVelmora::TagExit},
        {"lua", &CVelmora::TagNothing},
        {"callnative", &CVelmora::TagCallNative},
        {"debug", &CVelmora::TagDebug},
        {"debugprint", &CVelmora::TagDebugPrint},
        {"debugreload", &CVelmora::TagDebugReload},
        {"statusbar", &CVelmora::TagNothing},
        {"direction", &CVelmora::TagNothing},
        {"openbrowser", &CVelmora::TagOpenBrowser},
        {"rclick", &CVelmora::TagRclick},
        {"reset", &CVelmora::TagReset},
        {"@", &CVelmora::TagClickWait},
        {"wait", &CVelmora::TagWait},
        {"automode", &CVelmora::TagAutomode},
        {"skip", &CVelmora::TagSkip},
        {"hide", &CVelmora::TagHide},
        {"exec", &CVelmora::TagExec},
        {"vibrate", &CVelmora::TagNothing},
        {"var", &CVelmora::TagVar},
        {"if", &CVelmora::TagIf},
        {"else", &CVelmora::TagElse},
        {"elseif", &CVelmora::TagElse},
        {"/if", &CVelmora::TagNothing},
        {"loop", &CVelmora::TagLoop},
        {"/loop", &CVelmora::TagEndLoop},
        {"file", &CVelmora::TagFile},
        {"macroadd", &CVelmora::TagMacroAdd},
        {"macrodel", &CVelmora::TagMacroDel},
    };
    // Each member pointer is wrapped in a lambda bound to this. Assignment replaces an earlier
    // entry with the same name, and one handler such as TagNothing can serve several names.
    for (const auto& [name, handler] : handlers) {
        assert(FindTag(name) && "every tag with a handler is in the tag table");
        Handler h = handler;
        m_tags[name] = [this, h](CScriptBlock& block, bool internal) { return (this->*h)(block, internal); };
    }
}

void CVelmora::SetHandler(const std::string& name, TagHandler handler) {
    // The tag table is what the checker and the reference know: a handler outside it would be a tag
    // that authors are told does not exist.
    assert(FindTag(name) && "every tag with a handler is in the tag table");
    if (handler) m_tags[name] = std::move(handler);
    else m_tags.erase(name);
    // Cache entries hold pointers into m_tags, and this call may have erased or replaced the entry
    // they point to, so every entry is reset.
    for (CHandlerCacheEntry& entry : m_handlerCache) entry = CHandlerCacheEntry();
}

bool CVelmora::LoadScript(std::string& name) {
    // The current charset setting is passed before every load, so each script is decoded with the
    // setting in force at the time it is read.
    m_scripts->SetCharsetKind(m_charsetKind);
    return m_scripts->LoadScript(name);
}

const CScript* CVelmora::GetScript(const std::string& name) const { return m_scripts->Find(name); }

void CVelmora::ReloadScripts() {
    // Drops every cached script, then reloads the files of the call-stack entries and of the
    // caret. The names are copied because LoadScript may append ".iet" to its argument. A load
    // failure is ignored here.
    m_scripts->Clear();
    for (const CCaret& c : m_callStack) {
        std::string file = c.file;
        if (!file.empty()) (void)LoadScript(file);
    }
    std::string current = m_caret.file;
    if (!current.empty()) (void)LoadScript(current);
}

bool CVelmora::IsReadBlock(const std::string& file, int32_t index) const {
    return m_readBlocks.IsRead(file, index);
}

void CVelmora::ReportVolumeProblems() {
    for (const CPackFile::VolumeProblem& p : CPackFile::TakeVolumeProblems()) {
        // Both messages are level 1, so the error listener receives them whatever the diagnostic
        // mode.
        if (p.missing)
            Log(1, "%s: 分割アーカイブが見つかりません（後の番号はあります）。この中のファイルは使えません。",
                p.volume.c_str());
        else
            Log(1, "%s: 分割アーカイブが壊れているか途中で切れているため、この中のファイルは使えません。",
                p.volume.c_str());
    }
}

void CVelmora::Log(int level, const char* format, ...) {
    // Example: with debug mode 1, debug level 2 and terminal level -1, a level-3 message is
    // neither shown nor sent to the terminal. It goes to no one and returns before any formatting,
    // since only level 1 reaches the listener.
    const bool shown = m_debugMode != 0 && level <= m_debugLevel;
    const bool terminal = level <= m_terminalLevel;
    const bool heard = level == 1 && m_errorListener;
    if (!shown && !terminal && !heard) return;
    // Long messages are cut rather than grown: a runaway script must not flood memory.
    char buffer[10240];
    va_list args;
    va_start(args, format);
    // vsnprintf truncates the text to 10239 characters plus the terminating NUL.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The listener receives the bare text without indentation, and it receives every occurrence,
    // because repeat folding happens only after this point.
    if (heard) m_errorListener(buffer);
    if (!shown && !terminal) return;
    // The line is indented two spaces per call depth, so a depth of 3 gives 6 spaces. The same
    // message at a different depth therefore does not count as a repeat.
    std::string line(m_callStack.size() * 2, ' ');
    line += buffer;
    line += '\n';
    // A message repeated in a row (an error inside a loop) is counted, not written again: the
    // log of a script that loops for hours stays readable and small.
    if (line == m_lastLogLine) {
        ++m_logRepeats;
        return;
    }
    // Writes the previous line's count first, so that count appears beneath the line it counts and
    // before the new one.
    FlushLog();
    m_lastLogLine = line;
    m_lastLogLevel = level;
    m_lastLogShown = shown;
    WriteLogLine(level, line, shown);
}

void CVelmora::FlushLog() {
    if (m_logRepeats == 0) return;
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "  (上の行がさらに %llu 回繰り返されました。)\n",
                  static_cast<unsigned long long>(m_logRepeats));
    m_logRepeats = 0;
    // Clearing the last line means the next identical message is written again instead of being
    // counted against a run that has already been reported.
    m_lastLogLine.clear();
    // Uses the level and visibility of the repeated line, so the count goes to the same place as
    // that line.
    WriteLogLine(m_lastLogLevel, buffer, m_lastLogShown);
}

void CVelmora::WriteLogLine(int level, const std::string& line, bool shown) {
    std::string text = line;
    int kind = 0;
    if (m_englishNotes) {
        // The insert succeeds only for a kind not seen before, so each kind gets its English note
        // once for the life of the engine. The note is indented to match its line.
        if (const char* note = EnglishNoteFor(line, kind); note && m_notedKinds.insert(kind).second) {
            size_t indent = line.find_first_not_of(' ');
            text += std::string(indent == std::string::npos ? 0 : indent, ' ') + "  (" + note + ")\n";
        }
    }
    // A sink receives every line and bypasses the mode-based routing below.
    if (m_logSink) {
        m_logSink(level, text);
        return;
    }
    // Mode 2 collects shown lines for the debugger instead of the console. A line that is not sent
    // to the console goes to standard error when its level is within the terminal level, so a
    // console line is never written to both.
    const bool console = shown && m_debugMode != 2;
    if (shown && m_debugMode == 2) m_debuggerOutput += text;
    if (console) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    } else if (level <= m_terminalLevel) {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

bool CVelmora::DumpVariables(const std::string& path) {
    std::map<std::string, std::string> all;
    m_variables->DumpAll(all);
    std::FILE* out = nullptr;
    // CreateFileWithDirectories returns true on failure, matching the true-on-failure result of
    // this method.
    if (CreateFileWithDirectories(path, &out)) return true;
    for (const auto& [name, value] : all) {
        // One variable per line: line breaks inside a value are written as \n and \r.
        std::string escaped;
        for (char c : value) escaped += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
        std::fprintf(out, "%s=%s\n", name.c_str(), escaped.c_str());
    }
    // fclose also reports write errors that were still buffered, so its failure counts as a
    // failure of the dump.
    return std::fclose(out) != 0;
}

std::string CVelmora::TakeDebuggerOutput() {
    FlushLog();
    std::string out;
    // Flushed first so a pending repeat count is included. The swap leaves the buffer empty for
    // the next collection.
    out.swap(m_debuggerOutput);
    return out;
}

std::string CVelmora::Param(const CScriptBlock& block, const char* key) {
    auto it = block.parameters.find(key);
    // A missing key and an empty value both give "".
    return it == block.parameters.end() ? std::string() : it->second;
}

bool CVelmora::IsFlagOn(const CScriptBlock& block, const char* key) {
    auto it = block.parameters.find(key);
    // A flag that is absent counts as on, and only the exact value "0" turns it off. For example,
    // "false" counts as on.
    return it == block.parameters.end() || it->second != "0";
}

// ---- caret and icon records ----------------------------------------------------------------------

void CVelmora::CCaret::Serialize(CSerializer& s) const {
    // A timed or text wait is saved as "running", so a loaded game resumes instead of waiting.
    bool resume = IsTimedOrTextWait();
    // When resuming, slot 1 holds RUNNING and slot 2 holds the wait state. Deserialize reads these
    // straight into state and previousState.
    s.WriteInt(resume ? 0 : state, 1);
    s.WriteInt(resume ? state : previousState, 2);
    s.WriteString(file, 3);
    s.WriteInt(index, 4);
    // Member 6 is followed by an unnumbered count and then the pending blocks.
    s.MarkMember(6);
    s.WriteInt(static_cast<int32_t>(pending.size()));
    for (const CScriptBlock& b : pending) s.WriteObject(b);
    s.WriteBool(glyphSuppressed, 7);
}

void CVelmora::CCaret::Deserialize(CSerializer& s) {
    s.ReadInt(state, 1);
    s.ReadInt(previousState, 2);
    s.ReadString(file, 3);
    s.ReadInt(index, 4);
    int32_t deadline = 0;
    // ReadInt returns false on success. This method writes no member 5, so a deadline is taken
    // only from data that has one.
    if (!s.ReadInt(deadline, 5)) waitDeadline = static_cast<uint32_t>(deadline);
    pending.clear();
    uint32_t count = 0;
    if (!s.SeekMember(6) && !s.ReadCount(count, 4)) {
        // The loop stops at the first failed read, and the blocks read before that point are kept.
        for (uint32_t i = 0; i < count && !s.HasFailed(); ++i) {
            CScriptBlock b;
            if (s.ReadObject(b)) break;
            pending.push_back(std::move(b));
        }
    }
    s.ReadBool(glyphSuppressed, 7);
}

void CVelmora::CIconInfo::Serialize(CSerializer& s) const {
    s.WriteBool(set, 1);
    s.WriteString(layer, 2);
}

void CVelmora::CIconInfo::Deserialize(CSerializer& s) {
    s.ReadBool(set, 1);
    s.ReadString(layer, 2);
}

void CVelmora::CGlyphInfo::Serialize(CSerializer& s) const {
    s.WriteBool(homing, 1);
    s.WriteBool(lineSet, 2);
    s.WriteBool(pageSet, 3);
    s.WriteString(lineLayer, 4);
    s.WriteString(pageLayer, 5);
    s.WriteInt(left, 6);
    s.WriteInt(top, 7);
    s.WriteInt(rpLeft, 8);
    s.WriteInt(rpTop, 9);
}

void CVelmora::CGlyphInfo::Deserialize(CSerializer& s) {
    (void)s.ReadBool(homing, 1);
    (void)s.ReadBool(lineSet, 2);
    (void)s.ReadBool(pageSet, 3);
    (void)s.ReadString(lineLayer, 4);
    (void)s.ReadString(pageLayer, 5);
    (void)s.ReadInt(left, 6);
    (void)s.ReadInt(top, 7);
    (void)s.ReadInt(rpLeft, 8);
    (void)s.ReadInt(rpTop, 9);
}

} // namespace velmora
