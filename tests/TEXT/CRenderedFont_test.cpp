// The ".rft" reader: code tables, the record window, the metadata record, and files that lie.
#include <gtest/gtest.h>

#include "FILE/CMemoryFile.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CPng.h"
#include "SCRIPT/CharsetKind.h"
#include "TEXT/CRenderedFont.h"
#include "TEXT/CRenderedFontFile.h"
#include "TextFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Each index entry is 8 bytes, and the entries start right after the 4-byte magic. These cases pin
// where a code's entry lands for each magic. Single-byte codes from 0x21 fill 94 entries, then 63
// more start at 0xA1, and the double-byte ranges follow back to back. rft3 puts an entry for code
// 0 first, which shifts every later entry by 8. With utf8 set, rft3 runs one range up from 0x80
// that skips the surrogates, so 0x3042 lands at 4 + 8 × (95 + 12226) = 98572.
TEST(RftIndex, EveryTableFindsItsRangesAndNothingElse) {
    struct Case {
        const char* magic;
        bool utf8;
        uint16_t code;
        int64_t offset; // -1: no entry
    };
    // The first double-byte entry: 4 + 8 × (94 + 63) = 1260.
    const int64_t afterSingle = 4 + 8 * (94 + 63);
    const Case cases[] = {
        {"rft0", false, 0x21, 4},
        {"rft0", false, 0xA1, 4 + 8 * 94},
        {"rft0", false, 0x8140, -1}, // rft0 starts at 0x8141
        {"rft0", false, 0x8141, afterSingle},
        {"rft1", false, 0x8140, afterSingle},
        {"rft2", false, 0x8141, afterSingle + 8},
        {"rft1", false, 0xE040, afterSingle + 8 * 7869},
        {"rft1", false, 0xF9FC, afterSingle + 8 * (7869 + 2661 + 2492)},
        {"rft1", false, 0x7F, -1},
        {"rft1", false, 0xFA40, -1},
        {"rft1", false, 0, -1},
        {"rft3", false, 0, 4},
        {"rft3", false, 0x21, 12},
        {"rft3", false, 0x8140, afterSingle + 8},
        {"rft3", true, 0x21, 12},
        {"rft3", true, 0x3042, 4 + 8 * (1 + 94 + (0x3042 - 0x80))},
        {"rft3", true, 0xD800, -1}, // surrogates have no entry
        {"rft3", true, 0xE000, 4 + 8 * (1 + 94 + 55168)},
        {"rft3", true, 0xFFFF, 4 + 8 * (1 + 94 + 55168 + 8191)},
        {"rftX", false, 0x21, -1},
    };
    for (const Case& c : cases) {
        uint32_t at = 0;
        const bool found = CRenderedFontFile::IndexOffset(c.magic, c.utf8, c.code, at);
        EXPECT_EQ(found, c.offset >= 0) << c.magic << " " << std::hex << c.code;
        // A code expected to have no entry has no offset to compare, so for it only agreement on
        // "found" is checked.
        if (found && c.offset >= 0) {
            EXPECT_EQ(at, c.offset) << c.magic << " " << std::hex << c.code;
        }
    }
}

// OpenGlyph returns false on success, and Open on the bare file returns true, which means failure.
// The window is the 5 bytes of record 0x41.
TEST(RftFile, ARecordReadsAsAWholeFileThatCannotBeLeft) {
    CMemoryFileFactory files;
    files.Set("f.rft", MakeRft("rft1", {{0x41, "HELLO"}, {0x42, "xyz"}}));
    CRenderedFontFile file(files);
    EXPECT_TRUE(file.Open("f.rft")) << "only records open";
    ASSERT_FALSE(file.OpenGlyph("f", 0x41)) << "the name is tried with .rft appended";
    EXPECT_EQ(file.GetVersion(), 1);
    EXPECT_FALSE(file.IsColor32());
    EXPECT_EQ(file.GetSize(), 5);
    EXPECT_EQ(file.Tell(), 0);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer, 5), "HELLO");
    EXPECT_EQ(file.Read(buffer, 1), 0u) << "the next record is not reachable";
    // Seek takes 0, 1 or 2 for start, current and end. So -2 from the end of 5 lands on 3, and a
    // relative 5 from 3 would reach 8, outside the window.
    EXPECT_EQ(file.Seek(-2, 2), 0);
    EXPECT_EQ(file.Tell(), 3);
    EXPECT_NE(file.Seek(5, 1), 0) << "a relative seek out of the window fails";
    EXPECT_EQ(file.Tell(), 3);
    EXPECT_EQ(file.Seek(1, 0), 0);
    EXPECT_EQ(file.Read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "EL");
    // Closing drops the window, so the size reads 0 afterwards.
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.GetSize(), 0);
}

