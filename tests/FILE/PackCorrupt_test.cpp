// Broken and unusual archive files: mounting must fail or stop cleanly, and nothing that survives
// in the index may point outside the file.
#include <gtest/gtest.h>

#include "FILE/CPackFile.h"
#include "FILE/PackTestUtil.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Overwrites with.size() bytes at `at` in a copy, keeping the length as long as the patch ends
// inside the string.
std::string Replace(std::string s, size_t at, const std::string& with) {
    return s.replace(at, with.size(), with);
}

TEST_F(GameFolderTest, CorruptArchivesFailToMountAndStayInsideTheFile) {
    // pf0 layout: magic at 0 and entry count at 3, then 268-byte entries from 7. Each entry is a
    // 260-byte zero-padded name, an offset at +260 and a size at +264. The data of these two
    // entries starts at 7 + 2 × 268 = 543.
    const std::string pf0 = MakePf0({{"a.txt", "alpha"}, {"b.txt", "bravo"}});
    const std::string pf2 = MakePf2({{"a.txt", "alpha"}, {"b.txt", "bravo"}});
    // pf2 layout: magic 0, index length 3, id count 7, entry count 11, first name length 15,
    // first name 19, first offset 24, first size 28, second name length 32.
    std::string pf1Index = LE32(0) + LE32(1) + Str("a.txt");
    std::string header = LE32(0) + Str("x") + LE32(40) + LE32(1);
    std::string pf1 = "pf1" + LE32(static_cast<uint32_t>(pf1Index.size() + 4 + header.size())) + pf1Index +
                      LE32(0x7ffffff0) + header + "datadata";

    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> survivors; // entries still readable after the failed mount
    } cases[] = {
        {"pf0 cut inside the second entry", pf0.substr(0, 7 + 268 + 100), {}},
        {"pf0 count larger than the file", Replace(pf0, 3, LE32(0x7fffffff)), {"a.txt", "b.txt"}},
        {"pf0 name without terminator", Replace(pf0, 7, std::string(260, 'n')), {}},
        {"pf0 offset outside the file", Replace(pf0, 7 + 268 + 260, LE32(0x10000)), {"a.txt"}},
        {"pf0 size outside the file", Replace(pf0, 7 + 260 + 4, LE32(0xffffffff)), {}},
        {"pf2 index length beyond the file", Replace(pf2, 3, LE32(0xfffffff0)), {}},
        {"pf2 entry count larger than the index", Replace(pf2, 11, LE32(0x7fffffff)), {}},
        {"pf2 id table larger than the index", Replace(pf2, 7, LE32(0x10000000)), {}},
        {"pf2 negative name length", Replace(pf2, 32, LE32(0xfffffffb)), {"a.txt"}},
        {"pf2 name length beyond the index", Replace(pf2, 15, LE32(0x7fffffff)), {}},
        {"pf2 negative offset", Replace(pf2, 24, LE32(0x80000000)), {}},
        {"pf2 size past the end", Replace(pf2, 28, LE32(0x7ffffff0)), {}},
        {"pf2 cut inside the index", pf2.substr(0, 30), {}},
        {"pf1 nested block longer than the index", pf1, {}},
        {"unknown magic", "PK\x03\x04 not an archive", {}},
        {"empty file", "", {}},
        {"MZ pointing past the end", "MZ" + std::string(26, '\0') + LE32(0x100000) + "rest", {}},
        {"ELF with nothing appended",
         "\x7f"
         "ELF" +
             std::string(60, '\x01'),
         {}},
    };
    // Each case gets its own file name because a failed archive stays mounted under its name, and
    // a repeated name would be found in the index.
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "bad" + std::to_string(n++) + ".pfs";
        m_dir.Write(name, c.bytes);
        CPackFile pack;
        // True here marks the failed first mount; the second call returns false because the name
        // is already mounted.
        EXPECT_TRUE(pack.Mount(name)) << c.what;
        const CPackFile::EntryMap* entries = CPackFile::FindMounted(name);
        ASSERT_NE(entries, nullptr) << c.what << ": a failed archive stays mounted";
        EXPECT_FALSE(pack.Mount(name)) << c.what << ": the second mount finds it in the index";
        std::vector<std::string> names;
        for (const auto& kv : *entries) {
            names.push_back(kv.first);
            // Every entry kept must lie within the bytes written. For example, the cut pf0 of 375
            // bytes can keep nothing, because its data starts at 543.
            EXPECT_GE(kv.second.offset, 0) << c.what;
            EXPECT_LE(kv.second.offset + kv.second.size, static_cast<int64_t>(c.bytes.size())) << c.what;
        }
        // Sorted because the map's iteration order is not relied on; c.survivors are listed in
        // sorted order.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.survivors) << c.what;
    }
}

