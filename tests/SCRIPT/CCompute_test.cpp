// The expression evaluator: every operator and pass, the quirks games rely on, and errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/CharsetKind.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

struct Preset {
    const char* name;
    bool isString;
    const char* text; // string value
    int32_t number;   // integer value
};
Preset S(const char* name, const char* text) { return {name, true, text, 0}; }
Preset I(const char* name, int32_t n) { return {name, false, "", n}; }

struct Case {
    const char* expression;
    std::vector<Preset> presets;
    const char* expected; // nullptr: evaluation fails
    bool resultIsString = false;
};

void Apply(CVelmoraVariables& vars, const std::vector<Preset>& presets) {
    for (const Preset& p : presets) {
        if (p.isString)
            vars.SetString(p.name, p.text);
        else
            vars.SetInt(p.name, p.number);
    }
}

void RunCases(const std::vector<Case>& cases, int32_t charset = CHARSET_SJIS) {
    for (const Case& c : cases) {
        CVelmoraVariables vars;
        vars.AddQuoteCharacter('\'');
        vars.SetCharsetKind(charset);
        Apply(vars, c.presets);
        const CVariant* result = vars.Evaluate(c.expression);
        if (!c.expected) {
            EXPECT_EQ(result, nullptr) << c.expression << " gave " << (result ? result->GetString() : "");
            EXPECT_EQ(vars.EvaluateToString(c.expression), "") << c.expression;
            continue;
        }
        ASSERT_NE(result, nullptr) << c.expression;
        EXPECT_EQ(result->GetString(), c.expected) << c.expression;
        EXPECT_EQ(result->IsString(), c.resultIsString) << c.expression;
        EXPECT_EQ(vars.EvaluateToString(c.expression), c.expected) << c.expression;
    }
}

TEST(CCompute, ArithmeticPassesAndPrecedence) {
    RunCases({
        {"1+2*3", {}, "7"},
        {"10-2-3", {}, "5"},
        {"7/2", {}, "3"},
        {"-7/2", {}, "-3"},
        {"-7%3", {}, "-1"},
        {"7%-3", {}, "1"},
        {"2*3%4", {}, "2"},
        {"100/10/5", {}, "2"},
        {"(1+2)*3", {}, "9"},
        {"((((4))))", {}, "4"},
        {" 1 \t+\r\n2 ", {}, "3"},
        {"0x1F+1", {}, "32"},
        {"0X10", {}, "16"},
        {"0x", {}, "0"},
        {"3*-2", {}, "-6"},
        {"-2", {}, "-2"},
        {"+2", {}, "2"},
        {"1--2", {}, "3"},
        {"1-+2", {}, "-1"},
        // Relational and equality passes come after + and -, logical ones last.
        {"1+1==2", {}, "1"},
        {"1<2==1", {}, "1"},
        {"2<1<1", {}, "1"},   // (2<1)=0, 0<1
        {"3>2>1", {}, "0"},   // (3>2)=1, 1>1
        {"1<=1", {}, "1"},
        {"2>=3", {}, "0"},
        {"1!=2", {}, "1"},
        {"1&&0||1", {}, "1"},
        {"1||0&&0", {}, "1"}, // && binds tighter
        {"0||0", {}, "0"},
        {"5&&-3", {}, "1"},
        {"x==5 && y<3", {I("x", 5), I("y", 2)}, "1"},
        {"x==5 && y<3", {I("x", 5), I("y", 3)}, "0"},
    });
}

TEST(CCompute, IntegerLimitsWrapAndSaturate) {
    RunCases({
        // A literal reads like strtol with a 32-bit long: too large saturates.
        {"2147483647", {}, "2147483647"},
        {"2147483648", {}, "2147483647"},
        {"99999999999999999999", {}, "2147483647"},
        {"0xFFFFFFFF", {}, "2147483647"},
        {"-2147483648", {}, "-2147483647"},
        {"2147483647+1", {}, "-2147483648"},
        {"65536*65536", {}, "0"},
        {"x/-1", {I("x", INT32_MIN)}, "-2147483648"},
        {"x%-1", {I("x", INT32_MIN)}, "0"},
    });
}

TEST(CCompute, StringsAndComparisons) {
    RunCases({
        {"'ab'+1", {}, "ab1", true},
        {"'ab'+c", {I("c", 7)}, "ab7", true},
        {"1+'ab'", {}, "1ab", true},
        {"x+3", {S("x", "2")}, "5"},
        {"x+3", {S("x", "0x10")}, "19"},
        {"x+3", {S("x", "-")}, "3"},   // "-" counts as numeric and reads as 0
        {"x+3", {S("x", "+2")}, "+23", true},
        {"x+3", {S("x", "")}, "3", true},
        {"x+3", {S("x", " 2")}, " 23", true},
        {"x-1", {S("x", "abc")}, "-1"},
        {"'10'-'3'", {}, "7"},
        {"x==5", {I("x", 5)}, "1"},
        {"x==5", {S("x", "5")}, "1"},
        {"x==5", {S("x", "05")}, "0"},
        {"x==y", {I("x", 5), S("y", "0x5")}, "0"},
        {"x<y", {I("x", 4), S("y", "0x5")}, "1"},
        {"'abc'=='abc'", {}, "1"},
        {"'abc'!='abd'", {}, "1"},
        {"'' == 0", {}, "0"},
        {"'a\\'b'", {}, "a'b", true},
        {"'a\\\\b'", {}, "a\\b", true},
        {"'a b'+'c'", {}, "a bc", true},
        {"''", {}, "", true},
    });
}

