// The scenario's value: a byte string or a 32-bit signed integer. Whichever form is not the value is
// computed on first use and cached, because expressions read the same variable in both forms over and
// over (`x==5` compares strings or integers depending on how `x` was stored).
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

class CVariant {
public:
    CVariant() = default; // the integer 0
    explicit CVariant(int32_t n) : m_number(n) {}
    explicit CVariant(std::string s) : m_isString(true), m_text(std::move(s)) {}

    // Integer: its "%d" form. String: the string itself.
    const std::string& GetString() const;
    // String: "0x"/"0X" and hexadecimal, else decimal, both read the way a 32-bit `strtoul` reads them
    // (leading digits only, '-' negates modulo 2^32, overflow gives 0xFFFFFFFF), taken as signed.
    int32_t GetInt() const;
    void SetString(const std::string& s);
    void SetString(const char* s, size_t n);
    void SetInt(int32_t n);
    // The string a + b, built in place; neither argument may be this variant's own string.
    void SetConcatenation(const std::string& a, const std::string& b);
    // Becomes the string form of itself followed by `s` (which must not be this variant's string).
    void Append(const std::string& s);
    bool IsString() const { return m_isString; }
    // Whether `+` adds rather than concatenates: integers; "0x" followed by hexadecimal digits only;
    // otherwise an optional '-' and decimal digits only. "0x" and "-" alone count, "" does not.
    bool IsNumeric() const;

    // `strtoul` with a 32-bit unsigned long, in base 10 or 16: scripts rely on its 32-bit wrap-around
    // and saturation, whatever the width of long on this machine.
    static uint32_t StrToUL32(const char* s, int base);

private:
    bool m_isString = false;
    mutable bool m_cacheValid = false;
    mutable std::string m_text;
    mutable int32_t m_number = 0;
};

} // namespace velmora
