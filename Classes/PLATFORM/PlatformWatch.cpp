/*
 * Reports files finished writing or moved into a folder tree, using one inotify descriptor with
 * one watch per folder. Start opens the descriptor, and AddTree walks the tree, recording in
 * m_folders each watch's folder relative to the root. TakeChanges drains the queued events, turns
 * file events into root-relative paths and adds watches for folders created or moved in. It must
 * keep being polled after a successful Start for new folders to be covered.
 */
#include "PLATFORM/PlatformWatch.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora {
namespace Platform {

namespace {
// Editors save either in place (close after write) or by renaming a new file over the old one.
constexpr uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO;
} // namespace

FolderWatch::~FolderWatch() {
    if (m_fd >= 0) close(m_fd);
}

bool FolderWatch::Start(const std::string& folder, std::string& error) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        error = std::strerror(errno);
        return true;
    }
    m_root = folder;
    AddTree("");
    // If the root's own watch fails, the map stays empty and errno still holds that failure.
    if (m_folders.empty()) {
        error = folder + ": " + std::strerror(errno);
        return true;
    }
    return false;
}

void FolderWatch::AddTree(const std::string& relative) {
    const std::string path = relative.empty() ? m_root : m_root + "/" + relative;
    const int wd = inotify_add_watch(m_fd, path.c_str(), kFileEvents | IN_CREATE);
    if (wd < 0) return;
    m_folders[wd] = relative;
    DIR* dir = opendir(path.c_str());
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        if (e->d_type != DT_DIR || e->d_name[0] == '.') continue;
        AddTree(relative.empty() ? std::string(e->d_name) : relative + "/" + e->d_name);
    }
    closedir(dir);
}

std::vector<std::string> FolderWatch::TakeChanges() {
    std::vector<std::string> changes;
    if (m_fd < 0) return changes;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is the header plus `len` bytes of padded name, so the offset moves on
            // before any record is skipped.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            auto folder = m_folders.find(e->wd);
            if (folder == m_folders.end() || e->len == 0) continue;
            const std::string name =
                folder->second.empty() ? std::string(e->name) : folder->second + "/" + e->name;
            if (e->mask & IN_ISDIR) {
                // For example, a folder "b" made inside the watched "a" arrives as "a/b" and is
                // walked at once.
                if (e->mask & (IN_CREATE | IN_MOVED_TO)) AddTree(name); // a new folder may hold scripts
            } else if (e->mask & kFileEvents) {
                changes.push_back(name);
            }
        }
    }
    return changes;
}

} // namespace Platform
} // namespace velmora
