// Growable in-memory byte streams: the substrate of the serializer and of archive indices.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora {

// One memory block, owned or a view of someone else's bytes.
class CMemoryInfo {
public:
    CMemoryInfo() = default;
    // A non-owning view of another block.
    CMemoryInfo(const CMemoryInfo& other) : m_size(other.m_size), m_data(other.m_data), m_owns(false) {}
    // An owned, zero-filled block.
    explicit CMemoryInfo(uint32_t size);
    // A view of caller memory, or an owned copy of it when `copy` is set.
    CMemoryInfo(const void* data, uint32_t size, bool copy = false);
    CMemoryInfo& operator=(const CMemoryInfo&) = delete;
    virtual ~CMemoryInfo();

    uint32_t GetSize() const { return m_size; }
    uint8_t* GetData() const { return m_data; }
    bool Owns() const { return m_owns; }

private:
    uint32_t m_size = 0;
    uint8_t* m_data = nullptr;
    bool m_owns = false;
};

class CBinaryStream {
public:
    CBinaryStream() = default;
    CBinaryStream(const CBinaryStream&) = delete;
    CBinaryStream& operator=(const CBinaryStream&) = delete;
    virtual ~CBinaryStream() = default;

    // Appends (or, with prepend, puts an exactly sized copy in front of everything written so far).
    void Write(const void* bytes, uint32_t n, bool prepend = false);
    // Moves every block of `other` to the end (or the front) of this stream and clears `other`.
    void Append(CBinaryStream& other, bool prepend = false);
    // Concatenates the written blocks into the flat block that reads come from.
    const CMemoryInfo& Flatten();
    // Reads from the caller's bytes (which must outlive the stream), position 0.
    void Attach(const void* data, uint32_t n);
    // Copies n bytes and advances, or does nothing when fewer than n remain: a reader of a
    // truncated stream keeps its defaults.
    void Read(void* destination, uint32_t n);
    // The flat block's bytes from the current position (Remaining() of them), or null.
    const uint8_t* Peek() const;
    uint32_t Tell() const { return m_position; }
    void Seek(uint32_t position) { m_position = position; }
    void Clear();

    // Bytes that can still be read from the flat block.
    uint32_t Remaining() const;
    uint32_t GetFlatSize() const { return m_flat ? m_flat->GetSize() : 0; }
    size_t GetBlockCount() const { return m_blocks.size(); }
    uint32_t GetBlockSize(size_t i) const { return m_blocks[i].memory->GetSize(); }
    // Total bytes written into the block list.
    uint32_t GetWrittenSize() const;

private:
    struct Block {
        std::shared_ptr<CMemoryInfo> memory;
        uint32_t used;
    };
    std::vector<Block> m_blocks;
    std::unique_ptr<CMemoryInfo> m_flat;
    uint32_t m_position = 0;
    uint32_t m_lastUsed = 0;
    uint32_t m_lastFree = 0;
};

} // namespace velmora
