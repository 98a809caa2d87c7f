// POSIX side of the file functions: directories, case-insensitive name resolution, file times.
#include "PLATFORM/Platform.h"

#include "PLATFORM/CharsetKind.h"

#include <dirent.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <unordered_map>

namespace velmora {
namespace Platform {

bool IsStandardErrorTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

namespace {

std::string ToSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Backslashes that are characters of their own become slashes; trail bytes stay.
std::string ToSlashes(std::string path, int32_t charsetKind) {
    for (size_t i = FindCharacter(charsetKind, path, '\\'); i != std::string::npos;
         i = FindCharacter(charsetKind, path, '\\', i + 1))
        path[i] = '/';
    return path;
}

bool HasHighBytes(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(const std::string& s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return AsciiLower(c); });
    return out;
}

// Folder listings keyed by lower-cased name, kept while the folder (same device, inode and
// modification time) is unchanged, so a miss in a game folder costs one stat per path component
// rather than a directory scan.
struct FolderListing {
    struct timespec mtime {};
    dev_t device = 0;
    ino_t inode = 0;
    // File systems stamp times coarsely (a clock tick, two seconds on FAT), so a folder changed
    // shortly before it was listed may change again without a new time: such a listing is not reused.
    bool settled = false;
    std::unordered_map<std::string, std::string> byLowerName;
};
std::unordered_map<std::string, FolderListing> g_listings;
constexpr time_t kSettleSeconds = 2;

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const FolderListing* GetListing(const std::string& dir) {
    struct stat st;
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    auto it = g_listings.find(dir);
    if (it != g_listings.end() && it->second.settled && SameTime(it->second.mtime, st.st_mtim) &&
        it->second.device == st.st_dev && it->second.inode == st.st_ino)
        return &it->second;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return nullptr;
    FolderListing listing;
    listing.mtime = st.st_mtim;
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.settled = now.tv_sec - st.st_mtim.tv_sec > kSettleSeconds;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Two names differing only in case: keep the bytewise smaller one, so the choice is stable.
        auto [pos, inserted] = listing.byLowerName.emplace(AsciiLower(name), name);
        if (!inserted && name < pos->second) pos->second = name;
    }
    closedir(d);
    return &(g_listings[dir] = std::move(listing));
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Walks the components, replacing each one that does not exist as written by a case-insensitive match.
std::string ResolveCaseInsensitive(const std::string& path) {
    if (path.empty()) return std::string();
    std::string resolved;
    size_t start = 0;
    if (path[0] == '/') {
        resolved = "/";
        start = 1;
    }
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string comp = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!comp.empty()) {
            std::string candidate = resolved + comp;
            if (comp != "." && comp != ".." && !Exists(candidate)) {
                std::string dir = resolved.empty() ? std::string() : resolved.substr(0, resolved.size() - 1);
                if (dir.empty() && !resolved.empty()) dir = "/";
                const FolderListing* listing = GetListing(dir);
                if (!listing) return std::string();
                auto it = listing->byLowerName.find(AsciiLower(comp));
                if (it == listing->byLowerName.end()) return std::string();
                candidate = resolved + it->second;
            }
            resolved = candidate;
            if (slash != std::string::npos) resolved += '/';
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return resolved;
}

// A relative name whose first component matches nothing in the current folder, in any letter case,
// cannot resolve. Names with bytes >= 0x80 may still match once converted, so they are not judged.
bool CannotExist(const std::string& slashed) {
    if (slashed.empty() || slashed[0] == '/' || HasHighBytes(slashed)) return false;
    const std::string first = slashed.substr(0, slashed.find('/'));
    if (first.empty() || first == "." || first == "..") return false;
    const FolderListing* listing = GetListing(std::string());
    return listing && listing->byLowerName.count(AsciiLower(first)) == 0;
}

std::string ResolveOne(const std::string& slashed) {
    if (IsRegularFile(slashed)) return slashed;
    std::string ci = ResolveCaseInsensitive(slashed);
    if (!ci.empty() && IsRegularFile(ci)) return ci;
    return std::string();
}

} // namespace

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool MakeDirectory(const std::string& path) {
    if (path.empty()) return true;
    if (mkdir(ToSlashes(path).c_str(), 0755) == 0) return false;
    return !(errno == EEXIST && IsDirectory(ToSlashes(path)));
}

std::string ToLocalPath(const std::string& name, int32_t charsetKind) {
    if (charsetKind != CHARSET_UTF8 && HasHighBytes(name)) {
        std::string utf8;
        if (!ConvertEncoding(charsetKind == CHARSET_EUCJP ? "EUC-JP" : "CP932", "UTF-8", name, utf8))
            return ToSlashes(std::move(utf8));
    }
    return ToSlashes(name, charsetKind);
}

std::string ResolveGamePath(const std::string& path, int32_t charsetKind) {
    std::string slashed = ToSlashes(path, charsetKind);
    std::string found = ResolveOne(slashed);
    if (!found.empty() || !HasHighBytes(slashed) || charsetKind == CHARSET_UTF8) return found;
    std::string local = ToLocalPath(path, charsetKind);
    return local == slashed ? std::string() : ResolveOne(local);
}

std::FILE* OpenGameFileForRead(const std::string& path, int32_t charsetKind) {
    std::string slashed = ToSlashes(path, charsetKind);
    // Most opens of a packed game are misses (the archive is asked next), so answer those first.
    if (CannotExist(slashed)) return nullptr;
    // The common case first: the name exists exactly as written.
    if (std::FILE* f = std::fopen(slashed.c_str(), "rb")) {
        struct stat st;
        if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) return f;
        std::fclose(f);
        return nullptr;
    }
    std::string found = ResolveGamePath(path, charsetKind);
    return found.empty() ? nullptr : std::fopen(found.c_str(), "rb");
}

