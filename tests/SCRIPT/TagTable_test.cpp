// The tag table: what the checker, the reference and the engine's number warnings read.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "SCRIPT/CVelmora.h"
#include "SCRIPT/TagTable.h"

using namespace velmora;

// Checks the table against the engine. AllTags and CVelmora::TagNames must hold the same names in
// the same order. FindTag must return the table's own entry, not an equal copy. Each parameter
// name may appear only once within its tag.
TEST(TagTable, NamesAndParametersAreEachDeclaredOnce) {
    size_t count = 0;
    const TagInfo* tags = AllTags(count);
    ASSERT_EQ(CVelmora::TagNames().size(), count);
    std::set<std::string> names;
    for (size_t t = 0; t < count; ++t) {
        const TagInfo& tag = tags[t];
        EXPECT_TRUE(names.insert(tag.name).second) << tag.name << " is in the table twice";
        EXPECT_EQ(FindTag(tag.name), &tag);
        EXPECT_EQ(CVelmora::TagNames()[t], tag.name);
        std::set<std::string> keys;
        // paramCount bounds params. A Choice parameter needs a non-empty choice list and a File
        // parameter needs a file kind other than None, so the checker has something to test values
        // against.
        for (uint8_t i = 0; i < tag.paramCount; ++i) {
            const TagParam& p = tag.params[i];
            EXPECT_TRUE(keys.insert(p.name).second) << tag.name << " lists " << p.name << " twice";
            EXPECT_EQ(FindTagParam(tag, p.name), &p);
            if (p.kind == TagParamKind::Choice) {
                EXPECT_TRUE(p.choices && *p.choices) << tag.name << " " << p.name;
            }
            if (p.kind == TagParamKind::File) {
                EXPECT_NE(p.file, TagFileKind::None) << tag.name << " " << p.name;
            }
            // A default must itself be a value the parameter takes.
            if (p.def) {
                EXPECT_EQ(TagValueProblem(p, p.def), "") << tag.name << " " << p.name;
            }
        }
    }
    // A name that is not in the table gives null.
    EXPECT_EQ(FindTag("nosuch"), nullptr);
    EXPECT_EQ(FindTag("seton"), nullptr);
}

// TagValueProblem returns an empty string for a literal the parameter accepts, and otherwise the
// message shown. A leading space is allowed, but an empty value is not a number. A twenty-digit
// number is reported as out of range, not as not a number. A value that begins with $ is an
// expression and is never checked. A colour may be written three ways, and a Choice names its
// choices in the message.
TEST(TagTable, LiteralValuesThatCannotBeWhatTheParameterTakes) {
    struct Case {
        const char* tag;
        const char* param;
        const char* value;
        const char* problem; // empty: the value is fine
    } cases[] = {
        {"wait", "time", "fast", "\"fast\" is not a number"},
        {"wait", "time", "10px", "\"10px\" is not a number"},
        {"wait", "time", "", "\"\" is not a number"},
        {"wait", "time", " 10", ""},
        {"wait", "time", "-5", "\"-5\" is out of range (0 to 2147483647)"},
        {"wait", "time", "99999999999999999999", "\"99999999999999999999\" is out of range (0 to 2147483647)"},
        {"wait", "time", "$t.delay", ""},
        {"lyprop", "alpha", "half", "\"half\" is not a number"},
        {"lyprop", "alpha", "255", ""},
        {"lyprop", "alpha", "256", "\"256\" is out of range (0 to 255)"},
        {"lyprop", "left", "-40", ""},
        {"font", "color", "#ff8800", ""},
        {"font", "color", "0xFF8800", ""},
        {"font", "color", "16711680", ""},
        {"font", "color", "red", "\"red\" is not a colour (0xRRGGBB, #RRGGBB or decimal)"},
        {"font", "color", "#", "\"#\" is not a colour (0xRRGGBB, #RRGGBB or decimal)"},
        {"exec", "command", "skip", ""},
        {"exec", "command", "jump", "\"jump\" is not one of rclick,hide,backlog,automode,skip,fullscreen"},
        {"trans", "type", "1", ""},
        {"if", "estimate", "t.x==1", "\"t.x==1\" is not a number (write an expression as $t.x==1)"},
        {"if", "estimate", "1", ""},
        {"jump", "label", "anything", ""},
        {"lytween", "sync", "yes", ""},
    };
    // ASSERT is used on both lookups so that a tag or parameter missing from the table ends the
    // case before the null pointer is dereferenced.
    for (const Case& c : cases) {
        const TagInfo* tag = FindTag(c.tag);
        ASSERT_NE(tag, nullptr) << c.tag;
        const TagParam* param = FindTagParam(*tag, c.param);
        ASSERT_NE(param, nullptr) << c.tag << " " << c.param;
        EXPECT_EQ(TagValueProblem(*param, c.value), c.problem) << c.tag << " " << c.param << "=" << c.value;
    }
}
