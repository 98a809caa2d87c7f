// The generic scanner with a syntax of its own: the hooks it calls and in which order.
#include <gtest/gtest.h>

#include "SCRIPT/CScriptParser.h"
#include "SCRIPT/CharsetKind.h"

using namespace velmora;

namespace {

// Records every hook with the current line number. The syntax uses @ as a one-character tag, []
// and <> as tag brackets, # for line comments and * for line commands, with letter lines off.
class CRecordingParser : public CScriptParser {
public:
    CRecordingParser() {
        AddSingleCharTag('@');
        AddTagBracket('[', ']');
        AddTagBracket('<', '>');
        AddLineComment("#");
        AddLineCommandChar('*');
        SetLetterLines(false);
    }
    std::vector<std::string> events;

    void OnSingleCharTag(char ch) override { Log("single " + std::string(1, ch)); }
    void OnLineCommand(char prefix, const std::string& name, const std::vector<std::string>& items) override {
        std::string e = "command " + std::string(1, prefix) + " " + name;
        for (const std::string& i : items)
            e += " |" + i;
        Log(e);
    }
    void OnTag(char open, char close, const std::string& name, Parameters& parameters) override {
        std::string e = "tag " + std::string(1, open) + std::string(1, close) + " " + name;
        for (const auto& kv : parameters)
            e += " " + kv.first + "=" + kv.second;
        Log(e);
    }
    void OnLineHead() override { Log("linehead"); }
    void OnText(std::string& text) override { Log("text " + text); }
    void OnLineEnd(const std::string& lastChar) override { Log("lineend " + lastChar); }
    void OnBlankLine() override { Log("blank"); }

private:
    void Log(const std::string& e) { events.push_back(std::to_string(GetLine()) + " " + e); }
};

TEST(CScriptParser, HooksInOrderWithAConfiguredSyntax) {
    CRecordingParser p;
    const std::string source = "12\n\n<t a=1 b>\n*l x,y\n# comment\n\\ 3@ab\xE3\x81\x82\n[u]";
    p.Init(source, CHARSET_UTF8);
    p.Parse();
    EXPECT_EQ(p.events, (std::vector<std::string>{
                            "1 linehead",
                            "1 text 12",
                            "1 lineend 2",
                            "2 blank",
                            "3 tag <> t a=1 b=",
                            "5 command * l |x |y",
                            "6 linehead",
                            "6 text  3",
                            "6 single @",
                            "6 text ab\xE3\x81\x82",
                            "6 lineend \xE3\x81\x82",
                            "7 tag [] u",
                        }));
}

TEST(CScriptParser, InsertTextParsesInPlaceWithoutNesting) {
    struct CInserting : CRecordingParser {
        void OnSingleCharTag(char ch) override {
            CRecordingParser::OnSingleCharTag(ch);
            InsertText("[in]@x\n"); // the @ inside does not insert again
        }
    } p;
    const std::string source = "1@2\n3";
    p.Init(source, CHARSET_SJIS);
    p.Parse();
    EXPECT_EQ(p.events, (std::vector<std::string>{"1 linehead", "1 text 1", "1 single @", "1 tag [] in",
                                                  "1 single @", "1 text x", "1 lineend x", "1 text 2",
                                                  "1 lineend 2", "2 linehead", "2 text 3"}));
}

} // namespace
