/*
 * Packs files into one or more archive files, in the pf0 to pf3 layouts, and checks entry names
 * before extraction. WriteArchives validates every source, splits the entries into volumes in
 * order and calls WriteOne for each; WriteOne lays out the offsets, builds the whole header in
 * memory and then streams each file's bytes after it with CopyInto. Every function here that
 * returns bool returns true on failure, with a message in `error` or `reason`. A single
 * CToolProgress is shared across all volumes, so progress counts the bytes of the whole job.
 */
#include "ArchiveWriter.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "FILE/CPackFile.h"
#include "FILE/PackKey.h"
#include "PLATFORM/Platform.h"
#include "SAVE/CSerializer.h"
#include "ToolProgress.h"

namespace velmora {
namespace tool {

namespace fs = std::filesystem;

namespace {

constexpr size_t kPf0NameSize = 260;
// A name field of kPf0NameSize bytes plus two 32-bit fields for the offset and the size.
constexpr uint32_t kPf0EntrySize = 268;
constexpr size_t kChunk = 1 << 20;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Little endian: 0x01020304 is appended as the bytes 04 03 02 01.
void PutLE32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

// Volume 0 of "game.pak" becomes "game.pak.000"; the three-digit field covers volumes 0 to 999.
std::string VolumeName(const std::string& out, int number) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03d", number);
    return out + suffix;
}

// The index of a serialised archive (pf1-pf3): an empty id table, the count, then the entries.
std::string SerializedIndex(char format, const std::vector<const PackSource*>& entries,
                            const std::vector<int64_t>& offsets, const std::string& archiveName) {
    CSerializer s(true);
    s.WriteInt(static_cast<int32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        s.WriteString(entries[i]->entryName);
        // An empty `offsets` gives an index of the same length, because the offsets are written
        // with a fixed width.
        const int64_t offset = offsets.empty() ? 0 : offsets[i];
        if (format == '1') {
            s.WriteObject(CPackFile::CHeader(archiveName, offset, static_cast<int64_t>(entries[i]->size)));
        } else {
            s.WriteInt(static_cast<int32_t>(offset));
            s.WriteInt(static_cast<int32_t>(entries[i]->size));
        }
    }
    const CMemoryInfo& blob = s.Finish();
    std::string index(reinterpret_cast<const char*>(blob.GetData()), blob.GetSize());
    // The index is scrambled after serialisation, so the length measured in the first pass still
    // holds.
    if (format == '3') ScramblePackIndex(reinterpret_cast<uint8_t*>(&index[0]), index.size());
    return index;
}

// Reads exactly source.size bytes through the shared buffer rather than reading until end of file.
// A file that has shrunk since it was measured is reported, and extra bytes in a file that has
// grown are left out.
bool CopyInto(std::FILE* out, const PackSource& source, std::vector<char>& buffer, std::string& error) {
    FilePtr in(std::fopen(source.sourcePath.c_str(), "rb"));
    if (!in) {
        error = source.sourcePath + ": " + std::strerror(errno);
        return true;
    }
    uint64_t left = source.size;
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        const size_t got = std::fread(buffer.data(), 1, want, in.get());
        if (got != want) {
            error = source.sourcePath + ": the file became shorter while it was being packed";
            return true;
        }
        if (std::fwrite(buffer.data(), 1, got, out) != got) {
            error = std::string("write failed: ") + std::strerror(errno);
            return true;
        }
        left -= got;
    }
    return false;
}

bool WriteOne(const std::string& path, const std::vector<const PackSource*>& entries,
              const PackOptions& options, CToolProgress& progress, std::string& error) {
    const char format = options.format;
    std::string head = "pf";
    head.push_back(format);
    std::string index;
    int64_t dataStart;
    std::vector<int64_t> offsets;
    const std::string archiveName = fs::path(path).filename().string();
    if (format == '0') {
        // 7 is the three bytes of "pf" and the format digit, plus the 32-bit entry count.
        dataStart = 7 + static_cast<int64_t>(entries.size()) * kPf0EntrySize;
    } else {
        // Offsets have a fixed width, so a first pass with zeros gives the index length.
        dataStart = 7 + static_cast<int64_t>(SerializedIndex(format, entries, offsets, archiveName).size());
    }
    int64_t position = dataStart;
    for (const PackSource* e : entries) {
        offsets.push_back(position);
        position += static_cast<int64_t>(e->size);
    }
    // Offsets and sizes are stored as 32-bit values, so the last byte of the archive must stay
    // within INT32_MAX.
    if (position > INT32_MAX) {
        error = path + ": the archive would be larger than 2 GiB; split it with -volume-size";
        return true;
    }
    if (format == '0') {
        PutLE32(head, static_cast<uint32_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            std::string field = entries[i]->entryName;
            // WriteArchives has already kept names under kPf0NameSize, so the padding always
            // leaves at least one terminating zero.
            field.resize(kPf0NameSize, '\0');
            head += field;
            PutLE32(head, static_cast<uint32_t>(offsets[i]));
            PutLE32(head, static_cast<uint32_t>(entries[i]->size));
        }
    } else {
        index = SerializedIndex(format, entries, offsets, archiveName);
        PutLE32(head, static_cast<uint32_t>(index.size()));
        head += index;
    }

    FilePtr out(std::fopen(path.c_str(), "wb"));
    if (!out) {
        error = path + ": " + std::strerror(errno);
        return true;
    }
    if (std::fwrite(head.data(), 1, head.size(), out.get()) != head.size()) {
        error = path + ": write failed: " + std::strerror(errno);
        return true;
    }
    std::vector<char> buffer(kChunk);
    for (const PackSource* e : entries) {
        if (CopyInto(out.get(), *e, buffer, error)) {
            // CopyInto's read errors already name the source file, but its write errors do not, so
            // only those get the archive path as a prefix.
            if (error.rfind("write failed", 0) == 0) error = path + ": " + error;
            return true;
        }
        progress.Step(e->size);
    }
    // The file is released from FilePtr so that it is not closed twice, and fclose's result is
    // checked because buffered data may fail to be written only at this point.
    if (std::fclose(out.release()) != 0) {
        error = path + ": write failed: " + std::strerror(errno);
        return true;
    }
    return false;
}

} // namespace

