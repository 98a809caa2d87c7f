// The var tag's functions that need no graphics, text or sound.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "PLATFORM/Platform.h"
#include "SCRIPT/CRandom.h"
#include "SCRIPT/CVarFunctions.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/CharsetKind.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

using Params = CVarFunctions::Parameters;

// Fixture that gives each test its own variable store and log list, so every test starts with no
// variables and no log lines.
class VarFunctions : public ::testing::Test {
protected:
    VarFunctions() {
        vars.AddQuoteCharacter('\'');
        context.variables = &vars;
        context.log = [this](int level, const std::string& message) {
            logs.push_back(std::to_string(level) + " " + message);
        };
        context.scriptName = "main.iet";
        context.line = 12;
    }

    // Returns the dispatch result unchecked, for tests that expect NotHandled or only look at side
    // effects.
    CVarFunctions::Result Run(const Params& p) { return CVarFunctions::Execute(p, context); }
    // Runs and answers the string form of `name` afterwards.
    std::string Value(Params p, const std::string& name = "r") {
        // Overwrites any name already in the parameters, so a call through Value always writes to
        // `name`, which is "r" unless another name is given.
        p["name"] = name;
        // EXPECT does not stop the test, so after a NotHandled result the old value is still
        // returned and the comparison fails a second time.
        EXPECT_EQ(Run(p), CVarFunctions::Result::Done);
        return vars.GetString(name);
    }
    // Calls the CVariables base Find directly. It answers null when the variable is missing and
    // otherwise shows whether the value is stored as a string or a number. DeleteAndArray shows it
    // sees only the global level, while GetString also finds variables in a pushed scope.
    const CVariant* Var(const std::string& name) { return vars.CVariables::Find(name); }

    CVelmoraVariables vars;
    CVarFunctions::CContext context;
    std::vector<std::string> logs;
};

// When both data and system are given, data decides: x becomes the string "12", and the missing
// x.size shows the array function did not also run.
TEST_F(VarFunctions, DataWinsOverSystemAndStoresAString) {
    EXPECT_EQ(Run({{"name", "x"}, {"data", "12"}, {"system", "array"}}), CVarFunctions::Result::Done);
    ASSERT_NE(Var("x"), nullptr);
    EXPECT_TRUE(Var("x")->IsString());
    EXPECT_EQ(Var("x")->GetString(), "12");
    EXPECT_EQ(Var("x.size"), nullptr);
    // No name: the variable with the empty name.
    EXPECT_EQ(Run({{"data", "v"}}), CVarFunctions::Result::Done);
    EXPECT_EQ(vars.GetString(""), "v");
}

TEST_F(VarFunctions, OtherSystemsAreLeftToTheCaller) {
    // This is the only variable in the store, so the Size check below proves that no call in this
    // test created "r".
    vars.SetInt("keep", 1);
    EXPECT_EQ(Run({{"name", "r"}, {"system", "screen_width"}}), CVarFunctions::Result::NotHandled);
    EXPECT_EQ(Run({{"name", "r"}, {"system", "no_such_function"}}), CVarFunctions::Result::NotHandled);
    // Function names are matched exactly, so "Length" falls through to the caller while "length"
    // would be handled.
    EXPECT_EQ(Run({{"name", "r"}, {"system", "Length"}}), CVarFunctions::Result::NotHandled); // case matters
    // With neither system nor data, the call still counts as handled but stores nothing.
    EXPECT_EQ(Run({{"name", "r"}}), CVarFunctions::Result::Done);
    EXPECT_EQ(vars.Size(), 1u);
    EXPECT_TRUE(logs.empty());
}

TEST_F(VarFunctions, VarExistLooksAtScopesAsAsked) {
    vars.SetInt("global", 1);
    EXPECT_EQ(Value({{"system", "var_exist"}, {"target", "global"}}), "1");
    EXPECT_EQ(Value({{"system", "var_exist"}, {"target", "missing"}}), "0");
    EXPECT_EQ(Var("missing"), nullptr); // asking does not create
    // local=1 with no scope pushed finds nothing, even though "global" exists.
    EXPECT_EQ(Value({{"system", "var_exist"}, {"target", "global"}, {"local", "1"}}), "0"); // no macro
    vars.PushScope();
    vars.TopScope()->SetString("param", "p");
    EXPECT_EQ(Value({{"system", "var_exist"}, {"target", "param"}, {"local", "1"}}), "1");
    // "yes" counts as local just as "1" does: only the top scope is searched, and the global is
    // not found there.
    EXPECT_EQ(Value({{"system", "var_exist"}, {"target", "global"}, {"local", "yes"}}), "0");
    // A non-local lookup also sees variables in the pushed scope.
    EXPECT_EQ(Value({{"system", "var_exist"}, {"target", "param"}, {"local", "0"}}), "1");
    EXPECT_EQ(Value({{"system", "var_exist"}, {"target", "global"}}), "1");
    // The 0/1 answer is stored as a number, not as a string.
    EXPECT_FALSE(Var("r")->IsString());
}

