/*
 * Parses script text with ParseToLines and compares the blocks it reports against expected lists.
 * Each block is one string: the line number, a tab, then the block's text form. A tag's text form
 * is its name followed by key,value pairs, emitted in key order rather than source order, with
 * commas inside values escaped. Each Case names the behaviour for SCOPED_TRACE and may choose the
 * charset kind and a tag.ini text. Each ParseToLines call starts from fresh parser state.
 */
#include <gtest/gtest.h>

#include "ScriptParserTestUtil.h"

using velmora::CHARSET_SJIS;
using velmora::CHARSET_UTF8;
using velmora::test::ParseToLines;

namespace {

// The text form of a Text block starts with backslash, backslash, comma; a Warning with "`,".
#define TX "\\\\,"
#define WARN "`,"

// Expected warning for a letter line that has items when no tag.ini is given.
const char kNoTagIni[] =
    WARN "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
// Expected warning when tag.ini lacks the line tag's section, or lacks a key for one of its items.
const char kNoEntry[] = WARN "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が"
                             "見つからないか、不足しているため、無視されます。";
// Section "name" maps items 0 and 1 to file and label, and "blank" maps item 0 to p. "gap" defines
// only key 1, so a lone empty item there has no key 0.
const char kTagIni[] = "[name]\n0=file\n1=label\n[blank]\n0=p\n[gap]\n1=x\n";

struct Case {
    const char* what;
    std::string source;
    std::vector<std::string> expected;
    // Shift_JIS unless a case asks otherwise. A null tagIni means the parse runs without a
    // tag.ini.
    int32_t kind = CHARSET_SJIS;
    const char* tagIni = nullptr;
};

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A mismatch prints the whole line vectors, and the trace names the failing case.
        EXPECT_EQ(ParseToLines(c.source, c.kind, c.tagIni), c.expected);
    }
}

// A tag split over several lines is reported at its closing line. Blanks, comments and escapes
// shape the values, and a key given twice keeps its later value.
TEST(CVelmoraParser, Tags) {
    RunCases({
        {"unquoted and quoted values",
         "[font size=24 color=\"0xFF0000\"]",
         {"1\tfont,color,0xFF0000,size,24"}},
        {"a tag over three lines is the same block, emitted on its last line",
         "[font\nsize=24\ncolor=\"0xFF0000\"]",
         {"3\tfont,color,0xFF0000,size,24"}},
        {"blanks around the equals sign", "[font size = 24 ]", {"1\tfont,size,24"}},
        {"// ends an unquoted value and comments out the rest of the line, bracket included",
         "[font size=24//x]\ncolor=red]",
         {"2\tfont,color,red,size,24"}},
        {"comments are not recognised inside quotes",
         "[font face=\"a//b;c /*d*/ e\"]",
         {"1\tfont,face,a//b;c /*d*/ e"}},
        {"a flag has the empty value; a repeated key keeps the later value",
         "[a flag k=1 k=2]",
         {"1\ta,flag,,k,2"}},
        {"a flag right before the bracket", "[a x]", {"1\ta,x,"}},
        {"; comment inside a tag", "[a k=v;c\n j=2]", {"2\ta,j,2,k,v"}},
        {"block comment after the name", "[a/*c*/ k=1]", {"1\ta,k,1"}},
        {"escapes in quoted and unquoted values", "[a k=\"x\\\"y\" j=a\\ b]", {"1\ta,j,a b,k,x\"y"}},
        {"a quoted value may hold a newline", "[a k=\"one\ntwo\"]", {"2\ta,k,one\ntwo"}},
        {"commas in values are escaped in the text form", "[a k=1,2]", {"1\ta,k,1\\,2"}},
        {"empty value before the bracket", "[a k=]", {"1\ta,k,"}},
        {"a value without a key is dropped", "[a =5]", {"1\ta"}},
        {"empty brackets yield nothing", "[ ][]", {}},
        {"the name ends at a blank or the bracket only", "[a=1]", {"1\ta=1"}},
    });
}

