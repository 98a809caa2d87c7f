/*
 * Keeps parameters in one vector sorted by key. `find` scans the pairs in a line, comparing with
 * SameBytes. `operator[]` appends when the key sorts after the last pair, and otherwise inserts at
 * the binary-search position. `at` and `erase` work through `find`.
 */
#include "SCRIPT/CScriptParameters.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velmora {

// Equal keys are checked with find before assigning, so a later duplicate is skipped:
// {"b","1"},{"a","2"},{"b","3"} gives a=2, b=1.
CScriptParameters::CScriptParameters(std::initializer_list<value_type> items) {
    for (const value_type& item : items)
        if (find(item.first) == end()) (*this)[item.first] = item.second;
}

CScriptParameters::iterator CScriptParameters::LowerBound(std::string_view key) {
    return std::lower_bound(m_items.begin(), m_items.end(), key,
                            [](const value_type& item, std::string_view k) { return std::string_view(item.first) < k; });
}

namespace {

// The sizes are compared first, so SameBytes only sees equal lengths.
bool Equal(const std::string& a, std::string_view b) {
    return a.size() == b.size() && SameBytes(a.data(), b.data(), b.size());
}

} // namespace

CScriptParameters::iterator CScriptParameters::find(std::string_view key) {
    // A tag has a few parameters: a straight scan beats a binary search.
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (Equal(it->first, key)) return it;
    return m_items.end();
}

CScriptParameters::const_iterator CScriptParameters::find(std::string_view key) const {
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (Equal(it->first, key)) return it;
    return m_items.end();
}

std::string& CScriptParameters::operator[](std::string_view key) {
    // Parameters mostly come in key order: appending needs no search.
    if (m_items.empty() || std::string_view(m_items.back().first) < key) {
        m_items.emplace_back(std::string(key), std::string());
        return m_items.back().second;
    }
    auto it = LowerBound(key);
    if (it == m_items.end() || it->first != key) it = m_items.insert(it, value_type(std::string(key), std::string()));
    return it->second;
}

const std::string& CScriptParameters::at(std::string_view key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("CScriptParameters::at");
    return it->second;
}

std::string& CScriptParameters::at(std::string_view key) {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("CScriptParameters::at");
    return it->second;
}

size_t CScriptParameters::erase(std::string_view key) {
    auto it = find(key);
    if (it == end()) return 0;
    m_items.erase(it);
    return 1;
}

} // namespace velmora
