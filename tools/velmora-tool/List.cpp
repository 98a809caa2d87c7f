/*
 * Lists a pack archive's entry names and sizes for the ls command, then reports any volume
 * problems CPackFile recorded. The sizes come from the entry map FindMounted returns for the same
 * path, so ListEntries has to run first.
 */
#include <cstdio>
#include <filesystem>

#include "ArchiveWriter.h"
#include "FILE/CPackFile.h"
#include "ToolCommands.h"

namespace velmora {
namespace tool {

bool WarnAboutVolumes(const char* command) {
    const std::vector<CPackFile::VolumeProblem> problems = CPackFile::TakeVolumeProblems();
    for (const CPackFile::VolumeProblem& p : problems)
        std::fprintf(stderr, "velmora-tool %s: %s: %s; its entries are missing\n", command, p.volume.c_str(),
                     p.missing ? "volume missing (a later one exists)" : "volume damaged or truncated");
    // True when anything was reported, so ls exits with 1 even after printing the names it could
    // read.
    return !problems.empty();
}

int RunList(const std::vector<std::string>& args) {
    std::string archive;
    bool sjisNames = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // Any value other than sjis turns conversion off. A trailing -names with no value falls
        // through to the usage error.
        if (args[i] == "-names" && i + 1 < args.size())
            sjisNames = args[++i] == "sjis";
        else if (archive.empty() && !args[i].empty() && args[i][0] != '-')
            archive = args[i];
        else {
            std::fprintf(stderr, "velmora-tool ls: usage: velmora-tool ls ARCHIVE [-names sjis]\n");
            return 1;
        }
    }
    if (archive.empty()) {
        std::fprintf(stderr, "velmora-tool ls: usage: velmora-tool ls ARCHIVE [-names sjis]\n");
        return 1;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(archive, ec)) {
        std::fprintf(stderr, "velmora-tool ls: %s: no such file\n", archive.c_str());
        return 1;
    }
    CPackFile pack;
    std::vector<std::string> names;
    if (pack.ListEntries(archive, names)) {
        std::fprintf(stderr, "velmora-tool ls: %s: not a pack archive, or its index is damaged\n",
                     archive.c_str());
        return 1;
    }
    const CPackFile::EntryMap* entries = CPackFile::FindMounted(archive);
    for (const std::string& name : names) {
        std::string shown = name;
        // When NameFromSjis returns true, the stored name is shown as it is.
        if (sjisNames && NameFromSjis(name, shown)) shown = name;
        std::printf("%12lld  %s\n", static_cast<long long>(entries->at(name).size), shown.c_str());
    }
    return WarnAboutVolumes("ls") ? 1 : 0;
}

} // namespace tool
} // namespace velmora
