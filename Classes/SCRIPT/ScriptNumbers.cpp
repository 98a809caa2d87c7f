#include "SCRIPT/ScriptNumbers.h"

#include <algorithm>
#include <climits>

namespace velmora {

int32_t ReadScriptInt(std::string_view text) {
    size_t at = 0;
    // The blanks strtol skips.
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // Counted in 64 bits and stopped just past the 32-bit range, so no digit string can overflow.
    const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : int64_t(INT32_MAX);
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), limit);
    return static_cast<int32_t>(negative ? -value : value);
}

} // namespace velmora
