#include "SCRIPT/CVelmoraParser.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "FILE/CFile.h"
#include "SCRIPT/CharsetKind.h"
#include "SCRIPT/ScriptNumbers.h"

namespace velmora {

namespace {

const char kNoTagIni[] =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
const char kNoLineTagEntry[] =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が"
    "見つからないか、不足しているため、無視されます。";
const char kBadScpMode[] = "&scpsupport modeパラメータが不正です。";
const char kUnknownDirectivePrefix[] = "未知のプリプロセッサ ";
const char kUnknownDirectiveSuffix[] = " が見つかりました。無視されます。";
const char kLuaCloser[] = "[/lua]";

// The newlines, '[' and '@' of a buffer, counted together, sixteen bytes a step where SSE2 is.
struct Marks {
    size_t lines = 0, tags = 0, waits = 0;
};
Marks CountMarks(const char* p, const char* end) {
    Marks m;
#ifdef __SSE2__
    // Each compare gives -1 per match: byte counters run 255 steps at most, then are summed.
    const __m128i newline = _mm_set1_epi8('\n'), open = _mm_set1_epi8('['), at = _mm_set1_epi8('@');
    const __m128i zero = _mm_setzero_si128();
    auto total = [zero](__m128i counts) {
        const __m128i sums = _mm_sad_epu8(counts, zero);
        return static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
    };
    while (end - p >= 16) {
        __m128i lines = zero, tags = zero, waits = zero;
        for (int step = 0; step < 255 && end - p >= 16; ++step, p += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            lines = _mm_sub_epi8(lines, _mm_cmpeq_epi8(b, newline));
            tags = _mm_sub_epi8(tags, _mm_cmpeq_epi8(b, open));
            waits = _mm_sub_epi8(waits, _mm_cmpeq_epi8(b, at));
        }
        m.lines += total(lines);
        m.tags += total(tags);
        m.waits += total(waits);
    }
#endif
    for (; p < end; ++p) {
        m.lines += *p == '\n';
        m.tags += *p == '[';
        m.waits += *p == '@';
    }
    return m;
}

const std::string* Find(const CScriptParser::Parameters& parameters, const char* key) {
    auto it = parameters.find(key);
    return it == parameters.end() ? nullptr : &it->second;
}

} // namespace

CVelmoraParser::CVelmoraParser() {
    SetUpSyntax();
}

CVelmoraParser::CVelmoraParser(CFileFactory& files, int32_t charsetKind, const std::string& tagIniName) {
    SetUpSyntax();
    std::unique_ptr<CFile> file = files.Create();
    std::string text;
    if (file && !file->Open(tagIniName) && !file->ReadAll(text)) SetTagIni(text, charsetKind);
}

CVelmoraParser::~CVelmoraParser() = default;

void CVelmoraParser::Init(const char* source, size_t length, int32_t charsetKind) {
    CScriptParser::Init(source, length, charsetKind);
    // Nearly every block starts or ends at a newline, '[' or '@'. Reserving for them up front spares
    // large scripts the copies of a growing list; capacity that is never written costs only
    // address space. A large script is counted on its first 256 KB and the counts scaled: a guess
    // only saves copies, and a count of the whole file would be a pass over all of it before its
    // first line is parsed.
    const char* begin = Cursor();
    const char* end = End();
    const size_t bytes = static_cast<size_t>(end - begin);
    const size_t sample = std::min(bytes, size_t{256} << 10);
    const Marks counted = CountMarks(begin, begin + sample);
    const double scale = sample < bytes ? static_cast<double>(bytes) / static_cast<double>(sample) : 1.0;
    auto scaled = [scale](size_t n) { return static_cast<size_t>(static_cast<double>(n) * scale); };
    const size_t tags = scaled(counted.tags);
    const size_t marks = scaled(counted.lines + counted.tags + counted.waits);
    m_out->Reserve(m_out->ParsedCount() + marks + marks / 4 + 16, tags * 3, static_cast<size_t>(end - begin));
}

void CVelmoraParser::SetUpSyntax() {
    AddSingleCharTag('@');
    AddLineCommandChar('*');
    AddTagBracket('[', ']');
    AddLineComment("//");
    AddLineComment(";");
    AddBlockComment("/*", "*/");
    SetLetterLines(true);
}

void CVelmoraParser::SetTagIni(const std::string& text, int32_t charsetKind) {
    m_tagIni = CIni(charsetKind);
    m_tagIni.Parse(text);
    m_tagIniLoaded = true;
}

CScript CVelmoraParser::TakeScript() {
    CScript out = std::move(m_script);
    m_script = CScript();
    out.FinishBuilding();
    return out;
}

bool CVelmoraParser::ParseInto(CScript& script, size_t blocks) {
    m_out = &script;
    m_pauseAt = blocks;
    Parse();
    m_out = &m_script;
    m_pauseAt = 0;
    return AtEnd();
}

void CVelmoraParser::InitInto(CScript& script, const char* source, size_t length, int32_t charsetKind) {
    m_out = &script;
    Init(source, length, charsetKind);
    m_out = &m_script;
}

CScriptBlockList CVelmoraParser::TakeBlocks() {
    CScriptBlockList out = m_script.GetBlocks();
    m_script = CScript();
    return out;
}

void CVelmoraParser::AddWarning(const std::string& message) {
    AddWarning(message, m_lineTagLine != 0 ? m_lineTagLine : GetLine());
}

void CVelmoraParser::AddWarning(const std::string& message, int32_t line) {
    m_out->Add(ScriptBlockType::Warning, line, message);
}

// Insertion parses another buffer with the full scan, whose text runs would overwrite the start
// of the run that is being collected here. The text is scanned from a copy because a directive
// inside it may replace the very insert text that is being scanned.
void CVelmoraParser::Insert(const std::string& text) {
    const std::string copy = text;
    const char* textStart = m_textStart;
    InsertText(copy);
    m_textStart = textStart;
}

// ---- hooks -----------------------------------------------------------------------------------------

void CVelmoraParser::ParseText() {
    m_textStart = Cursor();
    CScriptParser::ParseText();
}

void CVelmoraParser::OnSingleCharTag(char ch) {
    m_out->Add(ScriptBlockType::Tag, GetLine(), std::string_view(&ch, 1));
}

void CVelmoraParser::OnText(std::string& text) {
    size_t n = 0;
    while (n < text.size() && text[n] == ' ')
        ++n;
    if (n > 0 && m_textStart) {
        // An escaped blank after the indentation is text: the indentation ends before it.
        const char* p = m_textStart;
        const char* end = End();
        size_t blanks = 0;
        while (p < end && *p == ' ') {
            ++p;
            ++blanks;
        }
        if (end - p >= 2 && p[0] == '\\' && p[1] == ' ' && blanks < n) n = blanks;
    }
    if (n == text.size()) return; // blanks only (or nothing at all)
    m_out->Add(ScriptBlockType::Text, GetLine(), std::string_view(text).substr(n));
}

void CVelmoraParser::OnLineHead() {
    if (!m_lineHeadInsert.empty()) Insert(m_lineHeadInsert);
}

void CVelmoraParser::OnBlankLine() {
    if (!m_blankLineInsert.empty()) Insert(m_blankLineInsert);
}

void CVelmoraParser::OnLineEnd(const std::string& lastChar) {
    auto it = m_lineEndTags.find(lastChar);
    if (it == m_lineEndTags.end()) it = m_lineEndTags.find(std::string());
    if (it != m_lineEndTags.end()) Insert(it->second);
    if (!m_lineEndInsert.empty()) Insert(m_lineEndInsert);
}

void CVelmoraParser::OnLineCommand(char prefix, const std::string& name,
                                   const std::vector<std::string>& items) {
    const int32_t line = GetCommandLine();
    if (prefix == '*') {
        m_out->Add(ScriptBlockType::Label, line, name);
        return;
    }
    Parameters parameters;
    if (!items.empty()) {
        if (!m_tagIniLoaded) {
            AddWarning(kNoTagIni, line);
            return;
        }
        for (size_t i = 0; i < items.size(); ++i) {
            std::string key = m_tagIni.GetString(name, std::to_string(i));
            if (key.empty()) {
                AddWarning(kNoLineTagEntry, line);
                return;
            }
            parameters[key] = items[i];
        }
    }
    m_lineTagLine = line;
    OnTag('[', ']', name, parameters);
    m_lineTagLine = 0;
}

void CVelmoraParser::OnTag(char open, char close, const std::string& name, Parameters& parameters) {
    if (!name.empty() && name[0] == '&') {
        Preprocess(name, parameters);
        return;
    }
    const int32_t line = m_lineTagLine != 0 ? m_lineTagLine : GetLine();
    if (name == "lua" && CaptureLua(parameters))
        AddWarning("[lua] に対応する [/lua] がないため、ファイルの終わりまでのスクリプトは実行されません。", line);
    m_out->Add(ScriptBlockType::Tag, line, name, &parameters);
}

void CVelmoraParser::OnUnclosedTag(char open, const std::string& name, int32_t line) {
    // The rest of the file is gone without a word otherwise, an [exit] in it included.
    // A long name is cut, at a character boundary.
    size_t cut = 0;
    while (cut < name.size() && cut < 40)
        cut += CharLength(GetCharsetKind(), name.data() + cut, name.data() + name.size());
    const std::string shown = std::string(1, open) + name.substr(0, cut);
    AddWarning("閉じられていないタグ " + shown + " があるため、ファイルの終わりまでが無視されます。", line);
}

void CVelmoraParser::OnSimpleTag(char open, char close, std::string_view name, const ParameterView* parameters,
                                 size_t n) {
    // Directives and the lua block read on; every other tag goes to the script as it stands.
    if (name[0] == '&' || name == "lua") {
        CScriptParser::OnSimpleTag(open, close, name, parameters, n);
        return;
    }
    m_out->AddTag(GetLine(), name, parameters, n);
}

// The body of a `lua` tag is raw Lua up to "[/lua]"; without the closer it runs to the end of the
// buffer and is dropped (true then).
bool CVelmoraParser::CaptureLua(Parameters& parameters) {
    const char* begin = Cursor();
    const char* end = End();
    const size_t closerLength = sizeof(kLuaCloser) - 1;
    for (const char* p = begin; p < end;) {
        if (*p == '[' && static_cast<size_t>(end - p) >= closerLength &&
            std::memcmp(p, kLuaCloser, closerLength) == 0) {
            parameters["script"].assign(begin, p);
            AdvanceTo(p + closerLength);
            return false;
        }
        p += CharLen(p);
    }
    AdvanceTo(end);
    return true;
}

// ---- pre-processor ---------------------------------------------------------------------------------

void CVelmoraParser::Preprocess(const std::string& name, const Parameters& parameters) {
    if (name == "&linetag") {
        const std::string* allow = Find(parameters, "allow");
        if (allow && ReadScriptInt(*allow) != 0) {
            const std::string* prefix = Find(parameters, "prefix");
            if (prefix && !prefix->empty()) {
                AddLineCommandChar((*prefix)[0]);
                SetLetterLines(false);
            } else {
                ClearLineCommandChars();
                AddLineCommandChar('*');
                SetLetterLines(true);
            }
        } else {
            ClearLineCommandChars();
            AddLineCommandChar('*');
            SetLetterLines(false);
        }
    } else if (name == "&scpsupport") {
        if (parameters.empty()) {
            m_lineEndTags.clear();
            return;
        }
        const std::string* mode = Find(parameters, "mode");
        if (mode && *mode == "init") {
            m_lineEndTags.clear();
        } else if (mode && (*mode == "add" || *mode == "addsp")) {
            const std::string* command = Find(parameters, "command");
            const std::string* ch = Find(parameters, "char");
            std::string text;
            if (command && !command->empty() && (*command)[0] == '@')
                text = "@";
            else
                text = "[" + (command ? *command : std::string()) + "]";
            m_lineEndTags[ch ? *ch : std::string()] += text;
        } else {
            AddWarning(kBadScpMode);
        }
    } else if (name == "&autoinsert") {
        const std::string* target = Find(parameters, "target");
        const std::string* command = Find(parameters, "command");
        std::string text = command ? *command : std::string();
        if (!target) return;
        if (*target == "blankline")
            m_blankLineInsert = text;
        else if (*target == "linehead")
            m_lineHeadInsert = text;
        else if (*target == "lineend")
            m_lineEndInsert = text;
    } else {
        AddWarning(kUnknownDirectivePrefix + name + kUnknownDirectiveSuffix);
    }
}

} // namespace velmora
