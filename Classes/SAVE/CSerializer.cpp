/*
 * Writes tagged values into an in-memory stream and reads them back, finding members by id through
 * a table kept at the front of each blob. While writing, MarkMember maps each id to its stream
 * offset, and Finish puts the sorted table in front with the offsets shifted past it. Load reads
 * that table back, and each read seeks to its member before checking every length against the
 * bytes that remain. Nested objects and extended values go through one reused child serializer per
 * level; when reading, the child borrows the parent's bytes. Only Clear or Load resets the failure
 * flag.
 */
#include "SAVE/CSerializer.h"

#include <algorithm>
#include <typeinfo>

#include "SAVE/ISerializerExtension.h"

namespace velmora {

namespace {
// Stores the least significant byte first; 0x12345678 becomes 78 56 34 12.
void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
// A function-local static, so the list exists on first use whatever the order of static
// initialisation; every serializer shares it.
std::vector<std::shared_ptr<ISerializerExtension>>& Extensions() {
    static std::vector<std::shared_ptr<ISerializerExtension>> list;
    return list;
}
} // namespace

void CSerializer::AddExtension(std::shared_ptr<ISerializerExtension> extension) {
    if (!extension) return;
    // Matching on the dynamic type and replacing in place keeps the first registration's position
    // in the order extensions are offered.
    for (auto& e : Extensions())
        if (typeid(*e) == typeid(*extension)) return void(e = std::move(extension));
    Extensions().push_back(std::move(extension));
}

CSerializer::CSerializer(bool trackIds) : m_trackIds(trackIds) {}

CSerializer::~CSerializer() = default;

void CSerializer::Clear() {
    m_stream.Clear();
    m_ids.clear();
    m_failed = false;
}

CSerializer& CSerializer::Child() {
    // The child is created lazily and always tracks ids, so a nested blob carries its own table;
    // each nesting level owns the next child.
    if (!m_child) m_child = std::make_unique<CSerializer>(true);
    return *m_child;
}

// ---- writing -------------------------------------------------------------------------------------

void CSerializer::MarkMember(uint32_t id) {
    // The offset is relative to the data without the table; Finish adds the table's size later.
    if (id != 0 && m_trackIds) m_ids[id] = m_stream.Tell();
}

void CSerializer::WriteRawInt(int32_t value) {
    uint8_t b[4];
    PutLE32(b, static_cast<uint32_t>(value));
    m_stream.Write(b, 4);
}

void CSerializer::WriteRawString(const std::string& value) {
    WriteRawInt(static_cast<int32_t>(value.size()));
    if (!value.empty()) m_stream.Write(value.data(), static_cast<uint32_t>(value.size()));
}

void CSerializer::WriteBool(bool value, uint32_t id) {
    MarkMember(id);
    uint8_t b = value ? 1 : 0;
    m_stream.Write(&b, 1);
}

void CSerializer::WriteInt(int32_t value, uint32_t id) {
    MarkMember(id);
    WriteRawInt(value);
}

void CSerializer::WriteInts(const int32_t* values, size_t n) {
    // In slices, so that a long list needs neither a buffer of its size nor a write per value.
    uint8_t buffer[4096];
    while (n > 0) {
        // Each slice holds 4096 / 4 = 1024 values, so 2500 values are written as 1024, 1024 and
        // 452.
        const size_t count = std::min(n, sizeof(buffer) / 4);
        for (size_t i = 0; i < count; ++i) PutLE32(buffer + 4 * i, static_cast<uint32_t>(values[i]));
        m_stream.Write(buffer, static_cast<uint32_t>(count * 4));
        values += count;
        n -= count;
    }
}

void CSerializer::WriteString(const std::string& value, uint32_t id) {
    MarkMember(id);
    WriteRawString(value);
}

void CSerializer::WriteObject(const ISerializable& object, uint32_t id) {
    MarkMember(id);
    CSerializer& child = Child();
    // The child is reused for every nested value, so it must start empty.
    child.Clear();
    object.Serialize(child);
    const CMemoryInfo& blob = child.Finish();
    // The length prefix lets a reader skip or isolate the block; ReadNestedBlock reads it back
    // through ReadCount.
    WriteRawInt(static_cast<int32_t>(blob.GetSize()));
    if (blob.GetSize()) m_stream.Write(blob.GetData(), blob.GetSize());
    child.Clear();
}

bool CSerializer::WriteExtended(const std::any& value, uint32_t id) {
    MarkMember(id);
    CSerializer& child = Child();
    child.Clear();
    bool handled = false;
    for (const auto& e : Extensions())
        if ((handled = e->Serialize(child, value))) break;
    const CMemoryInfo& blob = child.Finish();
    WriteRawInt(static_cast<int32_t>(blob.GetSize()));
    if (blob.GetSize()) m_stream.Write(blob.GetData(), blob.GetSize());
    child.Clear();
    // The result is inverted: true reports that no extension handled the value.
    return !handled;
}

void CSerializer::WriteStringList(const std::vector<std::string>& value, uint32_t id) {
    MarkMember(id);
    WriteRawInt(static_cast<int32_t>(value.size()));
    for (const std::string& s : value)
        WriteRawString(s);
}

void CSerializer::WriteStringSet(const std::set<std::string>& value, uint32_t id) {
    MarkMember(id);
    WriteRawInt(static_cast<int32_t>(value.size()));
    // A set iterates in sorted order, so the items are written sorted.
    for (const std::string& s : value)
        WriteRawString(s);
}

void CSerializer::WriteStringMap(const std::map<std::string, std::string>& value, uint32_t id) {
    MarkMember(id);
    WriteRawInt(static_cast<int32_t>(value.size()));
    for (const auto& kv : value) {
        WriteRawString(kv.first);
        WriteRawString(kv.second);
    }
}

const CMemoryInfo& CSerializer::Finish() {
    // Ids 7 at offset 0 and 3 at offset 5 sort to (3,5),(7,0). With tableSize = 2*8+4 = 20 they
    // are stored as (3,25),(7,20), which are offsets in the finished blob.
    if (m_trackIds) {
        // Sorted so that equal content always gives equal bytes.
        std::vector<std::pair<uint32_t, uint32_t>> table(m_ids.begin(), m_ids.end());
        std::sort(table.begin(), table.end());
        const uint32_t tableSize = static_cast<uint32_t>(table.size() * 8 + 4);
        std::vector<uint8_t> bytes(tableSize);
        PutLE32(bytes.data(), static_cast<uint32_t>(table.size()));
        for (size_t i = 0; i < table.size(); ++i) {
            PutLE32(&bytes[4 + i * 8], table[i].first);
            PutLE32(&bytes[8 + i * 8], table[i].second + tableSize);
        }
        m_stream.Write(bytes.data(), tableSize, true);
    }
    return m_stream.Flatten();
}

// ---- reading -------------------------------------------------------------------------------------

void CSerializer::Load(const void* bytes, uint32_t length) {
    // The stream points at the caller's bytes without copying them.
    m_stream.Attach(bytes, length);
    m_ids.clear();
    m_failed = false;
    if (!m_trackIds) return;
    uint32_t count = 0;
    // Each entry is 8 bytes, so the count is bounded by the data before reserve. If this fails the
    // table stays empty, and every later read by id reports the member absent.
    if (ReadCount(count, 8)) return;
    m_ids.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t id = 0, position = 0;
        // On a truncated table the entries read so far are kept.
        if (ReadRawInt(id) || ReadRawInt(position)) return;
        // A member said to start outside the data is damage, not an absent member.
        if (static_cast<uint32_t>(position) > length) {
            m_failed = true;
            continue;
        }
        m_ids[static_cast<uint32_t>(id)] = static_cast<uint32_t>(position);
    }
}

