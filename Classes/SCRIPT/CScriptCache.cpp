#include "SCRIPT/CScriptCache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "FILE/CFile.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmoraParser.h"
#include "SCRIPT/CharsetKind.h"

namespace velmora {

namespace {

const char kScriptExtension[] = ".iet";

bool InRange(std::string_view s, size_t i, unsigned lo, unsigned hi) {
    if (i >= s.size()) return false;
    unsigned c = static_cast<unsigned char>(s[i]);
    return c >= lo && c <= hi;
}

// Length of the character at `i` when it is a well-formed character of `kind`, else 0.
size_t ValidCharacterLength(std::string_view s, size_t i, int32_t kind) {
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

// Lengths by lead byte in the two character sets games are written in (0: never begins a
// character), and the bytes a Shift_JIS lead takes as its second: the rules of ValidCharacterLength,
// as tables.
struct CharacterTables {
    uint8_t utf8[256];
    uint8_t sjis[256];
    uint8_t sjisTrail[256];
    CharacterTables() {
        for (int c = 0; c < 256; ++c) {
            utf8[c] = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
            sjis[c] = c < 0x80 || (c >= 0xA1 && c <= 0xDF) ? 1 : (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 2 : 0;
            sjisTrail[c] = (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
        }
    }
};

// The length of the well-formed character at `p` with at least four bytes after it, else 0.
inline size_t QuickCharacterLength(const CharacterTables& t, const unsigned char* p, int32_t kind) {
    if (kind == CHARSET_SJIS) {
        const size_t n = t.sjis[p[0]];
        return n == 2 && !t.sjisTrail[p[1]] ? 0 : n;
    }
    const size_t n = t.utf8[p[0]];
    // The trail bytes are 10xxxxxx: read as one little-endian word, each masked byte is 0x80.
    uint32_t word;
    std::memcpy(&word, p, 4);
    static const uint32_t kMask[5] = {0, 0, 0xC000, 0xC0C000, 0xC0C0C000};
    static const uint32_t kWant[5] = {0, 0, 0x8000, 0x808000, 0x80808000};
    return (word & kMask[n]) == kWant[n] ? n : 0;
}

// Where the first byte that does not begin a well-formed character of `kind` lies at or after
// `i`, a character boundary; `size` when there is none.
size_t FindMalformedByte(std::string_view s, size_t i, int32_t kind) {
    static const CharacterTables tables;
    // Runs of ASCII are stepped over eight bytes at a time, and characters by table while four
    // bytes follow them.
    const unsigned char* const data = reinterpret_cast<const unsigned char*>(s.data());
    const size_t size = s.size();
    const bool quick = kind == CHARSET_SJIS || kind == CHARSET_UTF8;
    while (i < size) {
        if (size - i >= 8) {
            uint64_t word = 0;
            std::memcpy(&word, data + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        size_t n;
        if (data[i] < 0x80)
            n = 1;
        else if (quick && size - i >= 4)
            n = QuickCharacterLength(tables, data + i, kind);
        else
            n = ValidCharacterLength(s, i, kind);
        if (n == 0) return i;
        i += n;
    }
    return size;
}

#ifdef __SSE2__
// UTF-8 thirty-two bytes at a time: the bytes that must be trail bytes (one to three after each
// lead, by its length) are exactly the bytes 80-BF, and no byte is C0, C1 or F5-FF. Returns the last
// boundary up to which every character is well formed; the scalar scan goes on from there.
size_t SkipWellFormedUtf8(std::string_view s) {
    const __m128i* p = reinterpret_cast<const __m128i*>(s.data());
    const size_t steps = s.size() / 32;
    // Bytes from 80 up are negative as signed bytes: 80-BF are below -64, C2-F4 lie in -62..-12.
    const __m128i below80 = _mm_set1_epi8(-64), atMostF4 = _mm_set1_epi8(-11);
    const __m128i fromC2 = _mm_set1_epi8(-63), fromE0 = _mm_set1_epi8(-33), fromF0 = _mm_set1_epi8(-17);
    struct Masks {
        uint64_t high, trail, lead2, lead3, lead4;
    };
    auto classify = [&](__m128i b) {
        const __m128i lead = _mm_cmpgt_epi8(atMostF4, b);
        Masks m;
        m.high = static_cast<uint32_t>(_mm_movemask_epi8(b));
        m.trail = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(below80, b)));
        m.lead2 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(lead, _mm_cmpgt_epi8(b, fromC2))));
        m.lead3 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(lead, _mm_cmpgt_epi8(b, fromE0))));
        m.lead4 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(lead, _mm_cmpgt_epi8(b, fromF0))));
        return m;
    };
    uint64_t carry = 0; // trail bytes the last step's leads still want, from bit 0 of the next
    size_t boundary = 0;
    for (size_t k = 0; k < steps; ++k) {
        const __m128i a = _mm_loadu_si128(p + 2 * k), b = _mm_loadu_si128(p + 2 * k + 1);
        if ((_mm_movemask_epi8(_mm_or_si128(a, b)) | carry) == 0) {
            boundary = (k + 1) * 32;
            continue;
        }
        const Masks lo = classify(a), hi = classify(b);
        const uint64_t high = lo.high | hi.high << 16, trail = lo.trail | hi.trail << 16;
        const uint64_t lead2 = lo.lead2 | hi.lead2 << 16, lead3 = lo.lead3 | hi.lead3 << 16;
        const uint64_t lead4 = lo.lead4 | hi.lead4 << 16;
        const uint64_t other = high & ~lead2 & ~trail; // C0, C1, F5-FF
        const uint64_t wanted = (lead2 << 1) | (lead3 << 2) | (lead4 << 3) | carry;
        if (other != 0 || (wanted & 0xFFFFFFFFu) != trail) break;
        carry = wanted >> 32;
        if (carry == 0) boundary = (k + 1) * 32;
    }
    return boundary;
}
#endif

