// Parsed scripts by file name, with their label index. Each file is read and parsed once for the
// life of the engine (or until Clear), so `jump` and `call` resolve labels by map look-up.
//
// The `lua` blocks of a file run once, when the file is loaded: their code goes to the Lua handler
// and the block keeps an empty "script" parameter.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "SCRIPT/CScript.h"

namespace velmora {

class CFileFactory;

class CScriptCache {
public:
    using LabelIndex = CScript::LabelIndex;
    // Runs the code of a `lua` block; true on failure, with Lua's message in `error`.
    using LuaHandler = std::function<bool(const std::string& script, std::string& error)>;
    // Receives diagnostics: a level (1 = error) and the message, already formatted.
    using LogHandler = std::function<void(int32_t level, const std::string& message)>;

    // `files` opens the scripts and `tag.ini`; it must outlive the cache.
    explicit CScriptCache(CFileFactory& files, int32_t charsetKind = CHARSET_SJIS);
    CScriptCache(const CScriptCache&) = delete;
    CScriptCache& operator=(const CScriptCache&) = delete;
    ~CScriptCache();

    void SetCharsetKind(int32_t kind) { m_charsetKind = kind; }
    int32_t GetCharsetKind() const { return m_charsetKind; }
    void SetLuaHandler(LuaHandler handler) { m_lua = std::move(handler); }
    void SetLogHandler(LogHandler handler) { m_log = std::move(handler); }

    // Makes sure `name` is parsed and cached. A name that is found only with ".iet" appended is
    // changed to that name, the key of the cache. True on failure (no such file).
    [[nodiscard]] bool LoadScript(std::string& name);

    // A loaded file, or null. The object stays where it is until Clear (a reload of the file
    // changes its content in place), so the interpreter may keep the pointer between blocks.
    const CScript* Find(const std::string& name) const;
    // The labels of a loaded file (label -> block index), or null.
    const LabelIndex* FindLabels(const std::string& name) const;
    // The block index of `label` in `name`; true on failure (file not loaded or no such label).
    [[nodiscard]] bool FindLabel(const std::string& name, const std::string& label, int32_t& index) const;
    bool IsLoaded(const std::string& name) const { return m_scripts.count(name) != 0; }

    // The line (from 1) of the first bytes of `source` that are not text in the character set
    // `kind`, with the reason in Japanese; 0 when there are none. A UTF-8 file read as Shift_JIS is
    // reported at its first non-ASCII character.
    static int FindCharsetProblem(std::string_view source, int32_t kind, const char*& why);

    // Forgets every parsed file and label (`debugreload`).
    void Clear();
    // Changes whenever Clear forgets the files, so pointers taken from Find before are stale.
    uint32_t Generation() const { return m_generation; }
    // Takes a generation after `other`'s, for a cache that replaces it: pointers taken from `other`
    // are then stale here too.
    void ContinueAfter(const CScriptCache& other) { m_generation = other.m_generation + 1; }

private:
    void RunLuaBlocks(const std::string& name, CScript& script);
    // Logs one warning when the bytes of a script are not text in the configured character set.
    void WarnAboutCharset(const std::string& name, std::string_view source) const;

    CFileFactory& m_files;
    int32_t m_charsetKind;
    LuaHandler m_lua;
    LogHandler m_log;
    std::map<std::string, CScript> m_scripts;
    uint32_t m_generation = 0;
    std::set<std::string> m_loading; // files whose Lua blocks are running
};

} // namespace velmora
