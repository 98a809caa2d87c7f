// Lead-byte rules shared by every byte scanner (parser, INI reader, expression tokeniser, file
// names), so none of them mistakes the trail byte of a multibyte character for syntax: in Shift_JIS
// the second byte of 表, ソ or 能 is 0x5C, the backslash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

enum CharsetKind : int32_t {
    CHARSET_SJIS = 0,
    CHARSET_EUCJP = 1,
    CHARSET_UTF8 = 2,
};

// Number of trail bytes that follow lead byte `c` in the given character set (0 for a single byte).
inline int TrailBytes(int32_t kind, unsigned char c) {
    switch (kind) {
    case CHARSET_SJIS:
        return ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 1 : 0;
    case CHARSET_EUCJP:
        return ((c >= 0xA1 && c <= 0xF4) || c == 0x8E) ? 1 : 0;
    case CHARSET_UTF8: {
        if (c < 0x80) return 0;
        int ones = 0;
        while (ones < 8 && (c & (0x80 >> ones)))
            ++ones;
        return ones - 1;
    }
    default:
        return 0;
    }
}

// Length in bytes of the character starting at `p`, never reaching past `end` (a truncated
// multibyte character at the end of a buffer counts only the bytes that exist, and a trail byte
// that is a zero terminator is not swallowed).
inline size_t CharLength(int32_t kind, const char* p, const char* end) {
    size_t n = 1 + TrailBytes(kind, static_cast<unsigned char>(*p));
    size_t left = static_cast<size_t>(end - p);
    if (n > left) n = left;
    for (size_t i = 1; i < n; ++i)
        if (p[i] == '\0') return i;
    return n;
}

// Position of the first `c` at or after `start` (a character boundary) that is a character of its
// own rather than the trail byte of a multibyte one; npos when there is none.
inline size_t FindCharacter(int32_t kind, const std::string& s, char c, size_t start = 0) {
    const char* begin = s.data();
    const char* end = begin + s.size();
    for (const char* p = begin + start; p < end; p += CharLength(kind, p, end))
        if (*p == c) return static_cast<size_t>(p - begin);
    return std::string::npos;
}

// Text of the script's character set as UTF-8 (what speech and the desktop take). True on failure.
[[nodiscard]] bool ScriptTextToUtf8(int32_t kind, const std::string& text, std::string& utf8);

// `ini.Charset` → kind: "utf-8" in any ASCII letter case selects UTF-8, anything else Shift_JIS.
int32_t CharsetKindFromName(const std::string& name);

} // namespace velmora
