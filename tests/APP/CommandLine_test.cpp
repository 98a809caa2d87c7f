/*
 * Checks two helpers. ParseCommandLine turns one command-line string into a map: a word starting
 * with '-' or '/' becomes a key, an ordinary word after it becomes its value, and any other word
 * is stored under "0", "1", ... in order. JoinCommandLine turns argv items into such a string, and
 * parsing that string gives the items back.
 */
#include <gtest/gtest.h>

#include "APP/CommandLine.h"

using velmora::ParseCommandLine;
using Map = std::map<std::string, std::string>;

// The table also pins these rules: a switch followed by another switch gets "", single and double
// quotes both group words, an unclosed quote runs to the end, and a repeated switch keeps its last
// value.
TEST(ParseCommandLine, Table) {
    struct Case {
        const char* text;
        Map expected;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"-fsr", {{"fsr", ""}}},
        {"/p 1234", {{"p", "1234"}}},
        {"game.exe", {{"0", "game.exe"}}},
        {"a b  c", {{"0", "a"}, {"1", "b"}, {"2", "c"}}},
        {"-fsr -S", {{"fsr", ""}, {"S", ""}}},
        {"-x   /y", {{"x", ""}, {"y", ""}}},
        {"\"my game\" -k 'v w' rest", {{"0", "my game"}, {"k", "v w"}, {"1", "rest"}}},
        {"-k \"unterminated value", {{"k", "unterminated value"}}},
        {"-k 1 -k 2", {{"k", "2"}}},
        {"-maxframes 10 -headless", {{"maxframes", "10"}, {"headless", ""}}},
        {"dir -", {{"0", "dir"}, {"", ""}}},
    };
    // Each case starts from an empty map, so a result shows only what that one string produced.
    for (const Case& c : cases) {
        Map out;
        ParseCommandLine(c.text, out);
        EXPECT_EQ(out, c.expected) << "command line: [" << c.text << "]";
    }
}

// argv[0] is the program name and does not come back. The empty value after -title and the
// apostrophe in "it's" come through as "" and "it's".
TEST(JoinCommandLine, RoundTripsArgvItems) {
    const char* argv[] = {"velmora", "my games/demo", "-maxframes", "3", "-title", "", "it's"};
    Map out;
    ParseCommandLine(velmora::JoinCommandLine(7, argv), out);
    Map expected = {{"0", "my games/demo"}, {"maxframes", "3"}, {"title", ""}, {"1", "it's"}};
    EXPECT_EQ(out, expected);
}

// The predicate returns true only for "/games", which then stays positional as "0". "/fsr" becomes
// a switch, and "/tmp/new.png" still ends up as the value of -shot.
TEST(JoinCommandLine, AbsolutePathsStayPositional) {
    const char* argv[] = {"velmora", "/games", "/fsr", "-shot", "/tmp/new.png"};
    Map out;
    ParseCommandLine(velmora::JoinCommandLine(5, argv, [](const std::string& p) { return p == "/games"; }), out);
    Map expected = {{"0", "/games"}, {"fsr", ""}, {"shot", "/tmp/new.png"}};
    EXPECT_EQ(out, expected);
}