// A text run is reported at the line where it ends, so an escaped newline or a multi-line block
// comment moves it down. Blanks at line starts, tabs and carriage returns are dropped, while trail
// bytes that look like "[" or "\" stay text.
TEST(CVelmoraParser, TextRunsAndComments) {
    RunCases({
        {"escaped bracket stays in the text", "1a\\[b]", {"1\t" TX "1a[b]"}},
        {"text, tag, text on one line", "1a[r]2b", {"1\t" TX "1a", "1\tr", "1\t" TX "2b"}},
        {"@ is a tag of its own", "1a@2b\n@", {"1\t" TX "1a", "1\t@", "1\t" TX "2b", "2\t@"}},
        {"escaped blank survives as indentation", "   \\ word", {"1\t" TX " word"}},
        {"a lone escaped blank", "\\ ", {"1\t" TX " "}},
        {"a line of blanks yields nothing", "    \n1a", {"2\t" TX "1a"}},
        {"indentation is dropped", "  1a", {"1\t" TX "1a"}},
        {"; comment mid-text", "1a;b\n", {"1\t" TX "1a"}},
        {"// comment mid-text keeps the blank before it", "1a // c\n", {"1\t" TX "1a "}},
        {"block comment mid-text joins the parts", "1a/*x*/b", {"1\t" TX "1ab"}},
        {"block comment over lines counts them", "1a/*x\ny*/b\n2c", {"2\t" TX "1ab", "3\t" TX "2c"}},
        {"a slash that opens no comment is text", "1/2", {"1\t" TX "1/2"}},
        {"tabs and carriage returns vanish", "1a\tb\r\n", {"1\t" TX "1ab"}},
        {"escaped newline stays in the run", "1a\\\n2b\n3c", {"2\t" TX "1a\n2b", "3\t" TX "3c"}},
        {"escaped escape, @ and ;", "1a\\\\b\\@\\;c", {"1\t" TX "1a\\b@;c"}},
        {"escape at the end of the buffer", "1a\\", {"1\t" TX "1a"}},
        {"comment-only lines", "// c\n; d\n/* e */\n1a", {"4\t" TX "1a"}},
        {"unterminated block comment swallows the rest", "1a\n/* x\n[tag]\n", {"1\t" TX "1a"}},
        {"Shift_JIS trail bytes '[' and '\\' are not syntax",
         "\x81\x5B[r]\x83\x5C",
         {"1\t" TX "\x81\x5B", "1\tr", "1\t" TX "\x83\x5C"}},
        {"a stray lead byte does not swallow the line break",
         "1\x81\n2a\n",
         {"1\t" TX "1\x81", "2\t" TX "2a"}},
        {"UTF-8 text", "あ[r]い", {"1\t" TX "あ", "1\tr", "1\t" TX "い"}, CHARSET_UTF8},
        {"empty input", "", {}},
    });
}

// A label line reports its own line. A letter line with items needs a tag.ini entry for each item
// position; otherwise it becomes a warning. Items keep their inner blanks.
TEST(CVelmoraParser, LabelsAndLineTags) {
    RunCases({
        {"label at line head: its block carries its own line, not the next one",
         "*start\n1a",
         {"1\t*,start", "2\t" TX "1a"}},
        {"* mid-line is text", "1*x", {"1\t" TX "1*x"}},
        {"escaped * at line head is text", "1a\n\\*x", {"1\t" TX "1a", "2\t" TX "*x"}},
        {"label with CRLF", "*lab\r\n", {"1\t*,lab"}},
        {"label with a comment", "*lab\t; c\n", {"1\t*,lab"}},
        {"label at the end of the buffer", "*lab", {"1\t*,lab"}},
        {"letter line without items is a tag", "name\n", {"1\tname"}},
        {"letter line with items and no tag.ini", "name a,b\n", {std::string("1\t") + kNoTagIni}},
        {"line tag mapped through tag.ini", "name a,b\n", {"1\tname,file,a,label,b"}, CHARSET_SJIS, kTagIni},
        {"line tag with CRLF ends at the CR",
         "name a\r\n1x",
         {"1\tname,file,a", "2\t" TX "1x"},
         CHARSET_SJIS,
         kTagIni},
        {"more items than keys", "name a,b,c\n", {std::string("1\t") + kNoEntry}, CHARSET_SJIS, kTagIni},
        {"no section", "other a\n", {std::string("1\t") + kNoEntry}, CHARSET_SJIS, kTagIni},
        {"name and blanks only: one empty item", "blank   \n", {"1\tblank,p,"}, CHARSET_SJIS, kTagIni},
        {"name and blanks only needs key 0",
         "gap   \n",
         {std::string("1\t") + kNoEntry},
         CHARSET_SJIS,
         kTagIni},
        {"a comment after the name leaves one empty item",
         "blank ;c\n",
         {"1\tblank,p,"},
         CHARSET_SJIS,
         kTagIni},
        {"items keep their blanks", "name a, b\n", {"1\tname,file,a,label, b"}, CHARSET_SJIS, kTagIni},
        {"& at line head is a directive line",
         "&foo\n",
         {"1\t" WARN "未知のプリプロセッサ &foo が見つかりました。無視されます。"}},
    });
}

