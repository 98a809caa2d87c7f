#include "FILE/FileOperations.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "FILE/CFile.h"
#include "FILE/CPackFile.h"

namespace velmora {

namespace {
constexpr size_t kCopyChunk = 1048576;
}

ECopyResult CopyGameFile(const std::string& source, const std::string& destination) {
    CVelmoraPackFile in;
    if (in.Open(source)) return ECopyResult::SourceNotFound;
    std::FILE* out = nullptr;
    const std::string written = GameNameToLocalPath(destination);
    if (CreateFileWithDirectories(written, &out)) return ECopyResult::CannotCreateDestination;
    std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(in.GetSize(), kCopyChunk)) + 1);
    int64_t left = in.GetSize();
    bool failed = false;
    while (left > 0 && !failed) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(left, kCopyChunk));
        const size_t got = in.Read(buffer.data(), want);
        failed = got != want || std::fwrite(buffer.data(), 1, got, out) != got;
        left -= static_cast<int64_t>(got);
    }
    if (std::fclose(out) != 0) failed = true;
    if (!failed) return ECopyResult::Copied;
    // A truncated copy would pass for a good one later; leave nothing behind.
    std::remove(written.c_str());
    return ECopyResult::WriteFailed;
}

bool DeleteGameFile(const std::string& target) {
    // Found the way an open finds it (letter case, the script's character set), so a name that
    // opens is also one that deletes.
    std::string path = ResolveGamePlainFile(target);
    return path.empty() || std::remove(path.c_str()) != 0;
}

void ClearArchiveCache() {
    CPackFile::ClearCache();
}

} // namespace velmora
