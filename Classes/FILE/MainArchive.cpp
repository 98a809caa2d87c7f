/*
 * Picks the main archive by listing the game folder once and sorting its files into Windows
 * executables, launcher candidates and .pfs archives. It then tries, in turn, a unique launcher
 * and archive name pair, a root.pfs, and a unique .exe holding an appended archive, and otherwise
 * falls back to the engine's executable. Lower folds only ASCII letters. Results are joined to the
 * game folder with "/" unless that folder is empty.
 */
#include "FILE/MainArchive.h"

#include <algorithm>
#include <vector>

#include "FILE/CPackFile.h"
#include "PLATFORM/Platform.h"

namespace velmora {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return s;
}

bool HasExtension(const std::string& name, const char* extension) {
    const std::string ext = extension;
    // The name must be longer than the extension, so a file named just ".pfs" is no archive; only
    // the name's tail is lowered, so `extension` must be given in lower case.
    return name.size() > ext.size() && Lower(name.substr(name.size() - ext.size())) == ext;
}

std::string Stem(const std::string& name) {
    // Without a dot rfind gives npos and the whole name is kept, so "mygame" and "MyGame.exe" both
    // give "mygame".
    return Lower(name.substr(0, name.rfind('.')));
}

} // namespace

std::string ChooseMainArchive(const std::string& executablePath, const std::string& gameDataPath) {
    auto inFolder = [&](const std::string& name) {
        return gameDataPath.empty() ? name : gameDataPath + "/" + name;
    };
    std::vector<Platform::DirectoryEntry> listing;
    // A failed listing (true) leaves nothing to choose from.
    if (Platform::ListDirectory(gameDataPath.empty() ? std::string(".") : gameDataPath, listing))
        return executablePath;

    // Launchers: a Windows NAME.exe, a Linux NAME or NAME.sh, and the engine itself when it was
    // installed under the game's name.
    std::vector<std::string> exes, launchers, archives;
    const size_t slash = executablePath.rfind('/');
    launchers.push_back(executablePath.substr(slash == std::string::npos ? 0 : slash + 1));
    const Platform::DirectoryEntry* root = nullptr;
    for (const Platform::DirectoryEntry& e : listing) {
        if (e.isDirectory) continue;
        if (HasExtension(e.name, ".exe")) exes.push_back(e.name);
        if (HasExtension(e.name, ".exe") || HasExtension(e.name, ".sh") ||
            e.name.find('.') == std::string::npos)
            launchers.push_back(e.name);
        if (HasExtension(e.name, ".pfs")) {
            archives.push_back(e.name);
            // The listing is sorted, so an exact "root.pfs" comes before other spellings only by
            // chance; prefer it explicitly.
            if (Lower(e.name) == "root.pfs" && (!root || e.name == "root.pfs")) root = &e;
        }
    }

    std::vector<std::string> pairs;
    for (const std::string& archive : archives)
        for (const std::string& launcher : launchers)
            if (Stem(launcher) == Stem(archive)) {
                pairs.push_back(archive);
                break; // mygame and mygame.exe beside mygame.pfs are one pair
            }
    // Two or more pairs are ambiguous and fall through to root.pfs.
    if (pairs.size() == 1) return inFolder(pairs[0]);
    if (root) return inFolder(root->name);

    std::vector<std::string> withArchive;
    for (const std::string& exe : exes)
        if (CPackFile::HoldsArchive(inFolder(exe))) withArchive.push_back(exe);
    if (withArchive.size() == 1) return inFolder(withArchive[0]);
    return executablePath;
}

} // namespace velmora
