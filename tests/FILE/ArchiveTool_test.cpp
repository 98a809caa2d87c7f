// velmora-tool pack / ls / unpack, checked against the engine's own reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "FILE/CPackFile.h"
#include "FILE/PackTestUtil.h"

using namespace velmora;
using namespace velmora::test;
namespace fs = std::filesystem;

namespace {

// Every regular file below `root`: relative path -> bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
    // Keys use forward slashes through generic_string, so an unpacked tree and the source tree
    // compare equal; empty files map to an empty string.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[e.path().lexically_relative(root).generic_string()] = ReadFileBytes(e.path());
    return out;
}

// Fixture whose game folder covers the packer's edge cases: every byte value, an empty file, a
// large incompressible file in nested folders, and names in Japanese.
class ArchiveToolTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        // Fixed seed, so the noise and every archive built from it are the same on each run.
        std::mt19937 rng(7);
        std::string noise(300000, '\0');
        for (char& c : noise)
            c = static_cast<char>(rng());
        std::string all;
        for (int i = 0; i < 256; ++i)
            all.push_back(static_cast<char>(i));
        m_dir.Write("game/system.ini", "[WINDOWS]\r\nWIDTH=800\r\n");
        m_dir.Write("game/bin/bytes.bin", all);
        m_dir.Write("game/empty.dat", "");
        m_dir.Write("game/deep/er/noise.png", noise);
        m_dir.Write(u8"game/画像/絵.png", "picture");
        m_dir.Write(u8"game/音声/ボイス01.ogg", noise.substr(0, 5000));
        // In Shift_JIS both characters end in the byte 0x5C, the backslash that separates folders.
        m_dir.Write(u8"game/表/ソース.txt", "trail bytes");
    }
};

// Each of the four formats is packed with both name encodings, listed, unpacked and compared byte
// for byte with the source tree, then read back through the engine.
TEST_F(ArchiveToolTest, PackListUnpackRoundTripInEveryFormat) {
    const char* formats[] = {"pf0", "pf1", "pf2", "pf3"};
    const char* nameModes[] = {"utf-8", "sjis"};
    const auto original = Tree(m_dir / "game");
    for (const char* format : formats) {
        for (const char* names : nameModes) {
            const std::string what = std::string(format) + " " + names;
            // Example: format pf1 with sjis names gives "pf1sjis.pfs" and the output folder
            // "out-pf1sjis".
            const std::string archive = m_dir / (std::string(format) + names + ".pfs");
            const std::string out = m_dir / (std::string("out-") + format + names);
            std::string log;
            ASSERT_EQ(Tool("pack " + Quote(m_dir / "game") + " " + Quote(archive) + " -format " + format +
                               " -names " + names,
                           &log),
                      0)
                << what << log;

            ASSERT_EQ(Tool("ls " + Quote(archive) + " -names " + names, &log), 0) << what << log;
            // ls prints each size right-aligned before the stored name, which uses backslashes as
            // separators.
            EXPECT_NE(log.find("      300000  deep\\er\\noise.png\n"), std::string::npos) << what << log;
            EXPECT_NE(log.find(u8"           7  画像\\絵.png\n"), std::string::npos) << what << log;
            EXPECT_NE(log.find("           0  empty.dat\n"), std::string::npos) << what << log;

            ASSERT_EQ(Tool("unpack " + Quote(archive) + " " + Quote(out) + " -names " + names, &log), 0)
                << what << log;
            // Every file, including the empty one and the name with 0x5C trail bytes in Shift_JIS,
            // must come back unchanged.
            EXPECT_EQ(Tree(out), original) << what;

            // The engine sees the names exactly as a script in that encoding writes them.
            CPackFile::ClearCache();
            // Clearing the cache first keeps an archive mounted by the previous loop pass from
            // answering this lookup.
            CPackFile::SetMainArchivePath(archive);
            // In sjis mode the request is the Shift_JIS bytes of 画像/絵.png; in utf-8 mode it is the
            // UTF-8 text.
            const std::string picture =
                std::string(names) == "sjis" ? "\x89\xe6\x91\x9c/\x8a\x47.png" : u8"画像/絵.png";
            EXPECT_EQ(OpenAndRead(picture), "picture") << what;
        }
    }
}