TEST_F(VarFunctions, DeleteAndArray) {
    vars.SetInt("a", 1);
    vars.SetInt("b", 2);
    vars.PushScope();
    vars.TopScope()->SetString("a", "local");
    // delete removes only the global "a", and the scope's own "a" survives.
    Run({{"system", "delete"}, {"name", "a"}});
    EXPECT_EQ(Var("a"), nullptr);
    EXPECT_EQ(vars.GetString("a"), "local"); // scopes are not touched
    // array creates just the counter list.size, set to the number 0.
    Run({{"system", "array"}, {"name", "list"}});
    EXPECT_EQ(Var("list.size")->GetString(), "0");
    EXPECT_FALSE(Var("list.size")->IsString());
    // delete without a name empties the whole global store, including b and list.size, which
    // leaves Size at 0.
    Run({{"system", "delete"}});
    EXPECT_EQ(vars.Size(), 0u);
}

TEST_F(VarFunctions, RandomStaysInRange) {
    // A fixed seed makes the 400 draws per row the same on every run.
    CRandom::Seed(1234);
    struct Row {
        Params params;
        int lo, hi;
    };
    // Rows give the range each draw must stay in. With no bounds the range is 0..65535, reversed
    // bounds are swapped, and a missing bound reads as 0, so max=3 alone gives 0..3.
    const Row rows[] = {
        {{{"system", "random"}}, 0, 65535},
        {{{"system", "random"}, {"min", "1"}, {"max", "6"}}, 1, 6},
        {{{"system", "random"}, {"min", "-3"}, {"max", "-1"}}, -3, -1},
        {{{"system", "random"}, {"min", "6"}, {"max", "1"}}, 1, 6}, // reversed bounds
        {{{"system", "random"}, {"max", "3"}}, 0, 3},              // missing bound reads as 0
        {{{"system", "random"}, {"min", "5"}, {"max", "5"}}, 5, 5},
    };
    for (const Row& row : rows) {
        bool seenLo = false, seenHi = false;
        for (int i = 0; i < 400; ++i) {
            int v = std::stoi(Value(row.params));
            ASSERT_GE(v, row.lo);
            ASSERT_LE(v, row.hi);
            seenLo |= v == row.lo;
            seenHi |= v == row.hi;
        }
        // Both ends are required only for ranges of fewer than ten values. For example, 1..6 over
        // 400 draws should hit both 1 and 6.
        if (row.hi - row.lo < 10) {
            EXPECT_TRUE(seenLo && seenHi) << row.lo << ".." << row.hi;
        }
        EXPECT_FALSE(Var("r")->IsString());
    }
}

TEST_F(VarFunctions, LengthFindSubstr) {
    // Length counts bytes, not characters: two non-ASCII bytes plus "ab" give 4, and a missing
    // source gives 0.
    EXPECT_EQ(Value({{"system", "length"}, {"source", "\x82\xa0" "ab"}}), "4"); // bytes
    EXPECT_EQ(Value({{"system", "length"}}), "0");
    // find returns the zero-based offset of the first match ("ca" in "abcabc" starts at 2), or -1
    // when there is none.
    EXPECT_EQ(Value({{"system", "find"}, {"source", "abcabc"}, {"string", "ca"}}), "2");
    EXPECT_EQ(Value({{"system", "find"}, {"source", "abc"}, {"string", "x"}}), "-1");
    EXPECT_EQ(Value({{"system", "substr"}, {"source", "abcdef"}, {"position", "2"}, {"length", "3"}}), "cde");
    EXPECT_TRUE(Var("r")->IsString());
    // A position plus length equal to the source size is allowed: 3+3=6 takes the tail "def", and
    // 6+0 gives the empty string.
    EXPECT_EQ(Value({{"system", "substr"}, {"source", "abcdef"}, {"position", "3"}, {"length", "3"}}), "def");
    EXPECT_EQ(Value({{"system", "substr"}, {"source", "abcdef"}, {"position", "6"}, {"length", "0"}}), "");
    EXPECT_TRUE(logs.empty());

    vars.SetString("r", "kept");
    // Each row breaks the position+length ≤ size rule in a different way: 4+3=7 exceeds 6, a
    // negative position, a negative length, and two INT32_MAX values whose sum would overflow a
    // 32-bit int.
    const Params bad[] = {
        {{"system", "substr"}, {"source", "abcdef"}, {"position", "4"}, {"length", "3"}},
        {{"system", "substr"}, {"source", "abcdef"}, {"position", "-1"}, {"length", "2"}},
        {{"system", "substr"}, {"source", "abcdef"}, {"position", "1"}, {"length", "-1"}},
        {{"system", "substr"}, {"source", "abc"}, {"position", "2147483647"}, {"length", "2147483647"}},
    };
    for (const Params& p : bad) {
        logs.clear();
        // A rejected substr leaves the target untouched and logs exactly one level-1 line.
        EXPECT_EQ(Value(p), "kept");
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0], "1 main.iet(12): positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。");
    }
}

