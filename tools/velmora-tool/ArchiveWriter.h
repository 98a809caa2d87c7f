// Writing pack archives (formats pf0 to pf3), optionally split into volumes, and the name rules
// shared by pack, ls and unpack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {
namespace tool {

struct PackSource {
    std::string entryName;  // as stored: backslashes, already in the archive's name encoding
    std::string sourcePath; // the file to copy the bytes from
    uint64_t size = 0;
};

struct PackOptions {
    char format = '2';       // '0' ... '3'
    uint64_t volumeSize = 0; // 0: one archive; otherwise the data bytes per archive file
};

// Writes `out` and, when the data is split, out.000, out.001 ... (the engine merges them in that
// order). Stale volumes of an earlier run beyond the last one written are removed, since the engine
// would merge them too. True on failure with a message naming the file in `error`.
[[nodiscard]] bool WriteArchives(const std::string& out, const std::vector<PackSource>& sources,
                                 const PackOptions& options, std::string& error);

// Splits an entry name into folder components for extraction. True (with the reason) when the name
// could leave the target folder or cannot be a file name: absolute paths, drive letters, "..".
[[nodiscard]] bool SplitSafeEntryName(const std::string& name, std::vector<std::string>& components,
                                      std::string& reason);

// "CP932" <-> "UTF-8" conversion of names; true on failure.
[[nodiscard]] bool NameToSjis(const std::string& utf8, std::string& sjis);
[[nodiscard]] bool NameFromSjis(const std::string& sjis, std::string& utf8);

} // namespace tool
} // namespace velmora
