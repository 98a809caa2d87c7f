/*
 * Drives the game's file commands against a packed root.pfs and loose files in the fixture's
 * folder. CopyGameFile reads a source from the archive or the folder and writes the destination,
 * DeleteGameFile removes a file, and ClearArchiveCache drops mounted archives. The second test
 * switches ini.Charset to Shift_JIS, which changes how backslash bytes in names are split, and
 * restores it at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "APP/CDynamicVariables.h"
#include "FILE/CFile.h"
#include "FILE/FileOperations.h"
#include "PLATFORM/Platform.h"
#include "FILE/PackTestUtil.h"

using namespace velmora;
using namespace velmora::test;

namespace {

TEST_F(GameFolderTest, FileCommandsCopyDeleteAndClearTheCache) {
    // The i / 1000 term keeps the bytes from repeating every 256 positions, as i * 7 alone would,
    // so a misplaced block would not compare equal.
    std::string big(1048576 * 2 + 123, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 1000);
    m_dir.Write("src/movie/big.bin", big);
    m_dir.Write("src/empty.bin", "");
    m_dir.Write("src/small.txt", "small");
    // The packed files are reachable only through root.pfs, which SetUp made the main archive;
    // plain.txt and blocker stay loose in the folder.
    Pack("src", "root.pfs");
    m_dir.Write("plain.txt", "plain bytes");
    m_dir.Write("blocker", "a file where a folder would have to be");

    struct Case {
        const char* source;
        const char* destination;
        ECopyResult result;
        std::string content; // of the destination after the copy
    } cases[] = {
        {"movie\\big.bin", "copies\\movie\\big.bin", ECopyResult::Copied, big},
        {"empty.bin", "copies/empty.bin", ECopyResult::Copied, ""},
        {"plain.txt", "copies/plain.txt", ECopyResult::Copied, "plain bytes"},
        {"absent.txt", "copies/absent.txt", ECopyResult::SourceNotFound, "<none>"},
        {"small.txt", "blocker/small.txt", ECopyResult::CannotCreateDestination, "<none>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CopyGameFile(c.source, c.destination), c.result) << c.source;
        std::string path = c.destination;
        std::replace(path.begin(), path.end(), '\\', '/');
        const std::string got = std::filesystem::exists(path) ? ReadFileBytes(path) : "<none>";
        // Compared with == rather than EXPECT_EQ so that a mismatch on the 2 MiB copy reports only
        // its size instead of printing both strings.
        EXPECT_TRUE(got == c.content) << c.source << ": " << got.size() << " bytes";
    }

    // False means the file was deleted; the second call returns true because the file is already
    // gone.
    EXPECT_FALSE(DeleteGameFile("copies\\plain.txt"));
    EXPECT_FALSE(std::filesystem::exists("copies/plain.txt"));
    EXPECT_TRUE(DeleteGameFile("copies\\plain.txt"));

    // The archive copies above left root.pfs mounted, so clearing the cache shows as its
    // disappearance from the index.
    ASSERT_NE(CPackFile::FindMounted("root.pfs"), nullptr);
    ClearArchiveCache();
    EXPECT_EQ(CPackFile::FindMounted("root.pfs"), nullptr);
}

// Shift_JIS names whose second byte is 0x5C (表 95 5C, ソ 83 5C): copied to, created and deleted
// under their UTF-8 names here, the 0x5C kept inside its character.
TEST_F(GameFolderTest, FileCommandsTakeShiftJisNamesEndingInABackslashByte) {
    CDynamicVariables* vars = CDynamicVariables::GetInstance();
    const std::string previous = vars->Has("ini.Charset") ? vars->GetString("ini.Charset") : std::string();
    vars->SetString("ini.Charset", "Shift_JIS");
    m_dir.Write(u8"表.txt", "hyo");
    const std::string hyo = "\x95\x5c", so = "\x83\x5c";

    EXPECT_EQ(CopyGameFile(hyo + ".txt", so + "\\" + hyo + ".dat"), ECopyResult::Copied);
    EXPECT_EQ(ReadFileBytes(m_dir / u8"ソ/表.dat"), "hyo");
    std::FILE* out = nullptr;
    // CreateGameFile returns false on success and hands back an open FILE that the test must
    // close.
    ASSERT_FALSE(CreateGameFile(so + "\\" + so + ".sav", &out));
    std::fclose(out);
    EXPECT_TRUE(Platform::IsRegularFile(m_dir / u8"ソ/ソ.sav"));

    EXPECT_FALSE(DeleteGameFile(so + "\\" + hyo + ".dat"));
    EXPECT_FALSE(Platform::IsRegularFile(m_dir / u8"ソ/表.dat"));
    EXPECT_TRUE(DeleteGameFile(so + "\\" + hyo + ".dat")) << "nothing left to delete";
    vars->SetString("ini.Charset", previous);
}

} // namespace