// Line (from 1) of the first byte that does not begin a well-formed character of `kind`; 0 when
// there is none.
int FindMalformedLine(std::string_view s, int32_t kind) {
    size_t from = 0;
#ifdef __SSE2__
    if (kind == CHARSET_UTF8) from = SkipWellFormedUtf8(s);
#endif
    const size_t i = FindMalformedByte(s, from, kind);
    // The line is counted only once a bad byte is found, which in a good file is never.
    if (i >= s.size()) return 0;
    return 1 + static_cast<int>(std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(i), '\n'));
}

// A script saved as UTF-8 in a game configured for Shift_JIS usually still reads as Shift_JIS byte
// pairs, but it is also UTF-8 throughout. The line of its first non-ASCII character then, else 0.
int FindUtf8LookingLine(std::string_view s) {
    if (FindMalformedLine(s, CHARSET_UTF8) != 0) return 0;
    int line = 1;
    for (char c : s) {
        if (c == '\n') ++line;
        if (static_cast<unsigned char>(c) >= 0x80) return line;
    }
    return 0;
}

// Lua blocks run when their file loads, so a file that may hold one is parsed whole at once. A tag
// name is "lua" only where the bytes "lua" stand, or where an escape spells one of its letters:
// wherever "lua", "\\u" or "\\a" stands. Their last two bytes are looked for sixteen bytes a step.
bool MayHoldLua(std::string_view s) {
    auto at = [&s](size_t i) { // a pair starting at i
        const char a = s[i], b = s[i + 1];
        return (a == 'u' && b == 'a' && ((i > 0 && s[i - 1] == 'l'))) || (a == '\\' && (b == 'u' || b == 'a'));
    };
    size_t i = 0;
#ifdef __SSE2__
    const __m128i u = _mm_set1_epi8('u'), a = _mm_set1_epi8('a'), backslash = _mm_set1_epi8('\\');
    for (; i + 17 <= s.size(); i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i + 1));
        const __m128i first = _mm_or_si128(_mm_cmpeq_epi8(b, u), _mm_cmpeq_epi8(b, backslash));
        const __m128i second = _mm_or_si128(_mm_cmpeq_epi8(next, u), _mm_cmpeq_epi8(next, a));
        unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, second)));
        for (; hits != 0; hits &= hits - 1)
            if (at(i + static_cast<size_t>(__builtin_ctz(hits)))) return true;
    }
#endif
    for (; i + 1 < s.size(); ++i)
        if (at(i)) return true;
    return false;
}

