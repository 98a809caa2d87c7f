/*
 * Runs the tool's parse subcommand as a separate process and checks its printed blocks. Each block
 * prints as one line: the script line number, a tab, then the command and its parameter names and
 * values joined by commas, with commas inside values escaped. Script bytes are passed through as
 * they are. Other rows check that the -charset option can stand before or after the path, and that
 * bad options, missing files and a missing path fail with a message.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace velmora;

namespace {

std::string Tool() {
    return test::ToolBinary();
}

TEST(ParseTool, PrintsLineTabTextFormWithTheTagIniBesideTheScript) {
    test::TempDir dir;
    dir.Write("game/tag.ini", "[bg]\n0=file\n");
    // Shift_JIS bytes come out unconverted: 0x82 0xA0 is "あ", 0x83 0x5C ends in a backslash.
    std::string script = dir.Write("game/main.iet", "*start\r\n\x82\xA0\x83\x5C[r]\r\nbg a,b\r\n[&foo]\r\n"
                                                    "[jump label=\"x,y\"]\r\n");
    std::string out;
    ASSERT_EQ(test::RunCommand(Tool() + " parse " + script, &out), 0) << out;
    EXPECT_EQ(
        out,
        "1\t*,start\n"
        "2\t\\\\,\x82\xA0\x83\x5C\n"
        "2\tr\n"
        "3\t`,スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、"
        "不足しているため、無視されます。\n"
        "4\t`,未知のプリプロセッサ &foo が見つかりました。無視されます。\n"
        "5\tjump,label,x\\,y\n");
}

// Under utf-8 the lone 0x81 is one text block and [r] a tag. Under sjis, 0x81 is a lead byte that
// takes the '[' after it as its second byte, so the whole of "\x81[r]" becomes text.
TEST(ParseTool, CharsetOption) {
    test::TempDir dir;
    std::string script = dir.Write("u.iet", "\x81[r]");
    std::string out;
    ASSERT_EQ(test::RunCommand(Tool() + " parse " + script + " -charset utf-8", &out), 0) << out;
    EXPECT_EQ(out, "1\t\\\\,\x81\n1\tr\n");
    ASSERT_EQ(test::RunCommand(Tool() + " parse -charset sjis " + script, &out), 0) << out;
    EXPECT_EQ(out, "1\t\\\\,\x81[r]\n");
}

// Every row must exit with a non-zero status and print its message. A directory path counts as no
// such file, and no arguments at all print the usage.
TEST(ParseTool, BadArgumentsAndMissingFilesFail) {
    test::TempDir dir;
    std::string script = dir.Write("s.iet", "1a");
    struct Row {
        std::string args;
        std::string message;
    };
    const Row rows[] = {
        {script + " -bogus", "unknown option \"-bogus\""},
        {script + " -charset latin1", "unknown charset \"latin1\""},
        {script + " -charset", "-charset needs a value"},
        {dir / "missing.iet", "no such file"},
        {dir.Path(), "no such file"},
        {"", "usage"},
    };
    for (const Row& r : rows) {
        std::string out;
        EXPECT_NE(test::RunCommand(Tool() + " parse " + r.args, &out), 0) << r.args;
        EXPECT_NE(out.find(r.message), std::string::npos) << r.args << ": " << out;
    }
}

} // namespace
