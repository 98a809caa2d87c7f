#include <gtest/gtest.h>

#include <filesystem>

#include "FILE/FileOperations.h"
#include "FILE/PackTestUtil.h"

using namespace velmora;
using namespace velmora::test;

namespace {

TEST_F(GameFolderTest, FileCommandsCopyDeleteAndClearTheCache) {
    std::string big(1048576 * 2 + 123, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 1000);
    m_dir.Write("src/movie/big.bin", big);
    m_dir.Write("src/empty.bin", "");
    m_dir.Write("src/small.txt", "small");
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
        EXPECT_TRUE(got == c.content) << c.source << ": " << got.size() << " bytes";
    }

    EXPECT_FALSE(DeleteGameFile("copies\\plain.txt"));
    EXPECT_FALSE(std::filesystem::exists("copies/plain.txt"));
    EXPECT_TRUE(DeleteGameFile("copies\\plain.txt"));

    ASSERT_NE(CPackFile::FindMounted("root.pfs"), nullptr);
    ClearArchiveCache();
    EXPECT_EQ(CPackFile::FindMounted("root.pfs"), nullptr);
}

} // namespace
