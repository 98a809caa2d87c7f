#include "SCRIPT/CScriptCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "FILE/CFile.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmoraParser.h"
#include "SCRIPT/CharsetKind.h"

namespace velmora {

namespace {

const char kScriptExtension[] = ".iet";

bool InRange(const std::string& s, size_t i, unsigned lo, unsigned hi) {
    if (i >= s.size()) return false;
    unsigned c = static_cast<unsigned char>(s[i]);
    return c >= lo && c <= hi;
}

// Length of the character at `i` when it is a well-formed character of `kind`, else 0.
size_t ValidCharacterLength(const std::string& s, size_t i, int32_t kind) {
    const unsigned c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    switch (kind) {
    case CHARSET_SJIS:
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))
            return InRange(s, i + 1, 0x40, 0x7E) || InRange(s, i + 1, 0x80, 0xFC) ? 2 : 0;
        return c >= 0xA1 && c <= 0xDF ? 1 : 0; // half-width katakana
    case CHARSET_EUCJP:
        if (c == 0x8E) return InRange(s, i + 1, 0xA1, 0xDF) ? 2 : 0;
        if (c == 0x8F) return InRange(s, i + 1, 0xA1, 0xFE) && InRange(s, i + 2, 0xA1, 0xFE) ? 3 : 0;
        return c >= 0xA1 && c <= 0xFE && InRange(s, i + 1, 0xA1, 0xFE) ? 2 : 0;
    default: {
        size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        for (size_t k = 1; k < n; ++k)
            if (!InRange(s, i + k, 0x80, 0xBF)) return 0;
        return n;
    }
    }
}

// Line (from 1) of the first byte that does not begin a well-formed character of `kind`; 0 when
// there is none.
int FindMalformedLine(const std::string& s, int32_t kind) {
    // Runs of ASCII are stepped over eight bytes at a time; the line is counted only once a bad
    // byte is found, which in a good file is never.
    size_t i = 0;
    while (i < s.size()) {
        uint64_t word = 0;
        if (s.size() - i >= 8) {
            std::memcpy(&word, s.data() + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        size_t n = ValidCharacterLength(s, i, kind);
        if (n == 0) return 1 + static_cast<int>(std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(i), '\n'));
        i += n;
    }
    return 0;
}

// A script saved as UTF-8 in a game configured for Shift_JIS usually still reads as Shift_JIS byte
// pairs, but it is also UTF-8 throughout. The line of its first non-ASCII character then, else 0.
int FindUtf8LookingLine(const std::string& s) {
    if (FindMalformedLine(s, CHARSET_UTF8) != 0) return 0;
    int line = 1;
    for (char c : s) {
        if (c == '\n') ++line;
        if (static_cast<unsigned char>(c) >= 0x80) return line;
    }
    return 0;
}

} // namespace

CScriptCache::CScriptCache(CFileFactory& files, int32_t charsetKind)
    : m_files(files), m_charsetKind(charsetKind) {}

CScriptCache::~CScriptCache() = default;

bool CScriptCache::LoadScript(std::string& name) {
    if (m_scripts.count(name)) return false;
    std::string withExtension = name + kScriptExtension;
    if (m_scripts.count(withExtension)) {
        name = withExtension;
        return false;
    }

    std::unique_ptr<CFile> file = m_files.Create();
    if (!file) return true;
    std::string key = name;
    if (file->Open(key)) {
        key = withExtension;
        if (file->Open(key)) return true;
    }
    // Lua code run while a file loads may ask for that same file again; that must not recurse.
    if (m_loading.count(key)) return true;

    std::string source;
    const int64_t size = file->GetSize();
    if (size > 0) {
        source.reserve(static_cast<size_t>(size));
        Platform::AdviseHugePages(source.data(), source.capacity());
    }
    if (file->ReadAll(source)) return true;
    file.reset();
    WarnAboutCharset(key, source);

    CScript script;
    {
        CVelmoraParser parser(m_files, m_charsetKind);
        parser.Init(source, m_charsetKind);
        parser.Parse();
        script = parser.TakeScript();
    }
    source = std::string(); // the blocks hold their own bytes
    if (script.TooLarge()) {
        if (m_log) m_log(1, key + ": スクリプトが大きすぎるため読み込めません。");
        return true;
    }

    RunLuaBlocks(key, script);

    // Indexed after the Lua code ran, which may have cleared the cache. A reload replaces the
    // whole index of the file, so labels removed from an edited file are gone.
    script.IndexLabels();
    m_scripts[key] = std::move(script);
    name = key;
    return false;
}

void CScriptCache::WarnAboutCharset(const std::string& name, const std::string& source) const {
    if (!m_log) return;
    // One warning a file: past the first bad line the rest of the file is garbled the same way. A
    // UTF-8 file is named as such first: as Shift_JIS it would only show up wherever its bytes
    // happen not to pair.
    int line = m_charsetKind != CHARSET_UTF8 ? FindUtf8LookingLine(source) : 0;
    const char* why = "UTF-8 で書かれているようです";
    if (line == 0) {
        line = FindMalformedLine(source, m_charsetKind);
        why = "正しくないバイトがあります";
    }
    if (line == 0) return;
    m_log(2, name + "(" + std::to_string(line) +
                 "): スクリプトの文字コードが system.ini の CHARSET と合っていません。(" + why + ")");
}

void CScriptCache::RunLuaBlocks(const std::string& name, CScript& script) {
    m_loading.insert(name);
    for (size_t i = 0; i < script.size(); ++i) {
        if (script.Type(i) != ScriptBlockType::Tag || script.Command(i) != "lua") continue;
        std::string_view code;
        if (!script.FindValue(i, "script", code)) continue; // an unclosed block has no code
        std::string error;
        if (m_lua && m_lua(std::string(code), error) && m_log) {
            char prefix[32];
            std::snprintf(prefix, sizeof(prefix), "(%d): [Lua] ", static_cast<int>(script.Line(i)));
            m_log(1, name + prefix + error);
        }
        script.ClearValue(i, "script");
    }
    m_loading.erase(name);
}

const CScript* CScriptCache::Find(const std::string& name) const {
    auto it = m_scripts.find(name);
    return it == m_scripts.end() ? nullptr : &it->second;
}

const CScriptCache::LabelIndex* CScriptCache::FindLabels(const std::string& name) const {
    auto it = m_scripts.find(name);
    return it == m_scripts.end() ? nullptr : &it->second.Labels();
}

bool CScriptCache::FindLabel(const std::string& name, const std::string& label, int32_t& index) const {
    const LabelIndex* labels = FindLabels(name);
    if (!labels) return true;
    auto it = labels->find(label);
    if (it == labels->end()) return true;
    index = it->second;
    return false;
}

void CScriptCache::Clear() {
    m_scripts.clear();
    ++m_generation;
}

} // namespace velmora
