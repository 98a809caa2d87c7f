// The tagged binary serializer of save files and archive indices.
//
// Encoding (all integers 32-bit little-endian): bool 1 byte; int 4 bytes; string = length + bytes
// without terminator; nested object = block length + a finished child blob (with its own id table);
// containers = count + items. A finished blob starts with an id table (count, then id/position
// pairs) so that a reader can find members by id and keep its defaults for members that are absent.
//
// Id 0 means "no id": the member is written or read at the current position.
//
// Reading is defensive: every length and count is checked against the bytes that remain before
// anything is allocated. A read that cannot be satisfied leaves the value untouched and sets the
// sticky HasFailed() flag, so loaders of possibly corrupt data (archive indices) can stop cleanly
// while loaders of older save files simply keep their defaults.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "FILE/CBinaryStream.h"

namespace velmora {

class CSerializer;
class ISerializerExtension;

class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual void Serialize(CSerializer& serializer) const = 0;
    virtual void Deserialize(CSerializer& serializer) = 0;
};

class CSerializer {
public:
    // Serializers for files, archive indices and nested objects track ids.
    explicit CSerializer(bool trackIds = true);
    CSerializer(const CSerializer&) = delete;
    CSerializer& operator=(const CSerializer&) = delete;
    ~CSerializer();

    // ---- writing ---------------------------------------------------------------------------------
    void WriteBool(bool value, uint32_t id = 0);
    void WriteInt(int32_t value, uint32_t id = 0);
    // The same bytes as WriteInt of each value without an id, in one write.
    void WriteInts(const int32_t* values, size_t n);
    void WriteString(const std::string& value, uint32_t id = 0);
    void WriteObject(const ISerializable& object, uint32_t id = 0);
    void WriteStringList(const std::vector<std::string>& value, uint32_t id = 0);
    void WriteStringSet(const std::set<std::string>& value, uint32_t id = 0);
    // Count, then key and value of every entry in key order.
    void WriteStringMap(const std::map<std::string, std::string>& value, uint32_t id = 0);
    // A value the serializer knows only as a type-erased object, offered to the registered
    // extensions in order; the first that recognises it writes it as a nested block. True when no
    // extension knew the value (an empty block is written, which reads back as nothing).
    bool WriteExtended(const std::any& value, uint32_t id = 0);
    // Records that the member `id` starts at the current position (a repeated id overwrites).
    // Containers not listed above are written as MarkMember(id) followed by id-less items.
    void MarkMember(uint32_t id);
    // Puts the id table in front of everything written and returns the whole blob. Call once; the
    // returned block lives until the serializer is cleared or destroyed.
    const CMemoryInfo& Finish();

    // ---- reading ---------------------------------------------------------------------------------
    // Reads from the caller's bytes (they must outlive the reads); with id tracking the id table is
    // read from the front first. Clears the failure flag.
    void Load(const void* bytes, uint32_t length);
    // Each read returns true when the value was not read (member absent, data truncated or a bad
    // length); the value is then unchanged. Only truncation and bad lengths set HasFailed().
    bool ReadBool(bool& value, uint32_t id = 0);
    bool ReadInt(int32_t& value, uint32_t id = 0);
    bool ReadString(std::string& value, uint32_t id = 0);
    bool ReadObject(ISerializable& object, uint32_t id = 0);
    bool ReadStringList(std::vector<std::string>& value, uint32_t id = 0);
    bool ReadStringSet(std::set<std::string>& value, uint32_t id = 0);
    bool ReadStringMap(std::map<std::string, std::string>& value, uint32_t id = 0);
    // Reads a nested block written by WriteExtended into the object `value` holds (a pointer the
    // extension recognises); true when absent, damaged or recognised by no extension.
    bool ReadExtended(std::any& value, uint32_t id = 0);
    // Positions the stream at member `id`; true when the member is absent. Id 0 (or a serializer
    // without id tracking) stays at the current position.
    [[nodiscard]] bool SeekMember(uint32_t id);
    // Reads a container count and checks that `count` items of at least `minItemBytes` bytes each
    // can still follow; true (and HasFailed()) when not.
    [[nodiscard]] bool ReadCount(uint32_t& count, uint32_t minItemBytes);

    // The process-wide extension list, registered at start-up. An extension of a type already
    // registered replaces it, so starting several engines in one process keeps one of each.
    static void AddExtension(std::shared_ptr<ISerializerExtension> extension);

    bool HasFailed() const { return m_failed; }
    // For readers that find a member their object always writes missing: the data is damaged.
    void SetFailed() { m_failed = true; }
    uint32_t Remaining() const { return m_stream.Remaining(); }
    uint32_t Tell() const { return m_stream.Tell(); }
    // Forgets everything written or loaded.
    void Clear();

private:
    bool ReadRaw(void* destination, uint32_t n);
    bool ReadRawInt(int32_t& value);
    bool ReadRawString(std::string& value);
    void WriteRawInt(int32_t value);
    void WriteRawString(const std::string& value);
    CSerializer& Child();
    // Reads a nested block's length and bytes and loads the child from them; true when absent or bad.
    bool ReadNestedBlock(uint32_t id);

    CBinaryStream m_stream;
    bool m_trackIds;
    std::unique_ptr<CSerializer> m_child;
    std::unordered_map<uint32_t, uint32_t> m_ids;
    bool m_failed = false;
};

} // namespace velmora