// With a 6000-byte volume size the fixture data does not fit one file, so the archive is split
// into numbered volumes.
TEST_F(ArchiveToolTest, VolumesSplitTheDataAndMergeBack) {
    std::string log;
    const std::string archive = m_dir / "split.pfs";
    ASSERT_EQ(Tool("pack " + Quote(m_dir / "game") + " " + Quote(archive) + " -volume-size 6000", &log), 0)
        << log;
    EXPECT_TRUE(fs::exists(archive + ".000"));
    EXPECT_TRUE(fs::exists(archive + ".001"));
    // A leftover of an earlier, larger run would be merged by the engine; packing again removes it.
    m_dir.Write("split.pfs.009", MakePf2({{"system.ini", "stale"}}));
    ASSERT_EQ(Tool("pack " + Quote(m_dir / "game") + " " + Quote(archive) + " -volume-size 6000", &log), 0)
        << log;
    // The second pack removed the stale .009 volume.
    EXPECT_FALSE(fs::exists(archive + ".009"));
    ASSERT_EQ(Tool("unpack " + Quote(archive) + " " + Quote(m_dir / "out"), &log), 0) << log;
    // Unpacking by the base name gathers all volumes back into the full tree.
    EXPECT_EQ(Tree(m_dir / "out"), Tree(m_dir / "game"));
}

// Six of the seven entries climb out with "..", are rooted, or carry a drive; each is refused
// while ok\inside.txt is still extracted.
TEST_F(GameFolderTest, UnpackRefusesNamesThatLeaveTheTargetFolder) {
    m_dir.Write("evil.pfs", MakePf2({{"..\\escaped.txt", "x"},
                                     {"ok\\inside.txt", "fine"},
                                     {"a\\..\\..\\escaped2.txt", "x"},
                                     {"\\rooted.txt", "x"},
                                     {"/tmp/rooted2.txt", "x"},
                                     {"C:\\drive.txt", "x"},
                                     {"sub/../../escaped3.txt", "x"}}));
    std::string log;
    // The tool exits nonzero when any entry is skipped, even though the safe one was written.
    EXPECT_NE(Tool("unpack " + Quote(m_dir / "evil.pfs") + " " + Quote(m_dir / "out/target"), &log), 0);
    EXPECT_EQ(ReadFileBytes(m_dir / "out/target/ok/inside.txt"), "fine");
    EXPECT_NE(log.find("entry \"..\\escaped.txt\" skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("entry \"C:\\drive.txt\" skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("6 entries not extracted"), std::string::npos) << log;
    // Nothing else exists under out/, so no refused name was written next to the target either.
    EXPECT_EQ(Tree(m_dir / "out"), (std::map<std::string, std::string>{{"target/ok/inside.txt", "fine"}}));
    // Checks the content too, so an unrelated file already at that path does not fail the test.
    EXPECT_FALSE(fs::exists("/tmp/rooted2.txt") && ReadFileBytes("/tmp/rooted2.txt") == "x");

    // A symbolic link planted in the target folder is not followed either.
    fs::create_directories(m_dir / "elsewhere");
    // ok2 inside the target points to a folder outside it; an entry beneath ok2 must not be
    // written through the link.
    fs::create_directory_symlink(m_dir / "elsewhere", m_dir / "out/target/ok2");
    m_dir.Write("link.pfs", MakePf2({{"ok2\\through.txt", "x"}}));
    EXPECT_NE(Tool("unpack " + Quote(m_dir / "link.pfs") + " " + Quote(m_dir / "out/target"), &log), 0);
    EXPECT_FALSE(fs::exists(m_dir / "elsewhere/through.txt"));
}

TEST_F(GameFolderTest, ToolErrorsNameTheFileAndTheReason) {
    // A 200-character folder plus a 100-character name gives a stored path of 301 characters,
    // which pf0 refuses.
    m_dir.Write("long/" + std::string(200, 'a') + "/" + std::string(100, 'b'), "x");
    m_dir.Write("notes.txt", "not an archive");
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"pack " + Quote(m_dir / "absent") + " " + Quote(m_dir / "x.pfs"), "absent: not a folder"},
        {"pack " + Quote(m_dir / "long") + " " + Quote(m_dir / "x.pfs") + " -format pf0",
         "too long for a pf0"},
        {"pack " + Quote(m_dir / "long") + " " + Quote(m_dir / "x.pfs") + " -format zip", "unknown format"},
        {"ls " + Quote(m_dir / "notes.txt"), "notes.txt: not a pack archive"},
        {"ls " + Quote(m_dir / "absent.pfs"), "absent.pfs: no such file"},
        {"unpack " + Quote(m_dir / "notes.txt") + " " + Quote(m_dir / "o"), "notes.txt: not a pack archive"},
    };
    for (const Case& c : cases) {
        std::string log;
        // Each case must fail and name both the file and the reason in its output.
        EXPECT_NE(Tool(c.args, &log), 0) << c.args;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.args << "\n" << log;
    }
}

} // namespace
