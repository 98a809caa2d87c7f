/*
 * Exercises CIni::Parse and its typed getters on several inputs: sections, trimmed keys and
 * values, lines starting with ';', backslash escapes in section names and keys, and a repeated
 * section. It also covers a last line with no newline, boolean reads, multibyte lead and trail
 * bytes under two code page modes, and cut-off or binary input that must only not crash.
 */
#include <gtest/gtest.h>

#include "APP/CIni.h"

using velmora::CIni;

TEST(CIni, ParsesSectionsKeysAndComments) {
    CIni ini;
    // CR LF endings are accepted and blanks around keys and values are trimmed, so "  BOOT  =
    // start.iet  " gives key BOOT and value start.iet; "top=1" comes before any section and is
    // read from the section with the empty name.
    ini.Parse("top=1\r\n; a comment=x\r\n[WINDOWS]\r\n  BOOT  =  start.iet  \r\nWIDTH=\r\nHEIGHT=abc\r\n"
              "[a\\]b]\nk\\=ey=v\\al\n");
    EXPECT_EQ(ini.GetString("", "top"), "1");
    EXPECT_EQ(ini.GetString("WINDOWS", "BOOT"), "start.iet");
    EXPECT_EQ(ini.GetInt("WINDOWS", "WIDTH", 800), 800) << "empty value keeps the default";
    EXPECT_EQ(ini.GetInt("WINDOWS", "HEIGHT", 600), 0) << "non-numeric value reads as atoi";
    EXPECT_EQ(ini.GetString("a]b", "k=ey"), "v\\al") << "escapes work in sections and keys, not values";
    EXPECT_FALSE(ini.HasSection("; a comment"));
    EXPECT_EQ(ini.GetString("WINDOWS", "missing", "def"), "def");
    EXPECT_EQ(ini.GetString("nosection", "BOOT"), "");
}

TEST(CIni, RepeatedSectionKeepsOnlyTheLastOccurrence) {
    CIni ini;
    // The second [WINDOWS] replaces the first as a whole rather than merging, so HEIGHT from the
    // first block is gone and the default is returned.
    ini.Parse("[WINDOWS]\nWIDTH=640\nHEIGHT=480\n[WINDOWS]\nWIDTH=1024\n");
    EXPECT_EQ(ini.GetInt("WINDOWS", "WIDTH"), 1024);
    EXPECT_EQ(ini.GetInt("WINDOWS", "HEIGHT", 7), 7);
}

TEST(CIni, LastKeyWithoutNewlineAndBooleans) {
    CIni ini;
    // The values read through atoi, so "2" and "1" are true, while "0" and "x" (atoi gives 0) are
    // false even with a true default.
    ini.Parse("[S]\nA=2\nB=0\nC=x\nD=1");
    EXPECT_TRUE(ini.GetBool("S", "A"));
    EXPECT_FALSE(ini.GetBool("S", "B", true));
    EXPECT_FALSE(ini.GetBool("S", "C", true));
    EXPECT_TRUE(ini.GetBool("S", "D"));
}

TEST(CIni, MultibyteTrailBytesAreNeverSyntax) {
    // 0x81 0x3D is a Shift_JIS character whose trail byte is '='; 0x81 0x5B ends in '['.
    CIni sjis(0);
    sjis.Parse(std::string("[S]\n\x81=\x81[=value\n"));
    EXPECT_EQ(sjis.GetString("S", std::string("\x81=\x81[")), "value");
    // The same bytes in UTF-8 mode: 0x81 is a continuation byte, so '=' splits the line.
    CIni utf8(2);
    utf8.Parse(std::string("[S]\n\x81=\x81[=value\n"));
    EXPECT_EQ(utf8.GetString("S", "\x81"), std::string("\x81[=value"));
}

TEST(CIni, TruncatedAndBinaryInputDoesNotCrash) {
    CIni ini;
    // Input cut off inside a section name and inside a value, each ending on a lead byte that has
    // no trail byte after it.
    ini.Parse(std::string("[S\x81", 3));
    ini.Parse(std::string("k=\x82", 3));
    std::string garbage;
    // Because 131 is odd, every run of 256 values of i yields each byte value once, so all 256
    // bytes appear in the garbage.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131 + 7) & 0xFF);
    ini.Parse(garbage);
    SUCCEED();
}