// Each case breaks one thing, and OpenGlyph must report failure (true) for it.
TEST(RftFile, BrokenFilesFailTheGlyphWithoutReadingOutside) {
    const std::string good = MakeRft("rft1", {{0x41, BoxGlyph(6, 12)}});
    uint32_t entryA = 0;
    ASSERT_TRUE(CRenderedFontFile::IndexOffset("rft1", false, 0x41, entryA));
    // Overwrites the 8-byte entry of 0x41 with a little-endian offset followed by a length.
    auto withEntry = [&](uint32_t offset, uint32_t length) {
        std::string s = good;
        s.replace(entryA, 8, Le32(offset) + Le32(length));
        return s;
    };
    // "record past the end" starts 4 bytes before the end and asks for 16. In "length wraps the
    // offset", 16 + 0xFFFFFFF8 comes back to 8 in 32 bits, which looks like a place inside the
    // file.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"unknown magic", "rftZ" + good.substr(4)},
        {"only a magic", "rft1"},
        {"shorter than a magic", "rf"},
        {"index cut before the entry", good.substr(0, entryA + 4)},
        {"record past the end", withEntry(static_cast<uint32_t>(good.size()) - 4, 16)},
        {"offset past the end", withEntry(0x7FFFFFF0u, 1)},
        {"length wraps the offset", withEntry(16, 0xFFFFFFF8u)},
    };
    for (const auto& c : cases) {
        CMemoryFileFactory files;
        files.Set("f.rft", c.bytes);
        CRenderedFontFile file(files);
        EXPECT_TRUE(file.OpenGlyph("f.rft", 0x41)) << c.what;
    }
}

class RenderedFontTest : public ::testing::Test {
protected:
    // Glyph records are PNG images, so the loader must be registered before any glyph decodes.
    // ForgetCharsets resets the charset taken from earlier metadata, and the second half of the
    // next test relies on that.
    void SetUp() override {
        loaders.AddLoader(std::make_shared<CPng>());
        CRenderedFontFile::ForgetCharsets();
    }
    CMemoryFileFactory files;
    CGraphicLoaders loaders{files};
};

// The file name is the face, an underscore and the size, so "u" at 16 opens u_16.rft. Open and
// GetGlyph both return false on success.
TEST_F(RenderedFontTest, Rft3MetadataGivesLinesColourAndTheUnicodeTable) {
    const std::string meta =
        "[FONT]\r\nCHARSET=UTF-8\r\nSTRIKEOUT_SIZE=2\r\nSTRIKEOUT_POSITION=7\r\nUNDERSCORE_SIZE=1\r\n"
        "UNDERSCORE_POSITION=13\r\nCOLOR_32=1\r\n";
    files.Set("u_16.rft", MakeRft("rft3", {{0x3042, GlyphPng(16, 16, true, [](int, int) { return 0x80FF0000u; })}},
                                  true, meta));
    CRenderedFont font(files, loaders);
    font.SetEncoding(CHARSET_UTF8);
    ASSERT_FALSE(font.Open("u", 128, 16, false, false));
    EXPECT_EQ(font.GetFileName(), "u_16.rft");
    EXPECT_EQ(font.GetStrikeoutSize(), 2);
    EXPECT_EQ(font.GetStrikeoutPosition(), 7);
    EXPECT_EQ(font.GetUnderlineSize(), 1);
    EXPECT_EQ(font.GetUnderlinePosition(), 13);
    EXPECT_TRUE(font.IsColor32());
    CFont::CGlyph g;
    ASSERT_FALSE(font.GetGlyph(0x3042, g));
    EXPECT_EQ(g.bytesPerPixel, 4);
    EXPECT_EQ(g.advance, 16);
    // 16 pixels × 4 bytes = 64.
    EXPECT_EQ(g.pitch, 64);
    // The pixel 0x80FF0000 is stored low byte first, so byte 3 holds its top byte 0x80 and byte 2
    // holds the 0xFF.
    EXPECT_EQ(g.bitmap[3], 0x80);
    EXPECT_EQ(g.bitmap[2], 0xFF);

    // Without CHARSET the same code is read through the Shift_JIS table, where it has no entry.
    CRenderedFontFile::ForgetCharsets();
    // This metadata has plain \n line ends and sets only the underscore size; the strikeout values
    // stay 0.
    files.Set("s_16.rft", MakeRft("rft3", {{0x41, BoxGlyph(8, 16)}}, false, "[FONT]\nUNDERSCORE_SIZE=3\n"));
    ASSERT_FALSE(font.Open("s", 128, 16, false, false));
    EXPECT_EQ(font.GetUnderlineSize(), 3);
    EXPECT_EQ(font.GetStrikeoutSize(), 0);
    EXPECT_FALSE(font.IsColor32());
    EXPECT_FALSE(font.GetGlyph(0x41, g));
    EXPECT_TRUE(font.GetGlyph(0x3042, g));
}

