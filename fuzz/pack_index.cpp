// Pack archives with their volumes: locating the archive (bare or after an executable), reading
// the index, merging volumes and reading every entry back. Input: number of volumes (0-2), each
// volume (2-byte length), then the main archive.
#include <cstdio>
#include <vector>

#include "FILE/CPackFile.h"
#include "FILE/PackIndexReader.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

VELMORA_FUZZ_TARGET(pack_index) {
    using namespace velmora;
    fuzz::CInputSplitter in(data, size);
    const int volumeCount = in.Byte() % 3;
    std::vector<std::string> volumes;
    for (int i = 0; i < volumeCount; ++i)
        volumes.push_back(in.Part(2));
    const std::string main = in.Rest();

    // The index reader alone, on the bytes in memory.
    {
        fuzz::CMemoryFile file(main.data(), main.size());
        PackLocation where;
        CPackFile::EntryMap entries;
        if (!LocatePackArchive(file, where)) (void)ReadPackIndex(file, "fuzz.pfs", entries);
    }

    // Mounted with its volumes the way the engine finds them.
    const std::string archive = fuzz::ScratchFolder() + "/root.pfs";
    std::vector<std::string> written{archive};
    if (fuzz::WriteFile(archive, main)) return 0;
    for (size_t i = 0; i < volumes.size(); ++i) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%03zu", i);
        written.push_back(archive + suffix);
        if (fuzz::WriteFile(written.back(), volumes[i])) break;
    }
    CPackFile::ClearCache();
    CPackFile pack;
    std::vector<std::string> names;
    if (!pack.ListEntries(archive, names)) {
        std::string bytes;
        for (size_t i = 0; i < names.size() && i < 32; ++i)
            if (!pack.OpenEntry(archive, names[i])) (void)pack.ReadAll(bytes);
    }
    pack.Close();
    CPackFile::ClearCache();
    for (const std::string& path : written)
        std::remove(path.c_str());
    return 0;
}
