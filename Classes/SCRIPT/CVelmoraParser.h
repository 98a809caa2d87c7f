// The engine's scenario syntax on top of the generic scanner: `@` and `[name key=value ...]` tags,
// `*label` lines, line tags mapped through `tag.ini`, "//", ";" and "/* */" comments, the `lua`
// block and the pre-processor directives `&linetag`, `&scpsupport` and `&autoinsert`. The parser
// never fails: what it does not understand becomes text, malformed directives become Warning blocks.
//
// Pre-processor state lives in the parser object, so every file starts with the defaults.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "APP/CIni.h"
#include "SCRIPT/CScript.h"
#include "SCRIPT/CScriptParser.h"

namespace velmora {

class CFileFactory;

class CVelmoraParser : public CScriptParser {
public:
    // Without a line-tag table: line tags with items become warnings.
    CVelmoraParser();
    // Loads the line-tag table `tagIniName` through `files`; a file that cannot be opened leaves the
    // table "not loaded". `charsetKind` is the character set the table is written in.
    explicit CVelmoraParser(CFileFactory& files, int32_t charsetKind = CHARSET_SJIS,
                            const std::string& tagIniName = "tag.ini");
    ~CVelmoraParser() override;

    // Replaces the line-tag table with `text` in INI form (the table counts as loaded).
    void SetTagIni(const std::string& text, int32_t charsetKind = CHARSET_SJIS);
    bool IsTagIniLoaded() const { return m_tagIniLoaded; }

    const CScript& GetScript() const { return m_script; }
    // Hands the parsed script over; the parser's is empty afterwards.
    CScript TakeScript();
    // The parsed blocks one by one (tests and tools); TakeBlocks empties the parser's script too.
    CScriptBlockList GetBlocks() const { return m_script.GetBlocks(); }
    CScriptBlockList TakeBlocks();

    using CScriptParser::Init;
    void Init(const char* source, size_t length, int32_t charsetKind) override;
    // Parsing a script as it is read: Init with room reserved in `script` (not the parser's own),
    // then ParseInto appends to it until it holds at least `blocks` blocks or the source ends (true
    // then). The source must stay where it is until the end.
    void InitInto(CScript& script, const char* source, size_t length, int32_t charsetKind);
    [[nodiscard]] bool ParseInto(CScript& script, size_t blocks);

    void OnSingleCharTag(char ch) override;
    void OnLineCommand(char prefix, const std::string& name, const std::vector<std::string>& items) override;
    void OnTag(char open, char close, const std::string& name, Parameters& parameters) override;
    void OnSimpleTag(char open, char close, std::string_view name, const ParameterView* parameters, size_t n) override;
    void OnUnclosedTag(char open, const std::string& name, int32_t line) override;
    void OnLineHead() override;
    void OnText(std::string& text) override;
    void OnLineEnd(const std::string& lastChar) override;
    void OnBlankLine() override;
    void ParseText() override;

protected:
    bool ShouldPause() const override { return m_pauseAt != 0 && m_out->ParsedCount() >= m_pauseAt; }

private:
    void SetUpSyntax();
    void Insert(const std::string& text);
    void AddWarning(const std::string& message);
    void AddWarning(const std::string& message, int32_t line);
    void Preprocess(const std::string& name, const Parameters& parameters);
    [[nodiscard]] bool CaptureLua(Parameters& parameters);

    CScript m_script;
    CScript* m_out = &m_script; // where blocks go: the parser's own script, or ParseInto's
    size_t m_pauseAt = 0;
    std::string m_blankLineInsert;
    std::string m_lineHeadInsert;
    std::string m_lineEndInsert;
    // Key: one character as its bytes, or empty for every line.
    std::map<std::string, std::string> m_lineEndTags;
    CIni m_tagIni;
    bool m_tagIniLoaded = false;
    const char* m_textStart = nullptr;
    int32_t m_lineTagLine = 0; // while a line tag becomes a tag: the line it stands on
};

} // namespace velmora
