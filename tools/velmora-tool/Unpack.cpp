/*
 * Extracts every entry of a pack archive into a folder. RunUnpack lists the entry names, then for
 * each one converts the name if asked, splits it into safe path parts, creates the folders with
 * PrepareTarget and copies the bytes with Extract. A failing entry is reported and skipped rather
 * than ending the run. The number of failures and any left-out volumes decide the exit status.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "ArchiveWriter.h"
#include "FILE/CPackFile.h"
#include "ToolCommands.h"
#include "ToolProgress.h"

namespace velmora {
namespace tool {

namespace fs = std::filesystem;

namespace {

// Creates the folders of `components` below `root` and returns the file path; refuses to go through
// a symbolic link, which could point anywhere.
bool PrepareTarget(const fs::path& root, const std::vector<std::string>& components, fs::path& target,
                   std::string& reason) {
    fs::path p = root;
    std::error_code ec;
    for (size_t i = 0; i < components.size(); ++i) {
        p /= components[i];
        // symlink_status does not follow a link, so a link at any level, the file name included,
        // is caught.
        const fs::file_status st = fs::symlink_status(p, ec);
        if (fs::is_symlink(st)) {
            reason = p.string() + " is a symbolic link";
            return true;
        }
        if (i + 1 == components.size()) break;
        // When create_directory returns false without an error, the folder already exists, and the
        // check below accepts it.
        if (!fs::exists(st) && !fs::create_directory(p, ec) && ec) {
            reason = p.string() + ": " + ec.message();
            return true;
        }
        if (!fs::is_directory(p, ec)) {
            reason = p.string() + " is not a folder";
            return true;
        }
    }
    target = p;
    return false;
}

bool Extract(CPackFile& entry, const fs::path& target, std::string& reason) {
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (!out) {
        reason = target.string() + ": " + std::strerror(errno);
        return true;
    }
    std::vector<char> buffer(1 << 20);
    int64_t left = entry.GetSize();
    bool failed = false;
    while (left > 0 && !failed) {
        // Reads in chunks of at most 1 MiB, so a 2.5 MiB entry takes reads of 1, 1 and 0.5 MiB.
        const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
        const size_t got = entry.Read(buffer.data(), want);
        // A short read ends the copy and leaves a partial file on disk.
        if (got != want) {
            reason = "the archive ends inside the entry";
            failed = true;
        } else if (std::fwrite(buffer.data(), 1, got, out) != got) {
            reason = target.string() + ": " + std::strerror(errno);
            failed = true;
        }
        left -= static_cast<int64_t>(got);
    }
    // Keeps the first reason when an earlier step has already failed.
    if (std::fclose(out) != 0 && !failed) {
        reason = target.string() + ": " + std::strerror(errno);
        failed = true;
    }
    return failed;
}

} // namespace

int RunUnpack(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    bool sjisNames = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // Only the value sjis turns name conversion on; a trailing -names with no value is taken
        // as a positional argument.
        if (args[i] == "-names" && i + 1 < args.size())
            sjisNames = args[++i] == "sjis";
        else
            positional.push_back(args[i]);
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "velmora-tool unpack: usage: velmora-tool unpack ARCHIVE DIR [-names sjis]\n");
        return 1;
    }
    const std::string& archive = positional[0];
    const fs::path root = positional[1];
    const char* a = archive.c_str();
    std::error_code ec;
    if (!fs::is_regular_file(archive, ec)) {
        std::fprintf(stderr, "velmora-tool unpack: %s: no such file\n", a);
        return 1;
    }
    CPackFile pack;
    std::vector<std::string> names;
    if (pack.ListEntries(archive, names)) {
        std::fprintf(stderr, "velmora-tool unpack: %s: not a pack archive, or its index is damaged\n", a);
        return 1;
    }
    fs::create_directories(root, ec);
    if (!fs::is_directory(root, ec)) {
        std::fprintf(stderr, "velmora-tool unpack: %s: cannot create the folder\n", root.c_str());
        return 1;
    }

    const CPackFile::EntryMap* entries = CPackFile::FindMounted(archive);
    uint64_t totalBytes = 0;
    for (const auto& kv : *entries)
        totalBytes += static_cast<uint64_t>(kv.second.size);
    int failures = 0;
    {
        // Scoped so that the progress line is ended before the failure summary is printed.
        CToolProgress progress("unpacking", names.size(), totalBytes);
        for (const std::string& name : names) {
            std::string local = name, reason;
            std::vector<std::string> components;
            fs::path target;
            // local stays the entry name unless the Shift_JIS conversion replaces it; it names the
            // output path and the messages, while the archive is always addressed by the original
            // name.
            bool failed = sjisNames && NameFromSjis(name, local);
            if (failed)
                reason = "the name is not valid Shift_JIS";
            else
                failed = SplitSafeEntryName(local, components, reason) ||
                         PrepareTarget(root, components, target, reason);
            if (!failed) {
                CPackFile entry;
                failed = entry.OpenEntry(archive, name);
                if (failed)
                    reason = "cannot open the entry";
                else
                    failed = Extract(entry, target, reason);
            }
            if (failed) {
                std::fprintf(stderr, "velmora-tool unpack: %s: entry \"%s\" skipped: %s\n", a, local.c_str(),
                             reason.c_str());
                ++failures;
            }
            // Failed entries still advance the progress, so the count reaches the total.
            progress.Step(static_cast<uint64_t>(entries->at(name).size));
        }
    }
    if (failures) std::fprintf(stderr, "velmora-tool unpack: %s: %d entries not extracted\n", a, failures);
    const bool volumesMissing = WarnAboutVolumes("unpack");
    // The status is 1 when any entry failed or a volume was left out, even though the other
    // entries were extracted.
    return failures || volumesMissing ? 1 : 0;
}

} // namespace tool
} // namespace velmora
