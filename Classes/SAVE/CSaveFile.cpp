/*
 * Wraps a finished serializer blob in an 8-byte header on the way out and checks that header on
 * the way back in. Writing goes from Write to Encode to Platform::WriteFileAtomically. Reading
 * goes from Read, which loads the whole file with a size limit, to Parse, which checks the header;
 * Describe turns either step's Problem into text.
 */
#include "SAVE/CSaveFile.h"

#include <cstring>

#include "FILE/CFile.h"
#include "PLATFORM/Platform.h"
#include "SAVE/CSerializer.h"

namespace velmora {

std::vector<uint8_t> CSaveFile::Encode(char kind, const void* blob, uint32_t size) {
    // The header is 8 bytes: three magic bytes, the kind byte, then the version; a size of 0 gives
    // just the header.
    std::vector<uint8_t> bytes(8 + static_cast<size_t>(size));
    std::memcpy(bytes.data(), "BOW", 3);
    bytes[3] = static_cast<uint8_t>(kind);
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(kVersion) >> (8 * i));
    if (size) std::memcpy(bytes.data() + 8, blob, size);
    return bytes;
}

bool CSaveFile::Write(const std::string& path, CSerializer& serializer, char kind, std::string& error) {
    const CMemoryInfo& blob = serializer.Finish();
    const std::vector<uint8_t> bytes = Encode(kind, blob.GetData(), blob.GetSize());
    return Platform::WriteFileAtomically(path, bytes.data(), bytes.size(), error);
}

CSaveFile::Problem CSaveFile::Parse(const std::vector<uint8_t>& bytes, char& kind, int32_t& version) {
    if (bytes.size() < 8) return Problem::TooShort;
    if (std::memcmp(bytes.data(), "BOW", 3) != 0) return Problem::BadMagic;
    uint32_t v = 0;
    // The version is rebuilt in the byte order Encode uses.
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(bytes[4 + i]) << (8 * i);
    // Integer division as the format has it: 1000-1099 only (negative numbers included in "no").
    if (static_cast<int32_t>(v) / 100 != 10) return Problem::BadVersion;
    // The kind byte is not checked against the Kind values, and both outputs are set only once
    // every check has passed.
    kind = static_cast<char>(bytes[3]);
    version = static_cast<int32_t>(v);
    return Problem::None;
}

CSaveFile::Problem CSaveFile::Read(const std::string& path, std::vector<uint8_t>& bytes) {
    CFile file;
    // Open returning true is treated as the file not being found.
    if (file.Open(path)) return Problem::Missing;
    const int64_t size = file.GetSize();
    if (size < 0) return Problem::Unreadable;
    // The size is checked before resize, so an oversized file never causes an allocation.
    if (size > kMaxFileSize) return Problem::TooLarge;
    bytes.resize(static_cast<size_t>(size));
    // A short read counts as unreadable; an empty file gives empty bytes, which Parse then rejects
    // as TooShort.
    if (size > 0 && file.Read(bytes.data(), bytes.size()) != bytes.size()) return Problem::Unreadable;
    return Problem::None;
}

const char* CSaveFile::Describe(Problem problem) {
    switch (problem) {
    case Problem::None:
        return "a save file";
    case Problem::Missing:
        return "there is no such file";
    case Problem::TooShort:
        return "the file is shorter than 8 bytes";
    case Problem::BadMagic:
        return "the file does not begin with BOW";
    case Problem::BadVersion:
        return "the file's version is not between 1000 and 1099";
    case Problem::TooLarge:
        return "the file is far larger than any save";
    case Problem::Unreadable:
        return "the file cannot be read";
    }
    // This is reached only for a value outside the enumerators.
    return "";
}

} // namespace velmora