TEST_F(VarFunctions, ImplodeJoinsAnArray) {
    // The array is the counter a.size plus members a.0, a.1 and so on. Members may be strings or
    // numbers, and numbers join in their string form.
    vars.SetInt("a.size", 3);
    vars.SetString("a.0", "x");
    vars.SetInt("a.1", 5);
    // a.2 is missing and joins as ""
    EXPECT_EQ(Value({{"system", "implode"}, {"source", "a"}}), "x,5,");
    EXPECT_EQ(Value({{"system", "implode"}, {"source", "a"}, {"delimiter", " / "}}), "x / 5 / ");
    EXPECT_EQ(Value({{"system", "implode"}, {"source", "a"}, {"delimiter", ""}}), "x5");
    // An array with no size counter joins to the empty string. Without any source parameter, r
    // keeps its old value instead.
    EXPECT_EQ(Value({{"system", "implode"}, {"source", "none"}}), "");
    vars.SetString("r", "kept");
    EXPECT_EQ(Value({{"system", "implode"}}), "kept");
    vars.SetInt("neg.size", -4);
    // A negative size joins nothing.
    EXPECT_EQ(Value({{"system", "implode"}, {"source", "neg"}}), "");
}

TEST_F(VarFunctions, ExplodeSplitsWithEscapes) {
    struct Row {
        Params params;
        std::vector<std::string> items;
    };
    // Each row pairs a source, plus an optional delimiter or escape set, with the expected items.
    // By default the delimiter is a comma and backslash escapes. An escape character is removed
    // and the next byte kept as it is, so "\c" becomes "c". An empty escape set turns escaping
    // off, an empty delimiter keeps the whole source as one item, and a lone trailing escape is
    // dropped.
    const Row rows[] = {
        {{{"source", "a,b\\,c"}}, {"a", "b,c"}},
        {{{"source", ""}}, {""}},
        {{{"source", ",a,"}}, {"", "a", ""}},
        {{{"source", "a::b:c"}, {"delimiter", "::"}}, {"a", "b:c"}},
        {{{"source", "a:"}, {"delimiter", "::"}}, {"a:"}}, // a delimiter cut short does not match
        {{{"source", "a,b"}, {"delimiter", ""}}, {"a,b"}},
        {{{"source", "a^,b\\c,d"}, {"escape", "^\\"}}, {"a,bc", "d"}},
        {{{"source", "a\\,b"}, {"escape", ""}}, {"a\\", "b"}},
        {{{"source", "ab\\"}}, {"ab"}},
        // Shift_JIS "表" is 0x95 0x5C: its trail byte is not an escape.
        {{{"source", "\x95\x5C,a"}}, {"\x95\x5C", "a"}},
    };
    for (const Row& row : rows) {
        Params p = row.params;
        p["system"] = "explode";
        p["name"] = "e";
        Run(p);
        // Item count and size must agree, and the size is stored as a number while every item is a
        // string.
        ASSERT_EQ(vars.GetInt("e.size"), static_cast<int32_t>(row.items.size())) << row.params.at("source");
        EXPECT_FALSE(Var("e.size")->IsString());
        for (size_t i = 0; i < row.items.size(); ++i) {
            EXPECT_EQ(vars.GetString("e." + std::to_string(i)), row.items[i]) << row.params.at("source");
            EXPECT_TRUE(Var("e." + std::to_string(i))->IsString());
        }
    }
    // In a UTF-8 game the same bytes step by UTF-8 rules: "あ" (E3 81 82) before a comma.
    context.charsetKind = CHARSET_UTF8;
    Run({{"system", "explode"}, {"name", "u"}, {"source", "\xE3\x81\x82,b"}});
    EXPECT_EQ(vars.GetInt("u.size"), 2);
    EXPECT_EQ(vars.GetString("u.0"), "\xE3\x81\x82");
    // Explode without a source does nothing.
    Run({{"system", "explode"}, {"name", "none"}});
    EXPECT_EQ(Var("none.size"), nullptr);
}

