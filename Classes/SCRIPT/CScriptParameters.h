// The parameters of a tag: key → value, sorted by key in byte order, each key once. Tags have a
// handful of parameters, so they sit in one flat array rather than a tree of heap nodes: a block is
// copied and refilled without an allocation per parameter, and a look-up is a short scan.
//
// Unlike a std::map, inserting a key moves the pairs after it: references and iterators into the
// parameters do not survive an insertion or an erasure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// Whether `n` bytes at `a` and `b` are the same. Tag names, keys and most values are a few bytes:
// compared in line, they cost less than a call to memcmp.
inline bool SameBytes(const char* a, const char* b, size_t n) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    if (n >= 8) { // the first and the last eight bytes, which may overlap
        uint64_t x, y, z, w;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        std::memcpy(&z, a + n - 8, 8);
        std::memcpy(&w, b + n - 8, 8);
        return x == y && z == w;
    }
    if (n >= 4) {
        uint32_t x, y, z, w;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        std::memcpy(&z, a + n - 4, 4);
        std::memcpy(&w, b + n - 4, 4);
        return x == y && z == w;
    }
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// A parameter as views into bytes that someone else keeps (the quick tag reader's source).
struct ParameterView {
    std::string_view key, value;
};

class CScriptParameters {
public:
    using value_type = std::pair<std::string, std::string>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    CScriptParameters() = default;
    // As a std::map would be built from the list: the first of equal keys wins.
    CScriptParameters(std::initializer_list<value_type> items);

    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    void clear() { m_items.clear(); }

    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
    // The value of `key`, inserted empty when absent.
    std::string& operator[](std::string_view key);
    // The value of `key`; throws std::out_of_range when absent, as std::map::at does.
    const std::string& at(std::string_view key) const;
    std::string& at(std::string_view key);
    size_t erase(std::string_view key);
    iterator erase(const_iterator it) { return m_items.erase(it); }

    // Refilling in place keeps the array (and the strings of the first `n` pairs) for the next
    // fill: `Resize`, then assign every pair in key order. The caller keeps the keys sorted and
    // distinct.
    void Resize(size_t n) { m_items.resize(n); }
    value_type& Item(size_t i) { return m_items[i]; }

    bool operator==(const CScriptParameters& other) const { return m_items == other.m_items; }
    bool operator!=(const CScriptParameters& other) const { return m_items != other.m_items; }

private:
    iterator LowerBound(std::string_view key);

    std::vector<value_type> m_items;
};

} // namespace velmora
