/*
 * Keeps per-file read flags: indices below the block count are bits in 64-bit words, the rest sit
 * in an ordered set, and m_count counts both. Swap and Clear bump the generation, so holders of a
 * CFlags reference can tell it may be stale.
 */
#include "SCRIPT/CReadBlocks.h"

#include <algorithm>
#include <utility>

namespace velmora {

void CReadBlocks::CFlags::SetBlockCount(size_t blocks) {
    // Capped at kBitmapLimit, so indices past the cap stay in the set.
    const int32_t n = static_cast<int32_t>(std::min<size_t>(blocks, kBitmapLimit));
    if (n <= m_blockCount) return;
    // For example, 100 blocks need (100+63)/64 = 2 words, and the new words start at zero.
    m_bits.resize((static_cast<size_t>(n) + 63) / 64, 0);
    // Indices marked before the script was known move into the bitmap.
    auto first = m_outliers.lower_bound(m_blockCount), last = m_outliers.lower_bound(n);
    // The moved indices were already counted, so m_count stays as it is.
    for (auto it = first; it != last; ++it)
        m_bits[static_cast<size_t>(*it) >> 6] |= uint64_t{1} << (*it & 63);
    m_outliers.erase(first, last);
    m_blockCount = n;
}

bool CReadBlocks::CFlags::MarkOutlier(int32_t index) {
    if (!m_outliers.insert(index).second) return false;
    ++m_count;
    return true;
}

bool CReadBlocks::CFlags::IsMarked(int32_t index) const {
    if (index >= 0 && index < m_blockCount)
        return (m_bits[static_cast<size_t>(index) >> 6] >> (index & 63) & 1) != 0;
    return m_outliers.count(index) != 0;
}

std::vector<int32_t> CReadBlocks::CFlags::Indices() const {
    std::vector<int32_t> out;
    out.reserve(m_count);
    auto outlier = m_outliers.begin();
    // The set is ascending, so negative indices come first, then the bitmap bits, then the
    // outliers at or above the block count.
    for (; outlier != m_outliers.end() && *outlier < 0; ++outlier) out.push_back(*outlier);
    for (size_t word = 0; word < m_bits.size(); ++word) {
        // bits &= bits - 1 clears the lowest set bit, whose position ctz gives.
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