TEST_F(GameFolderTest, PartlyReadMainArchiveServesItsEntriesFromTheFirstOpen) {
    // Cut to 375 bytes: the first entry's index survives but its data at 543 does not, so even
    // ok.txt is missing.
    m_dir.Write("root.pfs", MakePf0({{"ok.txt", "fine"}, {"lost.txt", "gone"}}).substr(0, 7 + 268 + 50));
    EXPECT_EQ(OpenAndRead("ok.txt"), "<missing>") << "the data of ok.txt was cut off";
    // Drops the first file's index so that the rewritten root.pfs is read afresh.
    CPackFile::ClearCache();
    std::string pf0 = MakePf0({{"ok.txt", "fine"}, {"lost.txt", "gone"}});
    // Only the second entry's offset points past the file, so ok.txt is served and lost.txt is
    // not.
    m_dir.Write("root.pfs", Replace(pf0, 7 + 268 + 260, LE32(0x10000)));
    EXPECT_EQ(OpenAndRead("ok.txt"), "fine");
    EXPECT_EQ(OpenAndRead("lost.txt"), "<missing>");
}

TEST_F(GameFolderTest, VolumeThatIsNotAnArchiveIsSkipped) {
    m_dir.Write("root.pfs", MakePf2({{"a.txt", "main-a"}, {"b.txt", "main-b"}}));
    m_dir.Write("root.pfs.000", "this is a text file");
    // Twelve bytes stop inside the pf2 index, and .000 is plain text. Neither volume supplies an
    // entry, so b.txt keeps the main archive's content while .002 replaces a.txt.
    m_dir.Write("root.pfs.001", MakePf2({{"b.txt", "vol-b"}}).substr(0, 12));
    m_dir.Write("root.pfs.002", MakePf0({{"a.txt", "vol-a"}}));
    EXPECT_EQ(OpenAndRead("a.txt"), "vol-a");
    EXPECT_EQ(OpenAndRead("b.txt"), "main-b");
}

TEST_F(GameFolderTest, ArchivesAppendedToExecutablesMount) {
    // A DOS header whose field at 28 is zero, as in real Windows executables.
    const std::string stub = "MZ" + std::string(26, '\x90') + std::string(4, '\0') + std::string(170, '\x90');
    const std::string elf = "\x7f"
                            "ELF" +
                            std::string(301, '\x02');
    // Writes the archive's start into the four bytes at offset 28 of the DOS header.
    auto withBaseAt28 = [](std::string exe, uint32_t base) { return exe.replace(28, 4, LE32(base)); };
    const uint32_t mzBase = static_cast<uint32_t>(stub.size());
    const uint32_t elfBase = static_cast<uint32_t>(elf.size());
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"MZ, pf0, base at 28", withBaseAt28(stub, mzBase) + MakePf0({{"bg\\a.png", "appended-a"}})},
        {"MZ, pf0, base in the last four bytes",
         stub + MakePf0({{"bg\\a.png", "appended-a"}}) + LE32(mzBase)},
        {"MZ, pf2 with absolute offsets",
         stub + MakePf2({{"bg\\a.png", "appended-a"}}, mzBase) + LE32(mzBase)},
        {"ELF, pf0", elf + MakePf0({{"bg\\a.png", "appended-a"}}) + LE32(elfBase)},
        {"ELF, pf2", elf + MakePf2({{"bg\\a.png", "appended-a"}}, elfBase) + LE32(elfBase)},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case starts from an empty cache and a new file name, so no earlier executable's
        // index can answer.
        CPackFile::ClearCache();
        const std::string exe = "game" + std::to_string(n++);
        m_dir.Write(exe, c.bytes);
        CPackFile::SetMainArchivePath(exe);
        EXPECT_TRUE(CPackFile::HoldsArchive(exe)) << c.what;
        // The entry is stored as bg\a.png and looked up with a forward slash.
        EXPECT_EQ(OpenAndRead("bg/a.png"), "appended-a") << c.what;
    }
    // The stub alone, with zero at offset 28 and nothing appended, holds no archive.
    m_dir.Write("plain.exe", stub);
    EXPECT_FALSE(CPackFile::HoldsArchive("plain.exe"));
}

} // namespace
