/*
 * Reads a pack archive's index into a name-to-entry map. LocatePackArchive finds where the archive
 * starts and which of four formats it uses; ReadPackIndex then passes the file, positioned after
 * the magic, to the fixed-record pf0 reader or to the serialised reader for pf1 to pf3. Every
 * function here returns true on failure, and each entry's offset is made absolute by adding the
 * base and checked to lie wholly inside the file.
 */
#include "FILE/PackIndexReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "FILE/PackKey.h"

namespace velmora {

namespace {

constexpr uint32_t kPf0EntrySize = 268;
constexpr uint32_t kPf0NameSize = 260;
// The smallest serialised entry: an empty name, the offset and the size.
constexpr uint32_t kMinSerializedEntry = 12;

uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool ReadLE32(CFile& file, uint32_t& value) {
    uint8_t b[4];
    // A short read is a failure and leaves `value` unchanged.
    if (file.Read(b, 4) != 4) return true;
    value = GetLE32(b);
    return false;
}

bool IsMagic(const uint8_t* m) {
    return m[0] == 'p' && m[1] == 'f' && m[2] >= '0' && m[2] <= '3';
}

// An entry is accepted only when all of its bytes lie inside the file.
bool InsideFile(int64_t offset, int64_t size, int64_t fileSize) {
    // size is compared with fileSize − offset rather than summing offset + size, so large values
    // cannot overflow.
    return offset >= 0 && size >= 0 && offset <= fileSize && size <= fileSize - offset;
}

using ArchivePath = std::shared_ptr<const std::string>;

bool ReadPf0(CFile& file, const PackLocation& where, const ArchivePath& archive,
             CPackFile::EntryMap& entries) {
    uint32_t count = 0;
    if (ReadLE32(file, count)) return true;
    // The count comes from the file: reserve no more than the file can hold.
    const int64_t room = std::max<int64_t>(0, where.fileSize - where.base - 7);
    entries.reserve(static_cast<size_t>(std::min<int64_t>(count, room / kPf0EntrySize)));
    uint8_t raw[kPf0EntrySize];
    for (uint32_t i = 0; i < count; ++i) {
        if (file.Read(raw, kPf0EntrySize) != kPf0EntrySize) return true;
        const void* end = std::memchr(raw, 0, kPf0NameSize);
        if (!end) return true; // a name running into its offset field: the index is garbage
        std::string name(reinterpret_cast<const char*>(raw), static_cast<const uint8_t*>(end) - raw);
        // The stored offset is relative to the archive's start; adding base makes it a position in
        // the whole file.
        const int64_t offset = where.base + GetLE32(raw + kPf0NameSize);
        const int64_t size = GetLE32(raw + kPf0NameSize + 4);
        if (!InsideFile(offset, size, where.fileSize)) return true;
        entries.insert_or_assign(std::move(name), CPackFile::CHeader(archive, offset, size));
    }
    return false;
}

bool ReadSerialized(CFile& file, const PackLocation& where, const ArchivePath& archive,
                    CPackFile::EntryMap& entries) {
    uint32_t length = 0;
    if (ReadLE32(file, length)) return true;
    // The index cannot be longer than the bytes after the 3-byte magic and this 4-byte length.
    if (length > where.fileSize - where.base - 7) return true; // checked before allocating
    std::vector<uint8_t> index(length);
    if (length && file.Read(index.data(), length) != length) return true;
    // Only pf3 indices are scrambled; the same XOR undoes it before parsing.
    if (where.format == '3') ScramblePackIndex(index.data(), index.size());

    CSerializer s(true);
    s.Load(index.data(), length);
    uint32_t count = 0;
    if (s.HasFailed() || s.ReadCount(count, kMinSerializedEntry)) return true;
    entries.reserve(count);
    CPackFile::CHeader header;
    std::string name;
    for (uint32_t i = 0; i < count; ++i) {
        if (s.ReadString(name)) return true;
        // pf1 stores each entry as a serialised CHeader, pf2 and pf3 as two 32-bit integers.
        if (where.format == '1') {
            if (s.ReadObject(header)) return true;
        } else {
            int32_t offset = 0, size = 0;
            if (s.ReadInt(offset) || s.ReadInt(size)) return true;
            header.offset = offset;
            header.size = size;
        }
        if (s.HasFailed() || !InsideFile(header.offset, header.size, where.fileSize)) return true;
        entries.insert_or_assign(std::move(name), CPackFile::CHeader(archive, header.offset, header.size));
        // The moved-from name is cleared so the next ReadString starts from an empty string.
        name.clear();
    }
    return false;
}

} // namespace

bool LocatePackArchive(CFile& file, PackLocation& where) {
    where = PackLocation();
    where.fileSize = file.GetSize();
    uint8_t magic[4] = {0, 0, 0, 0};
    // A file shorter than three bytes cannot hold a magic; a fourth byte is read so the ELF test
    // sees all four.
    if (file.Seek(0, 0) || file.Read(magic, 4) < 3) return true;
    const bool mz = magic[0] == 'M' && magic[1] == 'Z';
    const bool elf = magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
    if (mz || elf) {
        // An archive appended to an executable: its start is in the DOS header's reserved field at
        // 28, or (when that is 0, and always for ELF) in the file's last four bytes.
        uint32_t base = 0;
        // For MZ the base comes from offset 28; ELF skips this read, leaving base 0 so the trailer
        // is used.
        if (mz && (file.Seek(28, 0) || ReadLE32(file, base))) return true;
        if (base == 0 && (where.fileSize < 4 || file.Seek(where.fileSize - 4, 0) || ReadLE32(file, base)))
            return true;
        // A zero base, or one with no room for the magic and a count or length after it, means no
        // archive.
        if (base == 0 || static_cast<int64_t>(base) + 7 > where.fileSize) return true;
        where.base = base;
        if (file.Seek(base, 0) || file.Read(magic, 3) != 3) return true;
    } else if (file.Seek(3, 0)) {
        return true;
    }
    if (!IsMagic(magic)) return true;
    where.format = static_cast<char>(magic[2]);
    return false;
}

bool ReadPackIndex(CFile& file, const std::string& archive, CPackFile::EntryMap& entries) {
    PackLocation where;
    if (LocatePackArchive(file, where)) return true;
    const ArchivePath shared = std::make_shared<const std::string>(archive);
    if (where.format == '0') return ReadPf0(file, where, shared, entries);
    return ReadSerialized(file, where, shared, entries);
}

} // namespace velmora
