/*
 * Holds a value as either text or a 32-bit integer, and m_isString tells which form is
 * authoritative. GetString and GetInt build the other form once and cache it, even on a const
 * object, until a setter clears m_cacheValid. Every setter picks the authoritative form and drops
 * the cache.
 */
#include "SCRIPT/CVariant.h"

namespace velmora {

namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool HasHexPrefix(const std::string& s) { return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'); }
} // namespace

// Reads leading whitespace, one sign, and an "0x" prefix in base 16 only when a hex digit follows,
// then digits up to the first non-digit. Any overflow gives 0xFFFFFFFF whatever the sign.
// Otherwise a minus negates in unsigned arithmetic, so "-5" gives 0xFFFFFFFB, which GetInt reads
// as -5.
uint32_t CVariant::StrToUL32(const char* s, int base) {
    while (IsSpace(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && HexValue(s[2]) >= 0) s += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (;; ++s) {
        int digit = base == 16 ? HexValue(*s) : (IsDigit(*s) ? *s - '0' : -1);
        if (digit < 0) break;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull; // keeps the product small while the rest of the digits are consumed
        }
    }
    if (overflow) return 0xFFFFFFFFu;
    uint32_t result = static_cast<uint32_t>(value);
    return negative ? 0u - result : result;
}

const std::string& CVariant::GetString() const {
    if (!m_isString && !m_cacheValid) {
        // "%d" by hand: this runs for nearly every evaluated expression, and snprintf costs more
        // than the evaluation itself.
        char buffer[16];
        char* end = buffer + sizeof buffer;
        char* p = end;
        // Negating in unsigned arithmetic keeps the most negative value: -2147483648 gives u =
        // 2147483648, with no signed overflow.
        uint32_t u = m_number < 0 ? 0u - static_cast<uint32_t>(m_number) : static_cast<uint32_t>(m_number);
        do {
            *--p = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (m_number < 0) *--p = '-';
        m_text.assign(p, static_cast<size_t>(end - p));
        m_cacheValid = true;
    }
    return m_text;
}

int32_t CVariant::GetInt() const {
    if (m_isString && !m_cacheValid) {
        // The base comes from the first two characters only: "0x1F" reads as 31, "12abc" as 12,
        // and text with no leading digit as 0.
        uint32_t u = StrToUL32(m_text.c_str(), HasHexPrefix(m_text) ? 16 : 10);
        m_number = static_cast<int32_t>(u);
        m_cacheValid = true;
    }
    return m_number;
}

void CVariant::SetString(const std::string& s) {
    m_isString = true;
    m_cacheValid = false;
    m_text = s;
}

void CVariant::SetString(const char* s, size_t n) {
    m_isString = true;
    m_cacheValid = false;
    m_text.assign(s, n);
}

void CVariant::SetConcatenation(const std::string& a, const std::string& b) {
    m_isString = true;
    m_cacheValid = false;
    m_text.reserve(a.size() + b.size());
    m_text.assign(a);
    m_text.append(b);
}

void CVariant::Append(const std::string& s) {
    // Example: an integer 12 with "ab" appended becomes the string "12ab".
    GetString(); // an integer's text becomes the start of the string
    m_isString = true;
    m_cacheValid = false;
    m_text.append(s);
}

void CVariant::SetInt(int32_t n) {
    m_isString = false;
    m_cacheValid = false;
    m_number = n;
}

// Integers always count. Text must be an optional minus and decimal digits, or "0x" and hex
// digits, with no spaces or plus sign.
bool CVariant::IsNumeric() const {
    if (!m_isString) return true;
    const std::string& s = m_text;
    if (s.empty()) return false;
    if (HasHexPrefix(s)) {
        for (size_t i = 2; i < s.size(); ++i)
            if (HexValue(s[i]) < 0) return false;
        return true;
    }
    size_t i = s[0] == '-' ? 1 : 0;
    for (; i < s.size(); ++i)
        if (!IsDigit(s[i])) return false;
    return true;
}

} // namespace velmora