bool WriteArchives(const std::string& out, const std::vector<PackSource>& sources, const PackOptions& options,
                   std::string& error) {
    // All entries are validated before anything is written, so a bad entry never leaves a partly
    // written set of archives.
    uint64_t totalBytes = 0;
    for (const PackSource& s : sources) {
        if (options.format == '0' &&
            (s.entryName.size() >= kPf0NameSize || s.entryName.find('\0') != std::string::npos)) {
            error = s.sourcePath + ": the name is too long for a pf0 archive (at most 259 bytes)";
            return true;
        }
        if (s.entryName.size() > INT32_MAX || s.size > INT32_MAX) {
            error = s.sourcePath + ": too large for an archive entry (2 GiB at most)";
            return true;
        }
        totalBytes += s.size;
    }

    // Greedy split: entries stay in order, each archive file takes entries until the next would
    // overflow the volume size (an entry larger than that gets a file of its own).
    std::vector<std::vector<const PackSource*>> parts(1);
    uint64_t partBytes = 0;
    for (const PackSource& s : sources) {
        // Example with volumeSize 100 and sizes 60, 50, 120: 60+50 exceeds 100, so 50 starts a
        // second part, and 50+120 exceeds 100, so 120 starts a third part on its own.
        if (options.volumeSize && !parts.back().empty() && partBytes + s.size > options.volumeSize) {
            parts.emplace_back();
            partBytes = 0;
        }
        parts.back().push_back(&s);
        partBytes += s.size;
    }
    // The first part goes into `out` itself, so 1001 parts use every name from .000 to .999.
    if (parts.size() > 1001) {
        error = out + ": needs " + std::to_string(parts.size() - 1) +
                " volumes, more than the 1000 the engine reads";
        return true;
    }

    CToolProgress progress("packing", sources.size(), totalBytes);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string path = i == 0 ? out : VolumeName(out, static_cast<int>(i - 1));
        if (WriteOne(path, parts[i], options, progress, error)) return true;
    }
    // With three parts, `out`, .000 and .001 were written, so k starts at 2 and any .002 to .999
    // left from an earlier run is removed.
    for (int k = static_cast<int>(parts.size()) - 1; k < 1000; ++k) {
        const std::string stale = VolumeName(out, k);
        std::error_code ec;
        if (fs::is_regular_file(stale, ec) && fs::remove(stale, ec))
            std::fprintf(stderr, "velmora-tool pack: %s: removed the stale volume of an earlier run\n",
                         stale.c_str());
    }
    return false;
}

bool SplitSafeEntryName(const std::string& name, std::vector<std::string>& components, std::string& reason) {
    components.clear();
    if (name.empty()) {
        reason = "empty name";
        return true;
    }
    if (name.find('\0') != std::string::npos) {
        reason = "the name contains a zero byte";
        return true;
    }
    if (name[0] == '\\' || name[0] == '/') {
        reason = "absolute path";
        return true;
    }
    if (name.size() >= 2 && name[1] == ':') {
        reason = "drive letter";
        return true;
    }
    size_t start = 0;
    // Using `<=` lets the last component, or an empty one after a trailing separator, be examined.
    // For example, "a\\.\\b/" gives the components a and b, because "." and empty parts are
    // dropped.
    while (start <= name.size()) {
        size_t sep = name.find_first_of("\\/", start);
        if (sep == std::string::npos) sep = name.size();
        const std::string part = name.substr(start, sep - start);
        if (part == "..") {
            reason = "\"..\" would leave the target folder";
            return true;
        }
        if (!part.empty() && part != ".") components.push_back(part);
        start = sep + 1;
    }
    if (components.empty()) {
        reason = "no file name";
        return true;
    }
    return false;
}

// Both conversion functions pass through the true-on-failure result of Platform::ConvertEncoding.
bool NameToSjis(const std::string& utf8, std::string& sjis) {
    return Platform::ConvertEncoding("UTF-8", "CP932", utf8, sjis);
}

bool NameFromSjis(const std::string& sjis, std::string& utf8) {
    return Platform::ConvertEncoding("CP932", "UTF-8", sjis, utf8);
}

} // namespace tool
} // namespace velmora
