#include <gtest/gtest.h>

#include "SAVE/CSerializer.h"
#include "SCRIPT/CScriptBlock.h"
#include "SCRIPT/ScriptNumbers.h"

using namespace velmora;

namespace {

CScriptBlock Make(ScriptBlockType type, const std::string& command,
                  CScriptBlock::Parameters parameters = {}) {
    CScriptBlock b(type, 7, command);
    b.parameters = std::move(parameters);
    return b;
}

TEST(CScriptBlock, Defaults) {
    CScriptBlock b;
    EXPECT_EQ(b.type, ScriptBlockType::Tag);
    EXPECT_EQ(b.line, 0);
    EXPECT_TRUE(b.command.empty());
    EXPECT_TRUE(b.parameters.empty());
}

TEST(CScriptBlock, ToTextPrefixesAndCommaEscapes) {
    struct Row {
        CScriptBlock block;
        std::string expected;
    };
    const Row rows[] = {
        {Make(ScriptBlockType::Text, "a,b"), "\\\\,a\\,b"},
        {Make(ScriptBlockType::Label, "start"), "*,start"},
        {Make(ScriptBlockType::Warning, "w"), "`,w"},
        {Make(ScriptBlockType::Tag, "jump", {{"label", "x,y"}, {"file", "a.iet"}, {"k,ey", ""}}),
         "jump,file,a.iet,k,ey,,label,x\\,y"},
        // 0x81 0x2C: by the lead-byte rule the comma is the trail of a double-byte character.
        {Make(ScriptBlockType::Text, "\x81,,"), "\\\\,\x81,\\,"},
        // A lead byte at the very end has no trail to take.
        {Make(ScriptBlockType::Tag, "t", {{"k", "\x81"}}), "t,k,\x81"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.block.ToText(), r.expected);

    // In UTF-8, E3 81 82 is one character: the comma after it is a comma (Shift_JIS rules would
    // take it for the trail of 0x82).
    CScriptBlock utf8 = Make(ScriptBlockType::Text, "あ,");
    EXPECT_EQ(utf8.ToText(CHARSET_SJIS), "\\\\,あ,");
    EXPECT_EQ(utf8.ToText(CHARSET_UTF8), "\\\\,あ\\,");
}

TEST(CScriptBlock, Describe) {
    CScriptBlock b = Make(ScriptBlockType::Tag, "keyconfig", {{"keys", "1,2"}, {"a", ""}});
    EXPECT_EQ(b.Describe("main.iet", "roleパラメータが必要です。"),
              "main.iet(7): [keyconfig a=\"\" keys=\"1,2\"] roleパラメータが必要です。");
    EXPECT_EQ(Make(ScriptBlockType::Tag, "x").Describe("f", "m"), "f(7): [x] m");
}

TEST(CScriptBlock, SerializesWithMemberIdsAndKeepsDefaultsForMissingOnes) {
    CScriptBlock original = Make(ScriptBlockType::Label, "lab\0el", {{"k", "v"}, {"", "\x82\xa0"}});
    original.command = std::string("lab\0el", 6);
    CSerializer writer;
    writer.WriteObject(original, 3);
    const CMemoryInfo& blob = writer.Finish();
    std::string bytes(reinterpret_cast<const char*>(blob.GetData()), blob.GetSize());

    CSerializer reader;
    reader.Load(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CScriptBlock copy;
    ASSERT_FALSE(reader.ReadObject(copy, 3));
    EXPECT_EQ(copy.type, ScriptBlockType::Label);
    EXPECT_EQ(copy.line, 7);
    EXPECT_EQ(copy.command, original.command);
    EXPECT_EQ(copy.parameters, original.parameters);

    // Only a command and an unknown type: the other members keep their defaults.
    CSerializer partial;
    partial.WriteInt(9, 1);
    partial.WriteString("only", 3);
    const CMemoryInfo& p = partial.Finish();
    CSerializer r2;
    r2.Load(p.GetData(), p.GetSize());
    CScriptBlock b;
    b.Deserialize(r2);
    EXPECT_EQ(b.type, ScriptBlockType::Tag);
    EXPECT_EQ(b.line, 0);
    EXPECT_EQ(b.command, "only");
}

} // namespace

namespace {

TEST(CScriptParameters, WholeNumbersAreReadOneWayAndHeldAtThe32BitEnds) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"42", 42},
        {"  -17px", -17}, // blanks before, anything after the digits is ignored
        {"+8", 8},
        {"", 0}, // no digits
        {"abc", 0},
        {"-", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX}, // never wraps to the other end
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999", INT32_MAX}, // more digits than 64 bits hold
        {"-000000000000000000000000000012", -12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadScriptInt(c.text), c.value) << '"' << c.text << '"';
}

} // namespace
