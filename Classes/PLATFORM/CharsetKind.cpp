/*
 * Maps a charset name to a kind and script text to UTF-8, walking the name in Shift_JIS characters
 * so a trail byte that falls in A–Z is never lower-cased.
 */
#include "PLATFORM/CharsetKind.h"

#include "PLATFORM/Platform.h"

namespace velmora {

int32_t CharsetKindFromName(const std::string& name) {
    std::string lower;
    lower.reserve(name.size());
    const char* p = name.data();
    const char* end = p + name.size();
    while (p < end) {
        size_t n = CharLength(CHARSET_SJIS, p, end);
        if (n == 1) {
            char c = *p;
            lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else {
            lower.append(p, n);
        }
        p += n;
    }
    return lower == "utf-8" ? CHARSET_UTF8 : CHARSET_SJIS;
}

bool ScriptTextToUtf8(int32_t kind, const std::string& text, std::string& utf8) {
    if (kind == CHARSET_UTF8) {
        utf8 = text;
        // Already UTF-8: the text is copied as is and false reports success, following the
        // convention that true means failure.
        return false;
    }
    return Platform::ConvertEncoding(kind == CHARSET_SJIS ? "CP932" : "EUC-JP", "UTF-8", text, utf8);
}

} // namespace velmora