bool CSerializer::SeekMember(uint32_t id) {
    if (id == 0 || !m_trackIds) return false;
    auto it = m_ids.find(id);
    // An absent member does not set the failure flag, so older files simply keep their defaults.
    if (it == m_ids.end()) return true;
    m_stream.Seek(it->second);
    return false;
}

bool CSerializer::ReadRaw(void* destination, uint32_t n) {
    // The check comes before the read, so a short stream never overreads and instead sets the
    // sticky flag.
    if (n > m_stream.Remaining()) {
        m_failed = true;
        return true;
    }
    m_stream.Read(destination, n);
    return false;
}

bool CSerializer::ReadRawInt(int32_t& value) {
    uint8_t b[4];
    if (ReadRaw(b, 4)) return true;
    value = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                 static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    return false;
}

bool CSerializer::ReadCount(uint32_t& count, uint32_t minItemBytes) {
    const uint32_t start = m_stream.Tell();
    int32_t n = 0;
    if (ReadRawInt(n)) return true;
    // The product is computed in 64 bits so it cannot overflow: 0x40000000 items of 8 bytes need 8
    // GiB, far more than remains. On failure the stream goes back to before the count.
    if (n < 0 || (minItemBytes && static_cast<uint64_t>(n) * minItemBytes > m_stream.Remaining())) {
        m_stream.Seek(start);
        m_failed = true;
        return true;
    }
    count = static_cast<uint32_t>(n);
    return false;
}