TEST_F(VarFunctions, ConvertEncoding) {
    // Each string is the same character followed by "A" in one encoding, so the four conversions
    // form a round trip back to Shift_JIS.
    const std::string sjis = "\x82\xA0" "A", utf8 = "\xE3\x81\x82" "A", euc = "\xA4\xA2" "A";
    const std::string jis = "\x1B$B$\"\x1B(BA";
    EXPECT_EQ(Value({{"system", "convert_encoding"}, {"from", "sjis"}, {"to", "utf8"}, {"source", sjis}}), utf8);
    EXPECT_EQ(Value({{"system", "convert_encoding"}, {"from", "utf8"}, {"to", "euc"}, {"source", utf8}}), euc);
    EXPECT_EQ(Value({{"system", "convert_encoding"}, {"from", "euc"}, {"to", "jis"}, {"source", euc}}), jis);
    EXPECT_EQ(Value({{"system", "convert_encoding"}, {"from", "jis"}, {"to", "sjis"}, {"source", jis}}), sjis);
    EXPECT_EQ(Value({{"system", "to_utf8"}, {"source", sjis + "\\"}}), utf8 + "\\"); // CP932 keeps 0x5C
    EXPECT_EQ(Value({{"system", "to_sjis"}, {"source", utf8}}), sjis);
    // A character that cannot be converted gives the empty string without logging, as the empty
    // log check below confirms.
    EXPECT_EQ(Value({{"system", "to_sjis"}, {"source", "\xF0\x9F\x98\x80"}}), ""); // no CP932 form
    EXPECT_TRUE(logs.empty());

    struct Row {
        const char* from;
        const char* to;
        const char* message;
    };
    // Encoding names are matched exactly, so "SJIS" is unknown. Converting sjis to sjis is
    // rejected with the unknown-target message.
    const Row errors[] = {
        {nullptr, "utf8", "変換元文字コード(from)または変換先文字コード(to)の指定がありません。"},
        {"sjis", nullptr, "変換元文字コード(from)または変換先文字コード(to)の指定がありません。"},
        {"latin1", "utf8", "変換元文字コード(from)に未知の文字コードが指定されています。"},
        {"sjis", "SJIS", "変換先文字コード(to)に未知の文字コードが指定されています。"},
        {"sjis", "sjis", "変換先文字コード(to)に未知の文字コードが指定されています。"},
    };
    vars.SetString("r", "kept");
    for (const Row& row : errors) {
        logs.clear();
        Params p = {{"system", "convert_encoding"}, {"source", sjis}};
        if (row.from) p["from"] = row.from;
        if (row.to) p["to"] = row.to;
        EXPECT_EQ(Value(p), "kept");
        ASSERT_EQ(logs.size(), 1u);
        // Unlike the substr error, these messages put the tag form "[var
        // system="convert_encoding"] " before the text.
        EXPECT_EQ(logs[0], std::string("1 main.iet(12): [var system=\"convert_encoding\"] ") + row.message);
    }
}

