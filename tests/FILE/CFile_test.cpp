/*
 * Tests the plain CFile: what calls on a closed file return, reading and seeking an open one, the
 * lookup that accepts other letter case, either slash and Shift_JIS bytes, the folder creation of
 * CreateFileWithDirectories, and the path parts of CFileName. Open and CreateFileWithDirectories
 * return false on success, so ASSERT_FALSE marks success.
 */
#include <gtest/gtest.h>

#include "APP/CDynamicVariables.h"
#include "FILE/CFile.h"
#include "FILE/CFileName.h"
#include "PLATFORM/Platform.h"
#include "support/TestSupport.h"

using namespace velmora;

TEST(CFile, OpenReadSeekTellAndClose) {
    test::TempDir dir;
    std::string a = dir.Write("a.txt", "0123456789");
    std::string b = dir.Write("b.txt", "xy");
    CFile f;
    // On a closed file Close, Seek and Tell give -1 and Read gives 0 bytes, even with a null
    // buffer.
    EXPECT_EQ(f.Close(), -1);
    EXPECT_EQ(f.Read(nullptr, 4), 0u);
    EXPECT_EQ(f.Seek(0, 0), -1);
    EXPECT_EQ(f.Tell(), -1);
    ASSERT_FALSE(f.Open(a));
    EXPECT_EQ(f.GetSize(), 10);
    char buf[100];
    // Origin 0 counts from the start; from offset 4 a 100-byte read returns only the 6 bytes left.
    EXPECT_EQ(f.Seek(4, 0), 0);
    EXPECT_EQ(f.Read(buf, 100), 6u);
    EXPECT_EQ(f.Tell(), 10);
    // A second open replaces the first stream.
    ASSERT_FALSE(f.Open(b));
    EXPECT_EQ(f.GetName(), b);
    EXPECT_EQ(f.GetSize(), 2);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(f.GetName(), "");
    EXPECT_TRUE(f.Open(dir.Path())) << "a folder is not a file";
    EXPECT_TRUE(f.Open(dir / "missing"));
}

TEST(CFile, GameFolderNameRules) {
    test::TempDir dir;
    dir.Write("Data/BG/Sky.PNG", "sky");
    dir.Write(u8"画像/絵.png", "sjis");
    dir.Write(u8"表/ソ能.txt", "trail bytes");
    // Sets the game charset so requests in Shift_JIS bytes can match the UTF-8 names on disk.
    CDynamicVariables::GetInstance()->SetString("ini.Charset", "Shift_JIS");
    struct Case {
        std::string request;
        std::string content;
    } cases[] = {
        {"Data\\BG\\Sky.PNG", "sky"},
        {"data/bg/sky.png", "sky"},
        {"DATA\\bg\\SKY.png", "sky"},
        {"\x89\xe6\x91\x9c\\\x8a\x47.png", "sjis"}, // 画像\絵.png written in Shift_JIS
        // 表\ソ能.txt: each of the three ends in the byte 0x5C, which is no separator
        {"\x95\x5c\\\x83\x5c\x94\x5c.txt", "trail bytes"},
        {"\x95\x5c/\x83\x5c\x94\x5c.TXT", "trail bytes"},
    };
    for (const Case& c : cases) {
        CFile f;
        ASSERT_FALSE(f.Open(dir.Path() + "/" + c.request)) << c.request;
        std::string got;
        ASSERT_FALSE(f.ReadAll(got));
        EXPECT_EQ(got, c.content) << c.request;
    }
    CFile f;
    // Only letter case and separators are forgiven: Sky.jpg does not match Sky.PNG.
    EXPECT_TRUE(f.Open(dir.Path() + "/Data/BG/Sky.jpg"));
}

TEST(CFile, CreateFileWithDirectoriesTakesBothSlashKinds) {
    test::TempDir dir;
    // Missing parent folders are created, with either slash as separator.
    ASSERT_FALSE(CreateFileWithDirectories(dir.Path() + "/one/two/a.dat"));
    ASSERT_FALSE(CreateFileWithDirectories(dir.Path() + "\\three\\four\\b.dat"));
    EXPECT_TRUE(Platform::IsRegularFile(dir / "one/two/a.dat"));
    EXPECT_TRUE(Platform::IsRegularFile(dir / "three/four/b.dat"));
    std::FILE* out = nullptr;
    // With an out pointer the created file is left open for writing and handed back.
    ASSERT_FALSE(CreateFileWithDirectories(dir / "c.dat", &out));
    ASSERT_NE(out, nullptr);
    std::fputs("hi", out);
    std::fclose(out);
    EXPECT_EQ(test::ReadFileBytes(dir / "c.dat"), "hi");
}

// Only the last extension is dropped, as x.tar.gz shows, and a dot in a folder name such as b.c is
// no extension.
TEST(CFileName, Parts) {
    struct Case {
        const char* path;
        const char* dir;
        const char* dirSep;
        const char* base;
        const char* noExt;
    } cases[] = {
        {"bg\\sky.png", "bg", "bg\\", "sky", "bg\\sky"},
        {"a\\b.c\\d", "a\\b.c", "a\\b.c\\", "d", "a\\b.c\\d"},
        {"file", "", "", "file", "file"},
        {"x.tar.gz", "", "", "x.tar", "x.tar"},
    };
    for (const Case& c : cases) {
        CFileName n(c.path);
        EXPECT_EQ(n.GetDirectory(), c.dir) << c.path;
        EXPECT_EQ(n.GetDirectoryWithSeparator(), c.dirSep) << c.path;
        EXPECT_EQ(n.GetBaseName(), c.base) << c.path;
        EXPECT_EQ(n.GetPathWithoutExtension(), c.noExt) << c.path;
    }
}
