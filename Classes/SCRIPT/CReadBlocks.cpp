#include "SCRIPT/CReadBlocks.h"

#include <algorithm>
#include <utility>

namespace velmora {

bool CReadBlocks::CFlags::MarkNew(size_t word, uint64_t bit) {
    // Grown to the script's size in a few steps rather than word by word.
    if (word >= m_bits.size()) m_bits.resize(std::max(word + 1, m_bits.size() * 2), 0);
    m_bits[word] |= bit;
    ++m_count;
    return true;
}

bool CReadBlocks::CFlags::MarkOutlier(int32_t index) {
    if (!m_outliers.insert(index).second) return false;
    ++m_count;
    return true;
}

bool CReadBlocks::CFlags::IsMarked(int32_t index) const {
    if (index >= 0 && index < kBitmapLimit) {
        const size_t word = static_cast<size_t>(index) >> 6;
        return word < m_bits.size() && (m_bits[word] >> (index & 63) & 1) != 0;
    }
    return m_outliers.count(index) != 0;
}

std::vector<int32_t> CReadBlocks::CFlags::Indices() const {
    std::vector<int32_t> out;
    out.reserve(m_count);
    auto outlier = m_outliers.begin();
    for (; outlier != m_outliers.end() && *outlier < 0; ++outlier) out.push_back(*outlier);
    for (size_t word = 0; word < m_bits.size(); ++word) {
        for (uint64_t bits = m_bits[word]; bits != 0; bits &= bits - 1)
            out.push_back(static_cast<int32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
    }
    for (; outlier != m_outliers.end(); ++outlier) out.push_back(*outlier);
    return out;
}

bool CReadBlocks::IsRead(const std::string& file, int32_t index) const {
    auto it = m_files.find(file);
    return it != m_files.end() && it->second.IsMarked(index);
}

void CReadBlocks::ForEachFile(const std::function<void(const std::string&, const CFlags&)>& visit) const {
    for (const auto& [file, flags] : m_files)
        if (flags.Count() != 0) visit(file, flags);
}

size_t CReadBlocks::FileCount() const {
    size_t n = 0;
    for (const auto& entry : m_files)
        if (entry.second.Count() != 0) ++n;
    return n;
}

void CReadBlocks::Swap(CReadBlocks& other) {
    m_files.swap(other.m_files);
    ++m_generation;
    ++other.m_generation;
}

void CReadBlocks::Clear() {
    m_files.clear();
    ++m_generation;
}

} // namespace velmora
