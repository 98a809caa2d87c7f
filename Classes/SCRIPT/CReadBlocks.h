// The read-block registry: for each script file, the block indices that have run at least once
// (skipping unread text stops at the first one that has not). A bitmap per file, so marking a block
// as it runs costs a bit test; indices a bitmap should not hold (negative or absurdly large ones,
// which only a damaged save file brings) are kept in a set beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora {

class CReadBlocks {
public:
    class CFlags {
    public:
        // True when `index` was not marked before.
        bool Mark(int32_t index) {
            if (index >= 0 && index < kBitmapLimit) {
                const size_t word = static_cast<size_t>(index) >> 6;
                const uint64_t bit = uint64_t{1} << (index & 63);
                if (word < m_bits.size() && (m_bits[word] & bit)) return false;
                return MarkNew(word, bit);
            }
            return MarkOutlier(index);
        }
        bool IsMarked(int32_t index) const;
        size_t Count() const { return m_count; }
        // Every marked index in ascending order.
        std::vector<int32_t> Indices() const;

    private:
        static constexpr int32_t kBitmapLimit = 1 << 24; // 2 MB of bits at most
        bool MarkNew(size_t word, uint64_t bit);
        bool MarkOutlier(int32_t index);

        std::vector<uint64_t> m_bits;
        std::set<int32_t> m_outliers;
        size_t m_count = 0;
    };

    // The flags of `file`, created empty when missing. The reference stays valid until Clear,
    // Swap or the registry's end; Generation() tells when those happened.
    CFlags& ForFile(const std::string& file) { return m_files[file]; }
    bool IsRead(const std::string& file, int32_t index) const;
    // Files with at least one read block, in name order, as the global save file lists them.
    void ForEachFile(const std::function<void(const std::string& file, const CFlags& flags)>& visit) const;
    size_t FileCount() const;
    void Swap(CReadBlocks& other);
    void Clear();
    uint32_t Generation() const { return m_generation; }

private:
    std::map<std::string, CFlags> m_files;
    uint32_t m_generation = 0;
};

} // namespace velmora