TEST_F(VarFunctions, TextFunctions) {
    struct Row {
        const char* system;
        std::string source;
        std::string expected;
    };
    // After a numeric reference without a semicolon, the one following byte is removed, whatever
    // it is. Values wrap at 65536: 65601−65536=65 gives "A". A surrogate pair is joined into one
    // four-byte UTF-8 character, and a lone high half becomes U+FFFD. url_encode leaves letters,
    // digits and "-._~" as they are and writes uppercase hex. url_decode turns "+" into a space,
    // accepts lowercase hex, and keeps a "%" with fewer than two following characters literally.
    const Row rows[] = {
        {"character_reference_to_utf8", "a&#65;b", "aAb"},
        {"character_reference_to_utf8", "&#x3042;&#X3044;", "\xE3\x81\x82\xE3\x81\x84"},
        {"character_reference_to_utf8", "&#12354!x", "\xE3\x81\x82x"},         // any one byte is dropped
        {"character_reference_to_utf8", "&#65", "A"},                          // nothing left to drop
        {"character_reference_to_utf8", "&#65601;", "A"},                       // modulo 65536
        {"character_reference_to_utf8", "&#;&#x;&amp;", "&#;&#x;&amp;"},      // not references
        {"character_reference_to_utf8", "&#xD83D;&#xDE00;", "\xF0\x9F\x98\x80"}, // a UTF-16 pair
        {"character_reference_to_utf8", "&#xD83D;x", "\xEF\xBF\xBDx"},         // a lone half
        {"character_reference_to_utf8", "\x82\xA0&#233;", "\x82\xA0\xC3\xA9"},
        {"url_encode", "aZ09-._~", "aZ09-._~"},
        {"url_encode", "a b/\xE3\x81\x82", "a%20b%2F%E3%81%82"},
        {"url_decode", "a+b%2Fc%e3%81%82", "a b/c\xE3\x81\x82"},
        {"url_decode", "100%", "100%"},
        {"url_decode", "%4", "%4"},
        {"url_decode", "%zz%41", std::string("\0A", 2)},
        {"base64_encode", "", ""},
        {"base64_encode", "f", "Zg=="},
        {"base64_encode", "fo", "Zm8="},
        {"base64_encode", "foobar", "Zm9vYmFy"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Value({{"system", row.system}, {"source", row.source}}), row.expected) << row.system << " " << row.source;
        EXPECT_TRUE(Var("r")->IsString());
    }
}

TEST_F(VarFunctions, HmacSha1) {
    EXPECT_EQ(Value({{"system", "hmac_sha1_base64"}, {"message", "Hi There"}, {"key", std::string(20, '\x0b')}}),
              "thcxhlUFcmTii8C2+zeMjvFGvgA=");
    EXPECT_EQ(Value({{"system", "hmac_sha1_base64"},
                     {"message", "Test Using Larger Than Block-Size Key - Hash Key First"},
                     {"key", std::string(80, '\xaa')}}),
              "qkrl4VJy0A6VcFY3zoo7Ve1AIRI=");
    // Without a message the result is still computed, but a 19-byte key produces the empty string.
    EXPECT_EQ(Value({{"system", "hmac_sha1_base64"}, {"key", std::string(20, 'k')}}), "mt46LbKEAjZkAzZd2jPDqIvwtz8=");
    EXPECT_EQ(Value({{"system", "hmac_sha1_base64"}, {"message", "m"}, {"key", std::string(19, 'k')}}), "");
    EXPECT_TRUE(Var("r")->IsString());
}

TEST_F(VarFunctions, ClockAndOs) {
    const std::time_t before = std::time(nullptr);
    Run({{"system", "unixtime"}, {"name", "u"}});
    Run({{"system", "date"}, {"name", "d"}});
    const std::time_t after = std::time(nullptr);
    // The stored time must fall between the clock readings taken before and after the call.
    EXPECT_GE(vars.GetInt("u"), static_cast<int32_t>(before));
    EXPECT_LE(vars.GetInt("u"), static_cast<int32_t>(after));
    std::tm local = *std::localtime(&after);
    // The year is compared with the local year at `after`.
    EXPECT_EQ(vars.GetInt("d.year"), local.tm_year + 1900);
    EXPECT_GE(vars.GetInt("d.month"), 1);
    EXPECT_LE(vars.GetInt("d.month"), 12);
    for (const char* field : {"year", "month", "day", "hour", "minute", "second"})
        EXPECT_FALSE(Var(std::string("d.") + field)->IsString()) << field;
    // This build reports "windows", stored as a string.
    EXPECT_EQ(Value({{"system", "os"}}), "windows");
    EXPECT_TRUE(Var("r")->IsString());
}

TEST(VarFunctionsFormat, FileDateFormats) {
    std::tm t = {};
    t.tm_year = 2009 - 1900;
    t.tm_mon = 2; // March
    t.tm_mday = 7;
    t.tm_hour = 5;
    t.tm_min = 4;
    t.tm_sec = 9;
    struct Row {
        std::string format;
        std::string expected;
    };
    // An empty format means "yyyy/MM/dd hh:mm:ss". Doubled letters are zero-padded and single
    // letters are not. Where the long token of a field is present, its short token is left as
    // literal text: "d/dd" gives "d/07", while "Md" gives "37".
    const Row rows[] = {
        {"", "2009/03/07 05:04:09"},
        {"yyyy/MM/dd hh:mm:ss", "2009/03/07 05:04:09"},
        {"yy-M-d h:m:s", "09-3-7 5:4:9"},
        {"yyyy yy", "2009 yy"},             // the long form wins and the short one stays
        {"d/dd", "d/07"},
        {"Md", "37"},
        {"\x83\x73s", "\x83\x73" "9"},      // an "s" that is a Shift_JIS trail byte is not replaced
    };
    for (const Row& row : rows)
        EXPECT_EQ(CVarFunctions::FormatDate(row.format, t, CHARSET_SJIS), row.expected) << row.format;
}