// "&scpsupport mode=add" registers a command to insert after a text line ending in a newline, and
// may be limited to a last character with char=. A char entry takes precedence over the catch-all,
// entries without char accumulate, and init or a bare &scpsupport clears them all.
TEST(CVelmoraParser, LineEndInsertion) {
    RunCases({
        {"text line ending in a newline inserts; a line ending with a tag does not",
         "[&scpsupport mode=add command=r]\n1a\n2b[p]\n",
         {"2\t" TX "1a", "2\tr", "3\t" TX "2b", "3\tp"}},
        {"addsp with an @ command", "[&scpsupport mode=addsp command=@click]\n1a\n", {"2\t" TX "1a", "2\t@"}},
        {"a character entry wins over the catch-all",
         "[&scpsupport mode=add char=a command=x][&scpsupport mode=add command=y]\n1a\n1b\n",
         {"2\t" TX "1a", "2\tx", "3\t" TX "1b", "3\ty"}},
        {"entries accumulate",
         "[&scpsupport mode=add command=x][&scpsupport mode=add command=y]\n1a\n",
         {"2\t" TX "1a", "2\tx", "2\ty"}},
        {"init clears", "[&scpsupport mode=add command=x][&scpsupport mode=init]\n1a\n", {"2\t" TX "1a"}},
        {"no parameters clears, also as a line",
         "[&scpsupport mode=add command=x]\n&scpsupport\n1a\n",
         {"3\t" TX "1a"}},
        {"no newline at the end: no insertion", "[&scpsupport mode=add command=x]\n1a", {"2\t" TX "1a"}},
        {"the last character is read before a comment",
         "[&scpsupport mode=add char=a command=x]\n1a;c\n",
         {"2\t" TX "1a", "2\tx"}},
        {"an escaped last character counts",
         "[&scpsupport mode=add char=[ command=x]\n1\\[\n",
         {"2\t" TX "1[", "2\tx"}},
        {"a line of blanks still ends a text run", "[&scpsupport mode=add command=x]\n   \n", {"2\tx"}},
        {"UTF-8 three-byte key",
         "[&scpsupport mode=add char=。 command=@]\n1あ。\n1い\n",
         {"2\t" TX "1あ。", "2\t@", "3\t" TX "1い"},
         CHARSET_UTF8},
        {"Shift_JIS two-byte key",
         "[&scpsupport mode=add char=\x81\x42 command=@]\n1\x81\x42\n1\x81\x41\n",
         {"2\t" TX "1\x81\x42", "2\t@", "3\t" TX "1\x81\x41"}},
    });
}

