// The read-block registry: for each script file, the block indices that have run at least once
// (skipping unread text stops at the first one that has not). A bitmap per file, so marking a block
// as it runs costs a bit test. The bitmap covers only the blocks the script really has, learnt when
// the engine runs it: indices read from the global save file before that, and any beyond the script
// (which only a damaged or hostile file brings), are kept in a set beside it, so what they cost is
// bounded by the file's own size, never by a number written in it.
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
            if (index >= 0 && index < m_blockCount) {
                const size_t word = static_cast<size_t>(index) >> 6;
                const uint64_t bit = uint64_t{1} << (index & 63);
                if (m_bits[word] & bit) return false;
                m_bits[word] |= bit;
                ++m_count;
                return true;
            }
            return MarkOutlier(index);
        }
        bool IsMarked(int32_t index) const;
        size_t Count() const { return m_count; }
        // Every marked index in ascending order.
        std::vector<int32_t> Indices() const;
        // The script has `blocks` blocks (it only grows: a reloaded script may have been longer):
        // the bitmap covers them from now on.
        void SetBlockCount(size_t blocks);
        int32_t BlockCount() const { return m_blockCount; }
        // Bytes held by the bitmap and the set, roughly.
        size_t MemoryBytes() const { return m_bits.capacity() * 8 + m_outliers.size() * kOutlierBytes; }

    private:
        static constexpr int32_t kBitmapLimit = 1 << 24; // 2 MB of bits at most
        static constexpr size_t kOutlierBytes = 48;      // a set node
        bool MarkOutlier(int32_t index);

        std::vector<uint64_t> m_bits;
        int32_t m_blockCount = 0; // indices below it live in the bitmap, all others in the set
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