TEST_F(VarFunctions, Files) {
    test::TempDir game, save;
    game.Write("data/a.txt", "123456789");
    game.Write("empty.bin", "");
    save.Write("slot.dat", "x");
    const std::string home = Platform::GetCurrentDirectory();
    // SetCurrentDirectory, like GetFileModifiedTime below, returns false on success.
    ASSERT_FALSE(Platform::SetCurrentDirectory(game.Path()));
    context.gameDataPath = game.Path();
    context.saveDataPath = save.Path();

    EXPECT_EQ(Value({{"system", "file_exist"}, {"file", "data/a.txt"}}), "1");
    // Backslash separators and a different letter case still find the file.
    EXPECT_EQ(Value({{"system", "file_exist"}, {"file", "data\\A.TXT"}}), "1"); // Windows-made names
    // file_exist looks in the game folder unless save=1 is given.
    EXPECT_EQ(Value({{"system", "file_exist"}, {"file", "slot.dat"}}), "0");
    EXPECT_EQ(Value({{"system", "file_exist"}, {"file", "slot.dat"}, {"save", "1"}}), "1");
    EXPECT_EQ(Value({{"system", "file_exist"}, {"file", "data"}}), "0"); // folders do not open
    EXPECT_FALSE(Var("r")->IsString());
    EXPECT_EQ(Platform::GetCurrentDirectory(), game.Path()); // back in the game folder

    // For the nine digits "123456789" this is the CRC-32 check value, in lowercase hex with no
    // prefix by default.
    EXPECT_EQ(Value({{"system", "file_crc"}, {"file", "data/a.txt"}}), "cbf43926");
    EXPECT_EQ(Value({{"system", "file_crc"}, {"file", "data/a.txt"}, {"caps", "1"}, {"zerox", "1"}}), "0xCBF43926");
    EXPECT_EQ(Value({{"system", "file_crc"}, {"file", "data/a.txt"}, {"caps", "0"}, {"zerox", "0"}}), "cbf43926");
    // The value is not zero-padded, so an empty file gives "0x0". A missing file gives the empty
    // string.
    EXPECT_EQ(Value({{"system", "file_crc"}, {"file", "empty.bin"}, {"zerox", "1"}}), "0x0");
    EXPECT_EQ(Value({{"system", "file_crc"}, {"file", "missing"}}), "");
    EXPECT_TRUE(Var("r")->IsString());

    int64_t seconds = 0;
    ASSERT_FALSE(Platform::GetFileModifiedTime(save / "slot.dat", seconds));
    std::time_t mtime = static_cast<std::time_t>(seconds);
    std::tm local = *std::localtime(&mtime);
    // With no format, the result is the same as FormatDate with an empty format.
    EXPECT_EQ(Value({{"system", "file_update_time"}, {"file", "slot.dat"}}),
              CVarFunctions::FormatDate("", local, 0));
    EXPECT_EQ(Value({{"system", "file_update_time"}, {"file", "slot.dat"}, {"format", "yyyy"}}),
              std::to_string(local.tm_year + 1900));
    // file_update_time looks in the save folder, where slot.dat exists but data/a.txt does not. In
    // that case it answers the noexist value, or "" when none is given.
    EXPECT_EQ(Value({{"system", "file_update_time"}, {"file", "data/a.txt"}, {"noexist", "none"}}), "none");
    EXPECT_EQ(Value({{"system", "file_update_time"}, {"file", "missing"}}), "");
    EXPECT_EQ(Platform::GetCurrentDirectory(), game.Path());

    // A save folder that does not exist holds no files.
    context.saveDataPath = game / "no-such-folder";
    // A save folder that does not exist gives 0 and leaves the current directory unchanged.
    EXPECT_EQ(Value({{"system", "file_exist"}, {"file", "data/a.txt"}, {"save", "1"}}, "gone"), "0");
    EXPECT_EQ(Platform::GetCurrentDirectory(), game.Path());
    ASSERT_FALSE(Platform::SetCurrentDirectory(home));
}

} // namespace
} // namespace velmora