bool CSerializer::ReadRawString(std::string& value) {
    const uint32_t start = m_stream.Tell();
    uint32_t n = 0;
    if (ReadCount(n, 1)) return true;
    // Allocating is bounded because ReadCount has already ensured n does not exceed the remaining
    // bytes.
    std::string s(n, '\0');
    if (n && ReadRaw(&s[0], n)) {
        m_stream.Seek(start);
        return true;
    }
    // Swapping in only on success leaves the caller's value unchanged after any failure.
    value.swap(s);
    return false;
}

bool CSerializer::ReadBool(bool& value, uint32_t id) {
    if (SeekMember(id)) return true;
    uint8_t b = 0;
    if (ReadRaw(&b, 1)) return true;
    // Any nonzero byte reads as true.
    value = b != 0;
    return false;
}

bool CSerializer::ReadInt(int32_t& value, uint32_t id) {
    if (SeekMember(id)) return true;
    return ReadRawInt(value);
}

bool CSerializer::ReadString(std::string& value, uint32_t id) {
    if (SeekMember(id)) return true;
    return ReadRawString(value);
}

bool CSerializer::ReadNestedBlock(uint32_t id) {
    if (SeekMember(id)) return true;
    uint32_t length = 0;
    // A minimum of 1 byte per item guarantees length fits in the remaining bytes, so the Peek and
    // the Seek past the block stay in bounds.
    if (ReadCount(length, 1)) return true;
    // The child reads the parent's bytes where they are: a copy per level would make every nesting
    // level of a hostile file cost the whole rest of the file again.
    const uint8_t* bytes = m_stream.Peek();
    // The parent moves past the block, so its next id-less read follows it.
    m_stream.Seek(m_stream.Tell() + length);
    Child().Load(bytes, length);
    return false;
}

bool CSerializer::ReadObject(ISerializable& object, uint32_t id) {
    if (ReadNestedBlock(id)) return true;
    CSerializer& child = Child();
    // Deserialize returns nothing, so a damaged nested blob reaches the parent only through the
    // child's failure flag; the call still returns false.
    object.Deserialize(child);
    if (child.HasFailed()) m_failed = true;
    // Clearing drops the child's view of the parent's bytes before the next nested read.
    child.Clear();
    return false;
}

bool CSerializer::ReadExtended(std::any& value, uint32_t id) {
    if (ReadNestedBlock(id)) return true;
    CSerializer& child = Child();
    bool handled = false;
    for (const auto& e : Extensions())
        if ((handled = e->Deserialize(child, value))) break;
    if (child.HasFailed()) m_failed = true;
    child.Clear();
    return !handled;
}

bool CSerializer::ReadStringList(std::vector<std::string>& value, uint32_t id) {
    if (SeekMember(id)) return true;
    uint32_t count = 0;
    // Each string needs at least its 4-byte length.
    if (ReadCount(count, 4)) return true;
    std::vector<std::string> items(count);
    for (std::string& s : items)
        if (ReadRawString(s)) return true;
    value.swap(items);
    return false;
}

bool CSerializer::ReadStringSet(std::set<std::string>& value, uint32_t id) {
    std::vector<std::string> items;
    if (ReadStringList(items, id)) return true;
    // Duplicate strings in the data collapse into one entry.
    value = std::set<std::string>(items.begin(), items.end());
    return false;
}

bool CSerializer::ReadStringMap(std::map<std::string, std::string>& value, uint32_t id) {
    if (SeekMember(id)) return true;
    uint32_t count = 0;
    // Each entry needs at least its two 4-byte lengths.
    if (ReadCount(count, 8)) return true;
    std::map<std::string, std::string> items;
    for (uint32_t i = 0; i < count; ++i) {
        std::string k, v;
        if (ReadRawString(k) || ReadRawString(v)) return true;
        // For a duplicate key, the later value wins.
        items[k] = std::move(v);
    }
    value.swap(items);
    return false;
}

} // namespace velmora
