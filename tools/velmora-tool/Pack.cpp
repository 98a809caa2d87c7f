/*
 * Turns a folder into a pack archive. RunPack reads the options, then walks DIR recursively and
 * records one PackSource per regular file, with its size and an entry name in the archive's form.
 * It hands the list, sorted by entry name, to WriteArchives with the chosen format and volume
 * size. Files that are the output itself, or one of its numbered volumes, are left out, so OUT may
 * lie inside DIR. Every failure prints one message and returns 1.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ArchiveWriter.h"
#include "ToolCommands.h"

namespace velmora {
namespace tool {

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "velmora-tool pack: %s\n", message.c_str());
    return 1;
}

// The output and its volumes must not pack themselves when OUT lies inside DIR.
bool IsOwnOutput(const fs::path& file, const fs::path& out) {
    // One error code serves both calls and is not checked; weakly_canonical resolves a path even
    // when its tail does not exist yet, as OUT usually does not.
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(file, ec);
    const fs::path b = fs::weakly_canonical(out, ec);
    const std::string as = a.string(), bs = b.string();
    // A volume is OUT plus a dot and three digits: for "game.pfs" the file "game.pfs.001" is four
    // characters longer, starts with "game.pfs." and ends in digits.
    return as == bs || (as.size() == bs.size() + 4 && as.compare(0, bs.size() + 1, bs + ".") == 0 &&
                        std::all_of(as.end() - 3, as.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

} // namespace

int RunPack(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    PackOptions options;
    bool sjisNames = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option given as the last argument has no value, so it falls through to the
        // unknown-option branch below.
        const bool hasValue = i + 1 < args.size();
        if (a == "-format" && hasValue) {
            const std::string& f = args[++i];
            if (f.size() != 3 || f.compare(0, 2, "pf") != 0 || f[2] < '0' || f[2] > '3')
                return Fail("unknown format \"" + f + "\" (pf0, pf1, pf2 or pf3)");
            // Keeps the digit character, '0' to '3', not its number.
            options.format = f[2];
        } else if (a == "-names" && hasValue) {
            const std::string& n = args[++i];
            if (n != "sjis" && n != "utf-8")
                return Fail("unknown name encoding \"" + n + "\" (sjis or utf-8)");
            sjisNames = n == "sjis";
        } else if (a == "-volume-size" && hasValue) {
            char* end = nullptr;
            const unsigned long long n = std::strtoull(args[++i].c_str(), &end, 10);
            // A non-empty tail rejects "4k" and "10 MB" as well as 0.
            if (!end || *end || n == 0) return Fail("-volume-size wants a positive number of bytes");
            options.volumeSize = n;
        } else if (!a.empty() && a[0] == '-') {
            return Fail("unknown option \"" + a + "\"");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2)
        return Fail(
            "usage: velmora-tool pack DIR OUT.pfs [-format pf0|pf1|pf2|pf3] [-names sjis] [-volume-size N]");
    const fs::path dir = positional[0];
    const std::string out = positional[1];
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return Fail(dir.string() + ": not a folder");

    std::vector<PackSource> sources;
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end;
    if (ec) return Fail(dir.string() + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return Fail(it->path().string() + ": " + ec.message());
        // Directories and other non-regular entries are skipped rather than packed.
        if (!it->is_regular_file(ec) || IsOwnOutput(it->path(), out)) continue;
        // generic_string gives '/' between folders on every platform, so the check and the
        // replacement below see one separator.
        const std::string relative = it->path().lexically_relative(dir).generic_string();
        if (relative.find('\\') != std::string::npos)
            return Fail(it->path().string() +
                        ": the name contains a backslash, which archives use between folders");
        PackSource s;
        s.sourcePath = it->path().string();
        s.size = it->file_size(ec);
        if (ec) return Fail(s.sourcePath + ": " + ec.message());
        std::string name = relative;
        // Entry names use '\' between folders: "bg/sky.png" is stored as "bg\sky.png".
        std::replace(name.begin(), name.end(), '/', '\\');
        // NameToSjis reports failure as true; on success it writes the converted name straight
        // into entryName.
        if (sjisNames && NameToSjis(name, s.entryName))
            return Fail(s.sourcePath + ": the name cannot be written in Shift_JIS");
        if (!sjisNames) s.entryName = name;
        sources.push_back(std::move(s));
    }
    // The names are compared as stored bytes, so with -names sjis the order follows the Shift_JIS
    // encoding. Equal names keep their walk order.
    std::stable_sort(sources.begin(), sources.end(),
                     [](const PackSource& a, const PackSource& b) { return a.entryName < b.entryName; });
    std::string error;
    if (WriteArchives(out, sources, options, error)) return Fail(error);
    return 0;
}

} // namespace tool
} // namespace velmora