// &autoinsert inserts at line heads, blank lines or line ends. Inserted text is parsed once, at
// the line that triggered it, and never triggers insertion itself. &linetag allow=0 turns letter
// lines into text while labels still work, and a prefix limits line tags to lines that start with
// it.
TEST(CVelmoraParser, Directives) {
    RunCases({
        {"unknown directive",
         "[&foo a=1]",
         {"1\t" WARN "未知のプリプロセッサ &foo が見つかりました。無視されます。"}},
        {"scpsupport without mode",
         "[&scpsupport char=a]",
         {"1\t" WARN "&scpsupport modeパラメータが不正です。"}},
        {"scpsupport with a bad mode",
         "[&scpsupport mode=bad]",
         {"1\t" WARN "&scpsupport modeパラメータが不正です。"}},
        {"autoinsert with an unknown target", "[&autoinsert target=other command=x]\n1a", {"2\t" TX "1a"}},
        {"line-head insertion only before text runs at line head",
         "[&autoinsert target=linehead command=\"[lh]\"]\n1a\n\n2b[r]3c\n",
         {"2\tlh", "2\t" TX "1a", "4\tlh", "4\t" TX "2b", "4\tr", "4\t" TX "3c"}},
        {"blank-line insertion",
         "[&autoinsert target=blankline command=\"[bl]\"]\n\n1a\n\n",
         {"2\tbl", "3\t" TX "1a", "4\tbl"}},
        {"line-end insertion and switching it off",
         "[&autoinsert target=lineend command=@]\n1a\n[&autoinsert target=lineend]\n2b\n",
         {"2\t" TX "1a", "2\t@", "4\t" TX "2b"}},
        {"no nested insertion; indentation measured on the line, not the inserted text",
         "[&autoinsert target=linehead command=\"  1x\"]\n   \\ y\n",
         {"2\t" TX "1x", "2\t" TX " y"}},
        {"inserted text may replace the insert text it comes from",
         "[&autoinsert target=linehead command=\"[&autoinsert target=linehead "
         "command=\\\"1b\\\"]1a\"]\n2x\n3y\n",
         {"2\t" TX "1a", "2\t" TX "2x", "3\t" TX "1b", "3\t" TX "3y"}},
        {"inserted newlines do not move the line number",
         "[&autoinsert target=lineend command=\"1z\n\"]\n1a\n1b",
         {"3\t" TX "1a", "3\t" TX "1z", "4\t" TX "1b"}},
        {"linetag allow=0: letter lines are text, labels stay",
         "[&linetag allow=0]\nabc\n*lab\n",
         {"2\t" TX "abc", "3\t*,lab"}},
        {"linetag with a prefix",
         "[&linetag allow=1 prefix=#]\n#go\nabc\n*lab\n",
         {"2\tgo", "3\t" TX "abc", "4\t*,lab"}},
        {"linetag allow=1 without prefix turns letter lines back on",
         "[&linetag allow=0][&linetag allow=1]\nabc\n",
         {"2\tabc"}},
        {"linetag without allow", "[&linetag]\n&foo\n", {"2\t" TX "&foo"}},
    });
}

// The body up to [/lua] becomes the script parameter verbatim. The closer is searched byte-aligned
// to characters, and the name must be lowercase.
TEST(CVelmoraParser, LuaBlocks) {
    RunCases({
        {"body up to [/lua], brackets inside kept",
         "[lua]\nx = '[r]'\n[/lua]\n1a",
         {"1\tlua,script,\nx = '[r]'\n", "4\t" TX "1a"}},
        {"no closer: no script, nothing after, and a warning at the tag's line",
         "1a\n[lua]\nx=1\n[r]",
         {"1\t" TX "1a",
          "2\t" WARN "[lua] に対応する [/lua] がないため、ファイルの終わりまでのスクリプトは実行されません。",
          "2\tlua"}},
        {"parameters are kept", "[lua a=1]y[/lua]", {"1\tlua,a,1,script,y"}},
        {"a closer starting inside a double-byte character is not one",
         "[lua]\x81[/lua][/lua]",
         {"1\tlua,script,\x81[/lua]"}},
        {"the name is case-sensitive", "[LUA]x[/lua]", {"1\tLUA", "1\t" TX "x", "1\t/lua"}},
    });
}

TEST(CVelmoraParser, AnUnclosedTagIsDroppedWithAWarningAtTheLineItOpened) {
    // Builds the expected warning for a tag that opened on `line` with the text `opened`.
    auto unclosed = [](int line, const char* opened) {
        return std::to_string(line) + "\t" WARN "閉じられていないタグ " + opened +
               " があるため、ファイルの終わりまでが無視されます。";
    };
    RunCases({
        {"the lines after it, [exit] included, are gone",
         "1a\n[jump label=\"x\n2b\n[exit]\n",
         {"1\t" TX "1a", unclosed(2, "[jump")}},
        {"a bracket alone at the end", "1a[", {"1\t" TX "1a", unclosed(1, "[")}},
        {"unterminated tag", "[a k=1", {unclosed(1, "[a")}},
        {"unterminated quote", "[a k=\"abc]\n", {unclosed(1, "[a")}},
        {"unterminated name", "[a\n", {unclosed(1, "[a")}},
        {"a tag closed on a later line is no problem", "[a\nk=1]\n", {"2\ta,k,1"}},
    });
}

TEST(CVelmoraParser, PreprocessorStateIsPerParser) {
    // The first parse turns line tags off. The second, separate parse still reads "abc" as a tag.
    EXPECT_EQ(ParseToLines("[&linetag allow=0]\nabc\n"), (std::vector<std::string>{"2\t" TX "abc"}));
    EXPECT_EQ(ParseToLines("abc\n"), (std::vector<std::string>{"1\tabc"}));
}

} // namespace
