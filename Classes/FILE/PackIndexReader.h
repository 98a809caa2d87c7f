// Reading the on-disk index of a pack archive (formats pf0 to pf3, plain or appended to an
// executable). Used by CPackFile::Mount; kept apart so the format rules sit in one place.
#pragma once

#include <cstdint>
#include <string>

#include "FILE/CPackFile.h"

namespace velmora {

// Where the archive inside an open file starts and which format it has.
struct PackLocation {
    int64_t base = 0;     // 0 for an archive file, the appended archive's start in an executable
    char format = 0;      // '0' ... '3'
    int64_t fileSize = 0; // the whole file
};

// Finds the archive in `file` (a bare archive, or one appended to an "MZ" or ELF executable);
// true when the file holds none. Leaves the file positioned after the 3-byte magic.
[[nodiscard]] bool LocatePackArchive(CFile& file, PackLocation& where);

// Reads every entry of the index into `entries` (a later duplicate replaces an earlier one), each
// with `archive` as its archive path. True when the index is corrupt or truncated; the entries
// read before the fault stay. Nothing outside the file is ever accepted as an entry.
[[nodiscard]] bool ReadPackIndex(CFile& file, const std::string& archive, CPackFile::EntryMap& entries);

} // namespace velmora
