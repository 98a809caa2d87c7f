/*
 * Collects written bytes in a chain of shared blocks and reads from one contiguous buffer, which
 * is either built from the blocks by Flatten or borrowed by Attach. m_lastUsed and m_lastFree
 * track the back block, so writes fill it before a new one is opened. m_position grows with writes
 * and reads alike, and Clear resets all of it.
 */
#include "FILE/CBinaryStream.h"

#include <algorithm>
#include <cstring>

namespace velmora {

// Zero-filled, and at least one byte even for size 0, so the pointer is never null.
CMemoryInfo::CMemoryInfo(uint32_t size) : m_size(size), m_data(new uint8_t[size ? size : 1]()), m_owns(true) {}

CMemoryInfo::CMemoryInfo(const void* data, uint32_t size, bool copy) : m_size(size), m_owns(copy) {
    if (copy) {
        m_data = new uint8_t[size ? size : 1];
        if (size) std::memcpy(m_data, data, size);
    } else {
        // Borrowed memory is not freed here, so the caller must keep the bytes alive as long as
        // this object.
        m_data = static_cast<uint8_t*>(const_cast<void*>(data));
    }
}

CMemoryInfo::~CMemoryInfo() {
    if (m_owns) delete[] m_data;
}

void CBinaryStream::Write(const void* bytes, uint32_t n, bool prepend) {
    const uint8_t* src = static_cast<const uint8_t*>(bytes);
    if (prepend) {
        m_blocks.insert(m_blocks.begin(), Block{std::make_shared<CMemoryInfo>(bytes, n, true), n});
        // The prepended block is full; the back-block counters change only when it is the only
        // block.
        if (m_blocks.size() == 1) {
            m_lastUsed = n;
            m_lastFree = 0;
        }
        m_position += n;
        return;
    }
    uint32_t left = n;
    while (left > 0) {
        if (m_lastFree == 0) {
            // Doubling the previous block keeps the number of blocks logarithmic in the content.
            uint32_t size = std::max({m_lastUsed * 2, left, 1024u});
            m_blocks.push_back(Block{std::make_shared<CMemoryInfo>(size), 0});
            m_lastUsed = 0;
            m_lastFree = size;
        }
        Block& last = m_blocks.back();
        uint32_t chunk = std::min(left, m_lastFree);
        std::memcpy(last.memory->GetData() + last.used, src, chunk);
        last.used += chunk;
        m_lastUsed += chunk;
        m_lastFree -= chunk;
        src += chunk;
        left -= chunk;
    }
    m_position += n;
}

void CBinaryStream::Append(CBinaryStream& other, bool prepend) {
    uint32_t moved = other.GetWrittenSize();
    if (prepend) {
        m_blocks.insert(m_blocks.begin(), other.m_blocks.begin(), other.m_blocks.end());
        // Blocks are shared, not copied. If this stream was empty, other's back block is now ours
        // and its counters apply.
        if (m_blocks.size() == other.m_blocks.size()) {
            m_lastUsed = other.m_lastUsed;
            m_lastFree = other.m_lastFree;
        }
    } else if (!other.m_blocks.empty()) {
        m_blocks.insert(m_blocks.end(), other.m_blocks.begin(), other.m_blocks.end());
        m_lastUsed = other.m_lastUsed;
        m_lastFree = other.m_lastFree;
    }
    m_position += moved;
    other.Clear();
}

uint32_t CBinaryStream::GetWrittenSize() const {
    uint32_t total = 0;
    for (const Block& b : m_blocks) total += b.used;
    return total;
}

const CMemoryInfo& CBinaryStream::Flatten() {
    // Builds a fresh buffer on each call. The returned reference stays valid until the next
    // Flatten, Attach or Clear, and the blocks are kept.
    auto flat = std::make_unique<CMemoryInfo>(GetWrittenSize());
    uint8_t* dst = flat->GetData();
    for (const Block& b : m_blocks) {
        if (b.used) std::memcpy(dst, b.memory->GetData(), b.used);
        dst += b.used;
    }
    m_flat = std::move(flat);
    return *m_flat;
}

void CBinaryStream::Attach(const void* data, uint32_t n) {
    Clear();
    m_flat = std::make_unique<CMemoryInfo>(data, n, false);
}

uint32_t CBinaryStream::Remaining() const {
    uint32_t size = GetFlatSize();
    return m_position < size ? size - m_position : 0;
}

void CBinaryStream::Read(void* destination, uint32_t n) {
    // All or nothing: a read longer than what remains copies nothing and leaves the position
    // unchanged.
    if (!m_flat || n > Remaining()) return;
    if (n) std::memcpy(destination, m_flat->GetData() + m_position, n);
    m_position += n;
}

const uint8_t* CBinaryStream::Peek() const {
    return m_flat && Remaining() ? m_flat->GetData() + m_position : nullptr;
}

void CBinaryStream::Clear() {
    m_blocks.clear();
    m_flat.reset();
    m_position = 0;
    m_lastUsed = 0;
    m_lastFree = 0;
}

} // namespace velmora