TEST(CCompute, IdentifiersAndSplicedNames) {
    RunCases({
        {"a.(i)", {I("i", 3), S("a.3", "three")}, "three", true},
        {"a.(i+1).x", {I("i", 3), I("a.4.x", 9)}, "9"},
        {"a.(b.(i))", {I("i", 1), S("b.1", "k"), S("a.k", "deep")}, "deep", true},
        {"s.name", {S("s.name", "v")}, "v", true},
        {"a=1", {I("a=1", 4)}, "4"},       // a lone '=' belongs to the name
        {"!x", {I("!x", 2)}, "2"},
        {"a&b", {I("a&b", 6)}, "6"},
        {"a-b", {I("a", 6), I("b", 1)}, "5"},
        {"unknown", {}, "0"},
    });
}

TEST(CCompute, ErrorsGiveNull) {
    RunCases({
        {"", {}, nullptr},
        {"   ", {}, nullptr},
        {"1/0", {}, nullptr},
        {"1%0", {}, nullptr},
        {"(1/0)+1", {}, nullptr},
        {"-x", {I("x", 1)}, nullptr},    // unary minus only before a number literal
        {"-(1)", {}, nullptr},
        {"--2", {}, nullptr},
        {"*2", {}, nullptr},
        {"1+", {}, nullptr},
        {"1 2", {}, nullptr},
        {"a b", {}, nullptr},
        {"1 'a'", {}, nullptr},
        {"1(2)", {}, nullptr},
        {"1.5", {}, nullptr},
        {"a'b'", {}, nullptr},           // a quote inside a name
        {"'abc", {}, nullptr},           // an unclosed literal contributes nothing
        {"1+'abc", {}, nullptr},
        {"a.(1/0)", {}, nullptr},
        {"a.(", {}, nullptr},
        {"()", {}, nullptr},
        {"1**2", {}, nullptr},
        {"1+*2", {}, nullptr},
        {"1==", {}, nullptr},
        {"&&1", {}, nullptr},
    });
}

TEST(CCompute, ParenthesesNeedNotBalance) {
    RunCases({
        {"(1+2", {}, "3"},
        {"((2*3)", {}, "6"},
        {"1)+5", {}, "1"}, // a stray ')' ends the expression; the rest is ignored
        {"(1))junk", {}, "1"},
    });
}

TEST(CCompute, NestingPastTheBoundFails) {
    auto nested = [](int depth) {
        return std::string(static_cast<size_t>(depth), '(') + "7" + std::string(static_cast<size_t>(depth), ')');
    };
    CVelmoraVariables vars;
    EXPECT_EQ(vars.EvaluateToString(nested(CCompute::kMaxNesting - 1)), "7");
    EXPECT_EQ(vars.Evaluate(nested(CCompute::kMaxNesting)), nullptr);
    EXPECT_EQ(vars.Evaluate(nested(100000)), nullptr);
    // Spliced names count too.
    std::string spliced;
    for (int i = 0; i < 200; ++i) spliced += "a.(";
    EXPECT_EQ(vars.Evaluate(spliced + "1" + std::string(200, ')')), nullptr);
    // The store still works afterwards.
    EXPECT_EQ(vars.EvaluateToString("(2)*(3)"), "6");
}

TEST(CCompute, OperandsAreAllEvaluatedAndUnknownNamesCreated) {
    CVelmoraVariables vars;
    EXPECT_EQ(vars.EvaluateToString("0 && g.fresh"), "0");
    const CVariant* created = vars.CVariables::Find("g.fresh");
    ASSERT_NE(created, nullptr);
    EXPECT_FALSE(created->IsString());
    EXPECT_EQ(created->GetInt(), 0);
    EXPECT_TRUE(vars.TestAndClearGlobalChanged()); // created through SetInt
    // Operands after a failing sub-expression are still read.
    EXPECT_EQ(vars.EvaluateToString("(1/0) + later"), "");
    EXPECT_NE(vars.CVariables::Find("later"), nullptr);
}

TEST(CCompute, MultibyteCharactersInLiterals) {
    // Shift_JIS "ソ" is 0x83 0x5C: its trail byte is a backslash and must not escape the quote.
    RunCases({{"'\x83\x5C'+'x'", {}, "\x83\x5Cx", true}}, CHARSET_SJIS);
    // UTF-8 "あ" followed by a closing quote.
    RunCases({{"'\xE3\x81\x82'", {}, "\xE3\x81\x82", true}}, CHARSET_UTF8);
    // A multibyte character cut short by the end of the string.
    RunCases({{"'\xE3", {}, nullptr}}, CHARSET_UTF8);
}

