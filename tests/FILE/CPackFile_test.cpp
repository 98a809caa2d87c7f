/*
 * Tests how CVelmoraPackFile resolves a requested name through plain files and pack archives:
 * plain files before archive entries, higher volume numbers before lower ones, archives named
 * after a folder, remembered misses, merged listings, reports of damaged or missing volumes, reads
 * and seeks bounded by the entry, and plain lookups after files appear. Pack builds an archive
 * from a source folder, and ClearCache or ClearArchiveCache forget what earlier lookups mounted or
 * remembered.
 */
#include <gtest/gtest.h>

#include "FILE/CPackFile.h"
#include "FILE/FileOperations.h"
#include "FILE/PackTestUtil.h"

using namespace velmora;
using velmora::test::GameFolderTest;
using velmora::test::Quote;
using velmora::test::Tool;

namespace {

// Builds root.pfs with volumes 001 (pf0) and 003 (pf3) but no 000 or 002, a voice.pfs, an
// se/ch1.pfs inside a plain folder, and a plain bg/sky.png that shadows the archive copy.
class PackLookupTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        m_dir.Write("src/main/bg/sky.png", "archive-sky");
        m_dir.Write("src/main/bg/sea.png", "archive-sea");
        m_dir.Write("src/main/system.ini", "archive-ini");
        m_dir.Write("src/v1/bg/sea.png", "v1-sea");
        m_dir.Write("src/v1/new.txt", "v1-new");
        m_dir.Write("src/v3/bg/sea.png", "v3-sea");
        m_dir.Write("src/voice/ch1/line01.ogg", "voice-line01");
        m_dir.Write("src/se/line01.ogg", "se-line01");
        Pack("src/main", "root.pfs");
        Pack("src/v1", "root.pfs.001", "-format pf0");
        Pack("src/v3", "root.pfs.003", "-format pf3");
        Pack("src/voice", "voice.pfs", "-format pf1");
        // MakeDirectory also returns false on success; the se folder must exist before se/ch1.pfs
        // is written into it.
        ASSERT_TRUE(Platform::MakeDirectory(m_dir / "se") == false);
        Pack("src/se", "se/ch1.pfs");
        m_dir.Write("bg/sky.png", "plain-sky");
    }
};