bool GetFileModifiedTime(const std::string& path, int64_t& seconds) {
    struct stat st;
    if (stat(ToSlashes(path).c_str(), &st) != 0) return true;
    seconds = static_cast<int64_t>(st.st_mtime);
    return false;
}

bool GetFileStamp(const std::string& path, FileStamp& out) {
    struct stat st;
    if (stat(ToSlashes(path).c_str(), &st) != 0) return true;
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    out.size = static_cast<int64_t>(st.st_size);
    out.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return false;
}

namespace {

bool FailWith(std::string& error, const std::string& what, const std::string& path) {
    error = what + " " + path + ": " + std::strerror(errno);
    return true;
}

// Makes every folder on the way to `path`; the last component is the file.
void MakeParentFolders(const std::string& path) {
    for (size_t i = path.find('/'); i != std::string::npos; i = path.find('/', i + 1))
        if (i > 0) (void)MakeDirectory(path.substr(0, i));
}

bool WriteAll(int fd, const void* bytes, size_t n) {
    const char* at = static_cast<const char*>(bytes);
    while (n > 0) {
        ssize_t written = write(fd, at, n);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return true;
        }
        at += written;
        n -= static_cast<size_t>(written);
    }
    return false;
}

} // namespace

bool WriteFileAtomically(const std::string& path, const void* bytes, size_t n, std::string& error,
                         const char* temporarySuffix) {
    const std::string target = ToSlashes(path);
    MakeParentFolders(target);
    // One fixed temporary name per file: a process killed mid-write leaves at most one behind, and
    // the next write of the same file reuses it.
    const std::string temporary = target + temporarySuffix;
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return FailWith(error, "cannot create", temporary);
    if (WriteAll(fd, bytes, n) || fsync(fd) != 0) {
        FailWith(error, "cannot write", temporary);
        close(fd);
        unlink(temporary.c_str());
        return true;
    }
    if (close(fd) != 0) {
        FailWith(error, "cannot write", temporary);
        unlink(temporary.c_str());
        return true;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        FailWith(error, "cannot replace", target);
        unlink(temporary.c_str());
        return true;
    }
    // The rename itself reaches the disk only with the folder's entry.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    return false;
}

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& out) {
    out.clear();
    std::string dir = ToSlashes(path);
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return true;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        out.push_back({name, IsDirectory(dir + "/" + name)});
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return false;
}

bool ListFolderLowerCase(const std::string& path, std::vector<std::string>& out) {
    out.clear();
    const std::string dir = ToSlashes(path);
    const FolderListing* listing = GetListing(dir == "." ? std::string() : dir);
    if (!listing) return true;
    out.reserve(listing->byLowerName.size());
    for (const auto& kv : listing->byLowerName) out.push_back(kv.first);
    return false;
}

std::string GetCurrentDirectory() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool SetCurrentDirectory(const std::string& path) { return chdir(ToSlashes(path).c_str()) != 0; }

void AdviseHugePages(void* data, size_t length) {
    constexpr uintptr_t kHuge = 2u << 20;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + length) & ~(kHuge - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace Platform
} // namespace velmora