TEST(CCompute, WithoutQuoteCharactersApostropheIsAName) {
    CVelmoraVariables vars; // no quote characters added
    vars.SetInt("'a'", 5);
    EXPECT_EQ(vars.EvaluateToString("'a'+1"), "6");
}

TEST(CVariant, StrtoulRules) {
    struct Row {
        const char* text;
        int32_t number;
        bool numeric;
    };
    const Row rows[] = {
        {"", 0, false},
        {"12", 12, true},
        {"12abc", 12, false},
        {"abc", 0, false},
        {"-1", -1, true},
        {"-", 0, true},
        {"+7", 7, false},
        {"  42", 42, false},
        {"4294967295", -1, true},
        {"4294967296", -1, true},       // overflow saturates at 0xFFFFFFFF
        {"-4294967296", -1, true},      // overflow wins over the sign
        {"2147483648", INT32_MIN, true},
        {"0x10", 16, true},
        {"0XfF", 255, true},
        {"0x", 0, true},
        {"0xg", 0, false},
        {"0x-5", 0, false},
        {"0x1FFFFFFFF", -1, true},
        {"05", 5, true},
        {"-0x10", 0, false},
    };
    for (const Row& r : rows) {
        CVariant v(std::string(r.text));
        EXPECT_EQ(v.GetInt(), r.number) << r.text;
        EXPECT_EQ(v.GetInt(), r.number) << r.text << " (cached)";
        EXPECT_EQ(v.IsNumeric(), r.numeric) << r.text;
        EXPECT_EQ(v.GetString(), r.text);
    }
}

TEST(CVariant, KindsAndCaches) {
    CVariant v;
    EXPECT_FALSE(v.IsString());
    EXPECT_EQ(v.GetString(), "0");
    v.SetInt(-12);
    EXPECT_EQ(v.GetString(), "-12"); // the cached "0" must not survive
    v.SetString("34");
    EXPECT_TRUE(v.IsString());
    EXPECT_EQ(v.GetInt(), 34);
    v.SetString("35");
    EXPECT_EQ(v.GetInt(), 35);
    v.SetInt(INT32_MIN);
    EXPECT_EQ(v.GetString(), "-2147483648");
    EXPECT_TRUE(v.IsNumeric());
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// Scrambled input from the characters that mean something to the tokeniser never crashes the
// evaluator and leaves it usable.
TEST(CCompute, ScrambledExpressionsAreHarmless) {
    const char alphabet[] = "0123x9aZ._ ()()''\\\\+-*/%<>=!&|\t\x81\x5C\xE3\x82\xFF";
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int kind : {0, 2}) {
        CVelmoraVariables vars;
        vars.AddQuoteCharacter('\'');
        vars.SetCharsetKind(kind);
        for (int i = 0; i < 20000; ++i) {
            std::string expression;
            size_t length = next() % 24;
            for (size_t j = 0; j < length; ++j) expression.push_back(alphabet[next() % (sizeof alphabet - 1)]);
            vars.EvaluateToString(expression);
            if (vars.Size() > 5000) vars.Delete("");
        }
        EXPECT_EQ(vars.EvaluateToString("1+1"), "2");
    }
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// Every intermediate string of a long chain used to stay alive until the evaluation ended: 100 000
// two-byte terms needed about 10 GB. Now the chain grows one string, and memory follows the length.
TEST(CCompute, LongConcatenationsUseMemoryLinearInTheirLength) {
    const size_t terms = 100000;
    std::string expression;
    for (size_t i = 0; i < terms; ++i) expression += i ? "+'ab'" : "'ab'";
    const long ceilingKb = 200 * 1024; // the chain itself needs a few tens of megabytes under ASan
    const long grew = test::PeakMemoryGrowthKb(
        [&] {
            CVelmoraVariables vars;
            vars.AddQuoteCharacter('\'');
            return vars.EvaluateToString(expression).size() == 2 * terms;
        },
        ceilingKb);
    EXPECT_GE(grew, 0) << "wrong result";
    EXPECT_LE(grew, ceilingKb);
}

// Reusing the newest temporary must never change an operand that is still read elsewhere.
TEST(CCompute, ConcatenationInPlaceLeavesOtherValuesAlone) {
    CVelmoraVariables vars;
    vars.AddQuoteCharacter('\'');
    vars.SetString("s", "v");
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"'a'+s", "av"},          {"s+'x'+s", "vxv"},          {"1+'a'+2", "1a2"},
        {"(s+'x')+(s+'y')", "vxvy"}, {"'a'+('b')+'c'", "abc"}, {"'a'+'b'=='ab'", "1"},
        {"s+2*3+'z'", "v6z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vars.EvaluateToString(c.expression), c.expected) << c.expression;
        EXPECT_EQ(vars.GetString("s"), "v") << c.expression;
    }
}

} // namespace
} // namespace velmora