TEST_F(PackLookupTest, FindsNamesInTheSpecifiedOrder) {
    struct Case {
        const char* request;
        const char* expected;
    } cases[] = {
        {"bg\\sky.png", "plain-sky"}, // a plain file overrides the archive entry
        {"bg/sky.png", "plain-sky"},
        {"bg/sea.png", "v3-sea"}, // forward slash; volume 003 overrides 001 and the main archive
        {"new.txt", "v1-new"},    // volume 001 counts although 000 is missing
        {"system.ini", "archive-ini"},
        {"SYSTEM.INI", "<missing>"}, // letter case matters inside archives
        {"BG\\sea.png", "<missing>"},
        {"voice/ch1/line01.ogg", "voice-line01"}, // voice.pfs holding "ch1\line01.ogg"
        {"se\\ch1\\line01.ogg", "se-line01"},     // se\ch1.pfs holding "line01.ogg"
        {"voice\\ch1\\missing.ogg", "<missing>"},
        {"voice\\ch1\\missing.ogg", "<missing>"}, // the second miss comes from the missing-name set
        {"nothing.txt", "<missing>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenAndRead(c.request), c.expected) << c.request;

    // A file from an archive reports the volume that holds it as both its archive path and its
    // name; a plain file has an empty archive path and its own size, 9 bytes for "plain-sky".
    CVelmoraPackFile f;
    ASSERT_FALSE(f.Open("bg/sea.png"));
    EXPECT_EQ(f.GetArchivePath(), "root.pfs.003");
    EXPECT_EQ(f.GetName(), "root.pfs.003");
    ASSERT_FALSE(f.Open("bg/sky.png"));
    EXPECT_EQ(f.GetArchivePath(), "");
    EXPECT_EQ(f.GetSize(), 9);
}

// A miss stays remembered even after an archive holding the name appears; only ClearArchiveCache
// forgets it, unmounting root.pfs as well.
TEST_F(PackLookupTest, MissingNamesAreRememberedUntilTheCacheIsCleared) {
    EXPECT_EQ(OpenAndRead("late\\x.txt"), "<missing>");
    m_dir.Write("src/late/x.txt", "late-x");
    Pack("src/late", "late.pfs");
    EXPECT_EQ(OpenAndRead("late\\x.txt"), "<missing>");
    ClearArchiveCache();
    EXPECT_EQ(CPackFile::FindMounted("root.pfs"), nullptr);
    EXPECT_EQ(OpenAndRead("late\\x.txt"), "late-x");
}

// The main archive and its volumes come back as one list in name order, with bg\sea.png once
// though three volumes hold it; a missing archive makes ListEntries return true.
TEST_F(PackLookupTest, ListEntriesMergesVolumes) {
    CPackFile pack;
    std::vector<std::string> names;
    ASSERT_FALSE(pack.ListEntries("root.pfs", names));
    EXPECT_EQ(names, (std::vector<std::string>{"bg\\sea.png", "bg\\sky.png", "new.txt", "system.ini"}));
    EXPECT_TRUE(pack.ListEntries("absent.pfs", names));
}

// A volume whose index cannot be read, or a number missing below a volume that exists, takes its
// entries with it; the mount names each such volume once, and the archive tool fails on it.
TEST_F(GameFolderTest, DamagedAndMissingVolumesAreNamed) {
    m_dir.Write("src/main/a.txt", "main-a");
    m_dir.Write("src/v1/b.txt", "v1-b");
    m_dir.Write("src/v2/c.txt", std::string(64, 'c'));
    // The second name needs a character-set conversion, so its volumes are probed one by one
    // instead of being found in a folder listing.
    for (const std::string archive : {"root.pfs", "データ.pfs"}) {
        SCOPED_TRACE(archive);
        Pack("src/main", archive);
        Pack("src/v1", archive + ".001");
        Pack("src/v2", archive + ".002");
        const std::string cut = test::ReadFileBytes(m_dir / (archive + ".002"));
        // Cutting the last 10 bytes makes the .002 volume's index unreadable.
        m_dir.Write(archive + ".002", cut.substr(0, cut.size() - 10)); // its entry now runs past the end

        CPackFile::ClearCache();
        CPackFile pack;
        std::vector<std::string> names;
        ASSERT_FALSE(pack.ListEntries(archive, names));
        EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
        // Problems come in volume order: .000 missing below volumes that exist, then .002 damaged.
        std::vector<CPackFile::VolumeProblem> problems = CPackFile::TakeVolumeProblems();
        ASSERT_EQ(problems.size(), 2u);
        EXPECT_EQ(problems[0].volume, archive + ".000");
        EXPECT_TRUE(problems[0].missing);
        EXPECT_EQ(problems[1].volume, archive + ".002");
        EXPECT_FALSE(problems[1].missing);
        EXPECT_TRUE(CPackFile::TakeVolumeProblems().empty()) << "each problem is handed over once";

        std::string log;
        // ls still lists the surviving entries but exits with 1.
        EXPECT_EQ(Tool("ls " + Quote(m_dir / archive), &log), 1);
        EXPECT_NE(log.find("b.txt"), std::string::npos) << log;
        EXPECT_NE(log.find(archive + ".000: volume missing"), std::string::npos) << log;
        EXPECT_NE(log.find(archive + ".002: volume damaged or truncated"), std::string::npos) << log;
        // unpack writes what it can, b.txt from .001, and still exits with 1.
        EXPECT_EQ(Tool("unpack " + Quote(m_dir / archive) + " " + Quote(m_dir / "out"), &log), 1);
        EXPECT_EQ(test::ReadFileBytes(m_dir / "out/b.txt"), "v1-b");
        EXPECT_NE(log.find(archive + ".002: volume damaged or truncated"), std::string::npos) << log;
    }
}

// Entry b.bin sits between other entries, so reads and seeks must stop at its own bounds rather
// than run into its neighbours.
TEST_F(GameFolderTest, ReadsAndSeeksStayInsideTheEntry) {
    m_dir.Write("src/a.bin", "AAAAAAAAAA");
    m_dir.Write("src/b.bin", "0123456789");
    m_dir.Write("src/c.bin", "CCCCCCCCCC");
    m_dir.Write("src/empty.bin", "");
    Pack("src", "root.pfs");

    CVelmoraPackFile f;
    ASSERT_FALSE(f.Open("b.bin"));
    char buf[100];
    EXPECT_EQ(f.GetSize(), 10);
    EXPECT_EQ(f.Read(buf, 100), 10u);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(f.Tell(), 10);
    EXPECT_EQ(f.Read(buf, 100), 0u);

    struct Step {
        int64_t offset;
        int origin;
        int result;
        int64_t tellAfter;
    } steps[] = {
        {0, 0, 0, 0},   {5, 1, 0, 5},   {6, 1, -1, 5}, // origin 1 past the end does not move
        {-6, 1, -1, 5}, {-3, 2, 0, 7},  {1, 2, -1, 7}, {-1, 0, -1, 7},
        {11, 0, -1, 7}, {10, 0, 0, 10}, {2, 0, 0, 2},
    };
    // Origin 1 counts from the current position and 2 from the entry's end; any target outside
    // 0..size fails with -1 and keeps the position. From 5, -3 from the end lands on 7, and 10
    // from the start, the exact end, is allowed.
    for (const Step& s : steps) {
        EXPECT_EQ(f.Seek(s.offset, s.origin), s.result) << s.offset << "/" << s.origin;
        EXPECT_EQ(f.Tell(), s.tellAfter) << s.offset << "/" << s.origin;
    }
    EXPECT_EQ(f.Read(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "234");

    // Clone(false) gives another CVelmoraPackFile that is not open.
    std::unique_ptr<CFile> copy = f.Clone(false);
    EXPECT_NE(dynamic_cast<CVelmoraPackFile*>(copy.get()), nullptr);
    EXPECT_FALSE(copy->IsOpen());

    // A second Close fails, and a closed file reports size 0 and reads nothing.
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(f.Close(), -1);
    EXPECT_EQ(f.Tell(), -1);
    EXPECT_EQ(f.Read(buf, 10), 0u);
    EXPECT_EQ(f.GetSize(), 0);

    ASSERT_FALSE(f.Open("empty.bin"));
    EXPECT_EQ(f.Read(buf, 100), 0u);
    EXPECT_EQ(f.Tell(), 0);
}

} // namespace

namespace {

// Misses are answered from a cached folder listing; it must never hide a file that exists now.
TEST_F(GameFolderTest, PlainLookupSeesNewFilesAndFolderChanges) {
    // Both misses happen before the files exist, so any listing taken now must not hide them once
    // written.
    EXPECT_EQ(OpenAndRead("later.txt"), "<missing>");
    EXPECT_EQ(OpenAndRead("Sub/later.txt"), "<missing>");
    m_dir.Write("later.txt", "now here");
    m_dir.Write("sub/Later.TXT", "case differs");
    EXPECT_EQ(OpenAndRead("later.txt"), "now here");
    // Finds sub/Later.TXT although both the folder and the file name differ in case.
    EXPECT_EQ(OpenAndRead("Sub\\later.txt"), "case differs");

    test::TempDir other;
    other.Write("only-there.txt", "other folder");
    // After a change of working folder, lookups must use the new folder and no longer see the old
    // one's files.
    ASSERT_FALSE(Platform::SetCurrentDirectory(other.Path()));
    EXPECT_EQ(OpenAndRead("only-there.txt"), "other folder");
    EXPECT_EQ(OpenAndRead("later.txt"), "<missing>");
    ASSERT_FALSE(Platform::SetCurrentDirectory(m_dir.Path()));
}

} // namespace