// Without a metadata record no line sizes exist, and only rft2 records decode as 32-bit colour.
TEST_F(RenderedFontTest, OlderMagicsHaveNoLinesAndOnlyRft2IsColour) {
    for (const char* magic : {"rft0", "rft1", "rft2"}) {
        const bool colour = std::string(magic) == "rft2";
        files.Set("m_12.rft", MakeRft(magic, {{0x41, colour ? GlyphPng(6, 12, true, [](int, int) { return 0xFF00FF00u; })
                                                             : BoxGlyph(6, 12)}}));
        CRenderedFont font(files, loaders);
        ASSERT_FALSE(font.Open("m", 128, 12, false, false)) << magic;
        EXPECT_EQ(font.IsColor32(), colour) << magic;
        EXPECT_EQ(font.GetUnderlineSize() + font.GetStrikeoutSize(), 0) << magic;
        CFont::CGlyph g;
        EXPECT_FALSE(font.GetGlyph(0x41, g)) << magic;
    }
    CRenderedFont font(files, loaders);
    // m_13.rft was never set, so this Open fails (true) just as it does for a face that does not
    // exist.
    EXPECT_TRUE(font.Open("m", 128, 13, false, false)) << "another size is another file";
    EXPECT_TRUE(font.Open("absent", 128, 12, false, false));
}

// An rft0 font holding records that cannot be drawn. GetGlyph returns true for failure, and the
// advance is read only when it succeeds.
TEST_F(RenderedFontTest, BlankCharactersAndGlyphsThatCannotBeUsed) {
    std::map<uint16_t, std::string> records{{0x41, BoxGlyph(6, 12)},
                                            {0x42, ""},                      // length 0
                                            {0x43, "not an image at all"},   // undecodable
                                            {0x44, GlyphPng(600, 12, false, [](int, int) { return 255u; })},
                                            {0x45, GlyphPng(6, 12, true, [](int, int) { return 0xFFFFFFFFu; })}};
    files.Set("b_12.rft", MakeRft("rft0", records));
    CRenderedFont font(files, loaders);
    font.SetEncoding(CHARSET_SJIS);
    ASSERT_FALSE(font.Open("b", 128, 12, false, false));
    struct Case {
        uint16_t code;
        bool fails;
        int advance;
    };
    // At size 12 a space advances 12 / 2 = 6 and a full-width space advances 12; an odd size such
    // as 13 would give a space of 7. The full-width spaces need no record.
    const Case cases[] = {
        {0x41, false, 6},  {0x20, false, 6},   // space: half the size, rounded up
        {0x3000, false, 12}, {0x8140, false, 12}, // full-width spaces; rft0 has no 0x8140 entry
        {0x42, true, 0},   {0x43, true, 0},
        {0x44, true, 0},   // wider than a glyph page: refused before decoding it
        {0x45, true, 0},   // a colour record in a coverage font
        {0x8141, true, 0}, // no record
    };
    for (const Case& c : cases) {
        CFont::CGlyph g;
        EXPECT_EQ(font.GetGlyph(c.code, g), c.fails) << std::hex << c.code;
        if (!c.fails) {
            EXPECT_EQ(g.advance, c.advance) << std::hex << c.code;
        }
    }
    // The full-width space rule belongs to Shift_JIS. Under UTF-8, 0x8140 is looked up like any
    // other code and has no glyph.
    font.SetEncoding(CHARSET_UTF8);
    CFont::CGlyph g;
    EXPECT_TRUE(font.GetGlyph(0x8140, g)) << "under UTF-8 0x8140 is an ordinary code";
}

} // namespace
