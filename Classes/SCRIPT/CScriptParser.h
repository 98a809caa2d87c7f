// A table-driven scanner for tag languages. It knows only character classes (single-character tags,
// tag brackets, line commands, comments, the escape character) and reports what it finds through
// virtual hooks; a derived parser fills the tables with its syntax and turns the hooks into blocks.
//
// The scanner steps over multibyte characters whole, so a trail byte that happens to equal '[' or
// '\\' is never taken for syntax. A trail byte is never a newline or a zero, though: a stray lead
// byte at the end of a line must not swallow the line break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SCRIPT/CScriptParameters.h"

namespace velmora {

class CScriptParser {
public:
    using Parameters = CScriptParameters;

    // A set of stop bytes for the readers.
    class CCharSet {
    public:
        CCharSet() = default;
        explicit CCharSet(const char* chars);
        void Add(unsigned char c) { m_has[c] = 1; }
        bool Has(unsigned char c) const { return m_has[c] != 0; }

    private:
        uint8_t m_has[256] = {};
    };

    CScriptParser();
    CScriptParser(const CScriptParser&) = delete;
    CScriptParser& operator=(const CScriptParser&) = delete;
    virtual ~CScriptParser();

    // Attaches `length` bytes of `source` (which must outlive parsing); scanning also stops at the
    // first zero byte. The parser starts on line 1, at line head.
    virtual void Init(const char* source, size_t length, int32_t charsetKind);
    void Init(const std::string& source, int32_t charsetKind) {
        Init(source.data(), source.size(), charsetKind);
    }
    // The parser keeps pointers into the source: a temporary would be gone before Parse.
    void Init(std::string&& source, int32_t charsetKind) = delete;
    // Scans to the end of the buffer, calling the hooks, or until ShouldPause asks to stop at a line
    // head; a later Parse goes on from there.
    virtual void Parse();
    bool AtEnd() const { return m_cursor >= m_end; }

    // ---- hooks (the base class does nothing) ---------------------------------------------------
    virtual void OnSingleCharTag(char ch);
    virtual void OnLineCommand(char prefix, const std::string& name, const std::vector<std::string>& items);
    // `parameters` may be moved from.
    virtual void OnTag(char open, char close, const std::string& name, Parameters& parameters);
    // A tag the quick reader took whole: `name` (never empty) and `n` parameters sorted by key, each
    // key once, as views into the source that last only for the call. The default hands them to
    // OnTag as parameters.
    virtual void OnSimpleTag(char open, char close, std::string_view name, const ParameterView* parameters, size_t n);
    // A tag that the end of the buffer reached before its closer; it yields no block. `line` is
    // where it opened.
    virtual void OnUnclosedTag(char open, const std::string& name, int32_t line);
    virtual void OnLineHead();
    // `text` may be moved from.
    virtual void OnText(std::string& text);
    // `lastChar` is the last character of the text run with all its bytes.
    virtual void OnLineEnd(const std::string& lastChar);
    virtual void OnBlankLine();

    // ---- scanning operations ---------------------------------------------------------------------
    virtual void ParseLineCommand(char prefix);
    virtual void ParseTag(char open);
    virtual void ParseText();
    // Skips tabs, carriage returns and comments, plus blanks and/or newlines when asked; true when
    // anything was skipped.
    virtual bool SkipBlank(bool spaces, bool newlines);
    // Appends characters to `out` up to a byte of `stop` or the end. The escape character is dropped
    // and the character after it taken literally.
    virtual void ReadUntil(const CCharSet& stop, std::string& out);
    // The same, but reading also ends (after skipping them) at a tab, carriage return or comment.
    virtual void ReadUntilSkippingComments(const CCharSet& stop, std::string& out);

    // Parses `text` as if it stood at the current position, starting at line head. Blocks it yields
    // carry the current line. Ignored while an insertion is running. `text` is scanned in place: it
    // must not change while it is parsed (hooks that could change it pass a copy).
    void InsertText(const std::string& text);

    int32_t GetLine() const { return m_inserting ? m_insertLine : m_line; }
    // The line a line command began on (its hook runs after the newline that ends it was read).
    int32_t GetCommandLine() const { return m_commandLine; }
    // One-line ASCII tags take a quick reader that must give what the general one gives; tests
    // switch it off to compare the two.
    void SetSimpleTagReader(bool on) { m_simpleTagReader = on; }
    int32_t GetCharsetKind() const { return m_charsetKind; }

protected:
    // ---- syntax tables ---------------------------------------------------------------------------
    void AddSingleCharTag(char c);
    void AddTagBracket(char open, char close);
    void AddLineComment(const std::string& opener);
    void AddBlockComment(const std::string& opener, const std::string& closer);
    void AddLineCommandChar(char c);
    void ClearLineCommandChars();
    void SetLetterLines(bool on) { m_letterLines = on; }
    bool GetLetterLines() const { return m_letterLines; }

    // Asked at each line head between constructs (never inside inserted text): true pauses Parse.
    virtual bool ShouldPause() const { return false; }

    // ---- cursor access for derived parsers ---------------------------------------------------------
    const char* Cursor() const { return m_cursor; }
    const char* End() const { return m_end; }
    // Length of the character at `p` (1 for a single byte), never past the end, a newline or a zero.
    size_t CharLen(const char* p) const;
    // Moves the cursor to `p` (not before it), counting the newlines stepped over.
    void AdvanceTo(const char* p);
    bool IsLineHead() const { return m_lineHead != 0; }

private:
    struct Bracket {
        char open;
        char close;
        CCharSet nameStop; // " \n" and the closer
        CCharSet keyStop;  // " \n=" and the closer
    };
    struct BlockComment {
        std::string opener;
        std::string closer;
    };

    void Scan();
    bool ParseSimpleTag(char open, char close);
    bool IsCommentAt(const char* p) const;
    void RebuildClasses();
    void SetCharset(int32_t kind);
    bool SkipComment();
    void Read(const CCharSet& stop, std::string& out, bool stopAtComments);
    void ConsumeChar();

    const char* m_start = nullptr;
    const char* m_cursor = nullptr;
    const char* m_end = nullptr;
    int32_t m_line = 1;
    int32_t m_lineHead = 1;
    int32_t m_charsetKind = 0;
    int32_t m_commandLine = 1;

    std::string m_singleCharTags;
    std::string m_lineCommandChars;
    std::vector<Bracket> m_brackets;
    std::vector<std::string> m_lineComments;
    std::vector<BlockComment> m_blockComments;
    bool m_letterLines = true;
    char m_escape = '\\';

    Parameters m_spareParameters; // ParseTag's array, kept between tags
    Parameters m_simpleParameters; // ParseSimpleTag's array and name
    std::string m_simpleName;
    bool m_inSimpleTag = false;     // ... in use: a tag parsed from a hook takes the general way
    bool m_simpleTagReader = true;
    bool m_inserting = false;
    int32_t m_insertLine = 0;

    // Per-byte classes, rebuilt whenever a table changes.
    uint8_t m_trail[256] = {};
    uint16_t m_class[256] = {};
    uint8_t m_textStop[256] = {};
    uint8_t m_readSpecial[256] = {}; // lead bytes, blanks and comment starts, the escape: Read looks closer
    uint8_t m_simpleClass[256] = {}; // ParseSimpleTag's byte classes, without the closer
    uint8_t m_simpleCloseClass[256] = {}; // ... with the closer of the last bracket read
    char m_simpleClose = 0;
    bool m_simpleCloseValid = false;
    CCharSet m_quoteStop;
};

} // namespace velmora
