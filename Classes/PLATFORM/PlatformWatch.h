// Notice of files written in a folder tree, for the author's reload on save (inotify on Linux).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velmora {
namespace Platform {

class FolderWatch {
public:
    FolderWatch() = default;
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch();

    // Watches `folder` and every folder below it (as they are now). True on failure, the reason in
    // `error`.
    [[nodiscard]] bool Start(const std::string& folder, std::string& error);
    // The paths, relative to the folder, of files finished writing or moved in since the last call;
    // never blocks.
    std::vector<std::string> TakeChanges();

private:
    void AddTree(const std::string& relative);

    int m_fd = -1;
    std::string m_root;
    std::map<int, std::string> m_folders; // watch descriptor -> folder relative to the root ("" root)
};

} // namespace Platform
} // namespace velmora