// A script's bytes as read. A large one starts on a 2 MB boundary so that it can sit in huge pages:
// read into ordinary memory, a file of megabytes takes a page fault every 4 KB before parsing starts.
class CSourceBytes {
public:
    // Reads the rest of `file`; true on failure.
    bool Read(CFile& file) {
        const int64_t size = file.GetSize(), at = file.Tell();
        if (size < 0 || at < 0 || at > size) return true;
        const size_t n = static_cast<size_t>(size - at);
        constexpr size_t kHuge = size_t{2} << 20;
        char* data = nullptr;
        if (n >= kHuge / 2) {
            const size_t capacity = (n + kHuge - 1) / kHuge * kHuge;
            data = static_cast<char*>(std::aligned_alloc(kHuge, capacity));
            if (data) Platform::AdviseHugePages(data, capacity);
        }
        if (!data) data = static_cast<char*>(std::malloc(n ? n : 1));
        if (!data) return true;
        m_data.reset(data);
        m_size = n ? file.Read(data, n) : 0;
        return false;
    }
    const char* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    std::string_view view() const { return std::string_view(m_data.get(), m_size); }
    void Release() {
        m_data.reset();
        m_size = 0;
    }

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> m_data;
    size_t m_size = 0;
};

// The rest of a script that is parsed as the interpreter reaches it: its bytes and the parser with
// every setting its directives made so far.
class CPendingSource : public CScriptSource {
public:
    CPendingSource(CFileFactory& files, int32_t charsetKind, CSourceBytes source, std::string name,
                   CScriptCache::LogHandler log)
        : m_source(std::move(source)), m_name(std::move(name)), m_log(std::move(log)),
          m_parser(files, charsetKind), m_charsetKind(charsetKind) {}

    void Start(CScript& script) { m_parser.InitInto(script, m_source.data(), m_source.size(), m_charsetKind); }

    bool ParseMore(CScript& script, size_t blocks) override {
        const bool ended = m_parser.ParseInto(script, blocks);
        if (!script.TooLarge()) return ended;
        // The file ends at the last block that fitted, and says so where it is found.
        if (m_log) m_log(1, m_name + ": スクリプトが大きすぎるため読み込めません。");
        return true;
    }

private:
    const CSourceBytes m_source;
    const std::string m_name;
    CScriptCache::LogHandler m_log;
    CVelmoraParser m_parser;
    int32_t m_charsetKind;
};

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

    CSourceBytes source;
    if (source.Read(*file)) return true;
    file.reset();
    WarnAboutCharset(key, source.view());
    if (source.size() >= UINT32_MAX) {
        if (m_log) m_log(1, key + ": スクリプトが大きすぎるため読み込めません。");
        return true;
    }

    CScript script;
    if (!MayHoldLua(source.view())) {
        // Parsed as far as the interpreter goes: a game starts without reading its whole scenario.
        auto pending = std::make_unique<CPendingSource>(m_files, m_charsetKind, std::move(source), key, m_log);
        pending->Start(script);
        script.SetPending(std::move(pending));
        m_scripts[key] = std::move(script);
        name = key;
        return false;
    }
    {
        CVelmoraParser parser(m_files, m_charsetKind);
        parser.Init(source.data(), source.size(), m_charsetKind);
        parser.Parse();
        script = parser.TakeScript();
    }
    source.Release(); // the blocks hold their own bytes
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

int CScriptCache::FindCharsetProblem(std::string_view source, int32_t kind, const char*& why) {
    // A UTF-8 file is named as such first: as Shift_JIS it would only show up wherever its bytes
    // happen not to pair.
    int line = kind != CHARSET_UTF8 ? FindUtf8LookingLine(source) : 0;
    why = "UTF-8 で書かれているようです";
    if (line == 0) {
        line = FindMalformedLine(source, kind);
        why = "正しくないバイトがあります";
    }
    return line;
}

void CScriptCache::WarnAboutCharset(const std::string& name, std::string_view source) const {
    if (!m_log) return;
    // One warning a file: past the first bad line the rest of the file is garbled the same way.
    const char* why = nullptr;
    const int line = FindCharsetProblem(source, m_charsetKind, why);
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
