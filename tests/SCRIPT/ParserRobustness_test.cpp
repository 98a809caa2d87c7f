// Broken and hostile input: the parser must finish without reading outside its buffer (run under
// AddressSanitizer) and without work that grows faster than the input.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ScriptParserTestUtil.h"

using namespace velmora;

namespace {

const char kTagIni[] = "[name]\n0=file\n1=label\n";

// Parses from a heap block of exactly the input's size, so that any read past the end is caught.
CScriptBlockList ParseExact(const std::string& source, int32_t kind, bool simpleTags = true) {
    std::unique_ptr<char[]> exact(new char[source.size() ? source.size() : 1]);
    if (!source.empty()) std::memcpy(exact.get(), source.data(), source.size());
    CVelmoraParser parser;
    parser.SetSimpleTagReader(simpleTags);
    parser.SetTagIni(kTagIni, kind);
    parser.Init(exact.get(), source.size(), kind);
    parser.Parse();
    return parser.TakeBlocks();
}

void ExpectSaneLines(const CScriptBlockList& blocks, const std::string& source) {
    int32_t lines = 1;
    for (char c : source)
        lines += c == '\n';
    for (const CScriptBlock& b : blocks) {
        EXPECT_GE(b.line, 1);
        EXPECT_LE(b.line, lines);
    }
}

TEST(ParserRobustness, TruncatedAndUnterminatedInput) {
    const std::vector<std::string> inputs = {
        "\x81",
        "1a\x81",
        "\xE3\x81",
        "\xF0\x9F",
        "\xFF\xFF",
        "[a k=\x81",
        "[a k=\"\x81",
        "[a k=\"\\",
        "/*\x81",
        "/*",
        "/",
        "//",
        ";",
        "\\",
        "[",
        "[a",
        "[a k",
        "[a k=",
        "[a k=\"",
        "\"",
        "*",
        "*\x81",
        "name \x81",
        "name a,\\",
        "[lua]\xE3",
        "[lua][/lu",
        "   \\",
        "[&scpsupport mode=add command=x]\n1\xE3\n",
        "[&autoinsert target=linehead command=\"[lh\"]\n1a",
        "[&autoinsert target=lineend command=\"/*\"]\n1a\n2b\n",
        "[&autoinsert target=blankline command=\"[lua]\"]\n\n1a",
        std::string("1a\0[r]", 6),
        // Inserted text that frees the map entry it came from, then goes on.
        "[&scpsupport mode=add command=\"&scpsupport mode=init]1xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"]\n1a\n1b\n",
    };
    for (const std::string& in : inputs) {
        for (int32_t kind : {CHARSET_SJIS, CHARSET_UTF8}) {
            SCOPED_TRACE(in + " / kind " + std::to_string(kind));
            ExpectSaneLines(ParseExact(in, kind), in);
        }
    }
    // Scanning stops at a zero byte.
    EXPECT_EQ(test::Render(ParseExact(std::string("1a\0[r]", 6), CHARSET_SJIS), CHARSET_SJIS),
              (std::vector<std::string>{"1\t\\\\,1a"}));
    // An inserted text that opens a comment or a lua block does not eat the script after it.
    EXPECT_EQ(test::Render(ParseExact("[&autoinsert target=lineend command=\"/*\"]\n1a\n2b", CHARSET_SJIS),
                           CHARSET_SJIS),
              (std::vector<std::string>{"2\t\\\\,1a", "3\t\\\\,2b"}));
}

TEST(ParserRobustness, RandomBytes) {
    // Bytes drawn mostly from the syntax characters and lead bytes, to reach the odd paths often.
    const std::string alphabet =
        std::string("[]@*\\\"=;/ \t\r\n\n,&aZ1luxa") + "\x81\x82\xE3\xF0\x5B\x5C\x80\xFF";
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        std::string in(1 + next() % 2048, '\0');
        bool biased = round % 2 == 0;
        for (char& c : in)
            c = biased ? alphabet[next() % alphabet.size()] : static_cast<char>(next() & 0xFF);
        for (int32_t kind : {CHARSET_SJIS, CHARSET_UTF8})
            ExpectSaneLines(ParseExact(in, kind), in);
    }
}

TEST(ParserRobustness, HugeLinesAreOneBlockEach) {
    // Large enough that quadratic work would not finish; small enough to stay quick under ASan.
    const size_t size = 20u << 20;
    const size_t smaller = 6u << 20;
    {
        std::string text = "1" + std::string(size, 'a');
        CScriptBlockList blocks = ParseExact(text, CHARSET_SJIS);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].command.size(), size + 1);
    }
    {
        std::string japanese;
        japanese.reserve(size);
        while (japanese.size() < smaller)
            japanese += "\x82\xA0\x83\x5C";
        CScriptBlockList blocks = ParseExact(japanese + "\n", CHARSET_SJIS);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].command, japanese);
    }
    {
        std::string value(smaller, 'v');
        CScriptBlockList blocks = ParseExact("[t k=\"" + value + "\" j=" + value + "]", CHARSET_SJIS);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].parameters["k"].size(), smaller);
        EXPECT_EQ(blocks[0].parameters["j"].size(), smaller);
    }
    {
        // Escapes and comment-like slashes all through a long line.
        std::string noisy;
        while (noisy.size() < smaller)
            noisy += "1\\\\/x\t";
        CScriptBlockList blocks = ParseExact(noisy + "//" + std::string(1000, 'c') + "\n", CHARSET_SJIS);
        ASSERT_EQ(blocks.size(), 1u);
    }
}

} // namespace

// The quick reader of one-line tags and the general reader must agree on every input, in every
// character set: random tags built from the bytes that matter to either of them.
TEST(ParserRobustness, QuickTagReaderAgreesWithTheGeneralOne) {
    const std::vector<std::string> pieces = {
        "[", "]", "=", "\"", " ", "  ", "\n", "\t", "\r", ";", "/", "//", "/*", "*/", "\\", "@", "k", "v",
        "name", "a/b.png", "\x81", "\x81\"", "\x81]", "\xE3\x81\x82", "\x82\x5C", "[lyc id=x]", "[&linetag allow=1]"};
    uint32_t seed = 7;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string source;
        const int n = 1 + static_cast<int>(next() % 24);
        for (int i = 0; i < n; ++i)
            source += next() % 3 == 0 ? "[t k=v j=\"q q\"]" : pieces[next() % pieces.size()];
        for (int32_t kind : {CHARSET_SJIS, CHARSET_UTF8}) {
            const std::vector<std::string> quick = test::Render(ParseExact(source, kind, true), kind);
            const std::vector<std::string> general = test::Render(ParseExact(source, kind, false), kind);
            ASSERT_EQ(quick, general) << "source: " << source << " kind " << kind;
        }
    }
}

