#include "SCRIPT/CScriptParser.h"

#include <cstring>

#include "SCRIPT/CharsetKind.h"

namespace velmora {

namespace {

enum : uint16_t {
    kSingle = 1 << 0,      // forms a tag on its own
    kOpen = 1 << 1,        // opens a tag bracket
    kLineCommand = 1 << 2, // introduces a line command at line head
    kCommentStart = 1 << 3,
    kLetter = 1 << 4, // a-z, A-Z and '&': a line command of its own under the letter-lines rule
};

// m_textStop values from this one up are lead bytes, stepped inline with their value - 1 trail
// bytes: Shift_JIS double-byte characters (2) and UTF-8 sequences (2 to 4).
const uint8_t kDoubleByteLead = 2;

// The first byte from `q` on whose class in `table` is not 0, or `end`; four bytes a step, which
// keeps the words of a tag (a few bytes each) from paying the loop's own count per byte.
inline const char* SkipPlain(const uint8_t* table, const char* q, const char* end) {
    while (end - q >= 4) {
        if (table[static_cast<unsigned char>(q[0])]) return q;
        if (table[static_cast<unsigned char>(q[1])]) return q + 1;
        if (table[static_cast<unsigned char>(q[2])]) return q + 2;
        if (table[static_cast<unsigned char>(q[3])]) return q + 3;
        q += 4;
    }
    while (q < end && !table[static_cast<unsigned char>(*q)]) ++q;
    return q;
}

bool StartsWith(const char* p, const char* end, const std::string& s) {
    return static_cast<size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

} // namespace

CScriptParser::CCharSet::CCharSet(const char* chars) {
    for (; *chars; ++chars)
        Add(static_cast<unsigned char>(*chars));
}

CScriptParser::CScriptParser() : m_quoteStop("\"") {
    SetCharset(CHARSET_SJIS);
}

CScriptParser::~CScriptParser() = default;

void CScriptParser::Init(const char* source, size_t length, int32_t charsetKind) {
    m_start = source;
    m_cursor = source;
    m_end = source + (source ? strnlen(source, length) : 0);
    m_line = 1;
    m_lineHead = 1;
    SetCharset(charsetKind);
}

void CScriptParser::Parse() {
    if (m_cursor) Scan();
}

// ---- tables ----------------------------------------------------------------------------------------

void CScriptParser::SetCharset(int32_t kind) {
    m_charsetKind = kind;
    for (int c = 0; c < 256; ++c)
        m_trail[c] = static_cast<uint8_t>(TrailBytes(kind, static_cast<unsigned char>(c)));
    RebuildClasses();
}

void CScriptParser::RebuildClasses() {
    std::memset(m_class, 0, sizeof(m_class));
    for (char c : m_singleCharTags)
        m_class[static_cast<unsigned char>(c)] |= kSingle;
    for (const Bracket& b : m_brackets)
        m_class[static_cast<unsigned char>(b.open)] |= kOpen;
    for (char c : m_lineCommandChars)
        m_class[static_cast<unsigned char>(c)] |= kLineCommand;
    for (const std::string& s : m_lineComments)
        if (!s.empty()) m_class[static_cast<unsigned char>(s[0])] |= kCommentStart;
    for (const BlockComment& b : m_blockComments)
        if (!b.opener.empty()) m_class[static_cast<unsigned char>(b.opener[0])] |= kCommentStart;
    for (int c = 'a'; c <= 'z'; ++c)
        m_class[c] |= kLetter;
    for (int c = 'A'; c <= 'Z'; ++c)
        m_class[c] |= kLetter;
    m_class[static_cast<unsigned char>('&')] |= kLetter;

    // A text run stops at anything that is not plain text; lead bytes stop it only to be stepped
    // over whole.
    for (int c = 0; c < 256; ++c) {
        bool stop = m_trail[c] != 0 || (m_class[c] & (kSingle | kOpen | kCommentStart)) != 0;
        m_textStop[c] = stop ? (m_trail[c] != 0 ? static_cast<uint8_t>(1 + m_trail[c]) : 1) : 0;
    }
    m_textStop[static_cast<unsigned char>('\n')] = 1;
    m_textStop[static_cast<unsigned char>('\t')] = 1;
    m_textStop[static_cast<unsigned char>('\r')] = 1;
    m_textStop[static_cast<unsigned char>(m_escape)] = 1;

    for (int c = 0; c < 256; ++c) {
        m_readSpecial[c] = m_trail[c] != 0 || (m_class[c] & kCommentStart) != 0;
        m_simpleClass[c] = static_cast<uint8_t>((c >= 0x80 ? 4 : 0) | ((m_class[c] & kCommentStart) ? 8 : 0));
    }
    m_simpleClass[static_cast<unsigned char>(' ')] |= 1;
    m_simpleClass[static_cast<unsigned char>('=')] |= 2;
    for (char c : {'\n', '\t', '\r', m_escape})
        m_simpleClass[static_cast<unsigned char>(c)] |= 4;
    m_simpleCloseValid = false;
    m_readSpecial[static_cast<unsigned char>('\t')] = 1;
    m_readSpecial[static_cast<unsigned char>('\r')] = 1;
    m_readSpecial[static_cast<unsigned char>(m_escape)] = 1;
}

void CScriptParser::AddSingleCharTag(char c) {
    m_singleCharTags += c;
    RebuildClasses();
}

void CScriptParser::AddTagBracket(char open, char close) {
    Bracket b;
    b.open = open;
    b.close = close;
    b.nameStop = CCharSet(" \n");
    b.nameStop.Add(static_cast<unsigned char>(close));
    b.keyStop = CCharSet(" \n=");
    b.keyStop.Add(static_cast<unsigned char>(close));
    m_brackets.push_back(b);
    RebuildClasses();
}

void CScriptParser::AddLineComment(const std::string& opener) {
    m_lineComments.push_back(opener);
    RebuildClasses();
}

void CScriptParser::AddBlockComment(const std::string& opener, const std::string& closer) {
    m_blockComments.push_back({opener, closer});
    RebuildClasses();
}

void CScriptParser::AddLineCommandChar(char c) {
    m_lineCommandChars += c;
    m_class[static_cast<unsigned char>(c)] |= kLineCommand;
}

void CScriptParser::ClearLineCommandChars() {
    m_lineCommandChars.clear();
    for (uint16_t& c : m_class)
        c &= static_cast<uint16_t>(~kLineCommand);
}

// ---- cursor helpers --------------------------------------------------------------------------------

size_t CScriptParser::CharLen(const char* p) const {
    size_t n = 1 + m_trail[static_cast<unsigned char>(*p)];
    if (n == 1) return 1;
    size_t left = static_cast<size_t>(m_end - p);
    if (n > left) n = left;
    for (size_t i = 1; i < n; ++i)
        if (p[i] == '\n' || p[i] == '\0') return i;
    return n;
}

void CScriptParser::AdvanceTo(const char* p) {
    if (p > m_end) p = m_end;
    if (p <= m_cursor) return;
    // Newline by newline: the bytes between them are only counted as "something else".
    const char* q = m_cursor;
    for (;;) {
        const char* nl = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(p - q)));
        if (!nl) {
            if (p > q) m_lineHead = 0;
            break;
        }
        ++m_line;
        m_lineHead = nl > q ? 1 : m_lineHead + 1;
        q = nl + 1;
    }
    m_cursor = p;
}

// Consumes one character as part of a tag or line command.
void CScriptParser::ConsumeChar() {
    if (AtEnd()) return;
    if (*m_cursor == '\n') {
        ++m_line;
        ++m_lineHead;
        ++m_cursor;
    } else {
        m_cursor += CharLen(m_cursor);
        m_lineHead = 0;
    }
}

// ---- main scan -------------------------------------------------------------------------------------

void CScriptParser::Scan() {
    while (m_cursor < m_end) {
        // A pause falls at a line head: a file parsed as it is read asks once a line.
        if (m_lineHead && !m_inserting && ShouldPause()) return;
        unsigned char c = static_cast<unsigned char>(*m_cursor);
        // Blanks and comments between constructs are rare: looked for only where one may start.
        if (c == '\t' || c == '\r' || (m_class[c] & kCommentStart)) {
            SkipBlank(false, false);
            if (m_cursor >= m_end) break;
            c = static_cast<unsigned char>(*m_cursor);
        }
        uint16_t cls = m_class[c];
        if (cls & kSingle) {
            OnSingleCharTag(static_cast<char>(c));
            ++m_cursor;
            m_lineHead = 0;
        } else if (cls & kOpen) {
            ++m_cursor;
            m_lineHead = 0;
            ParseTag(static_cast<char>(c));
        } else if (c != '\n') {
            if (c != static_cast<unsigned char>(m_escape) && m_lineHead) {
                if (cls & kLineCommand) {
                    ++m_cursor;
                    m_lineHead = 0;
                    ParseLineCommand(static_cast<char>(c));
                    continue;
                }
                if (m_letterLines && (cls & kLetter)) {
                    ParseLineCommand(0);
                    continue;
                }
            }
            ParseText();
        } else {
            if (m_lineHead) OnBlankLine();
            ++m_cursor;
            ++m_line;
            ++m_lineHead;
        }
    }
}

void CScriptParser::InsertText(const std::string& text) {
    if (m_inserting) return;
    const char* start = m_start;
    const char* cursor = m_cursor;
    const char* end = m_end;
    int32_t lineHead = m_lineHead;
    int32_t line = m_line;
    m_inserting = true;
    m_insertLine = m_line;

    m_start = text.data();
    m_cursor = m_start;
    m_end = m_start + strnlen(m_start, text.size());
    m_lineHead = 1;
    Scan();

    m_start = start;
    m_cursor = cursor;
    m_end = end;
    m_lineHead = lineHead;
    m_line = line;
    m_inserting = false;
}

// ---- blanks and comments ---------------------------------------------------------------------------

bool CScriptParser::SkipComment() {
    const char* p = m_cursor;
    for (const std::string& opener : m_lineComments) {
        if (opener.empty() || !StartsWith(p, m_end, opener)) continue;
        // Trail bytes are never newlines, so the first newline byte ends the comment.
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(m_end - p));
        m_cursor = nl ? static_cast<const char*>(nl) : m_end;
        m_lineHead = 0;
        return true;
    }
    for (const BlockComment& bc : m_blockComments) {
        if (bc.opener.empty() || !StartsWith(p, m_end, bc.opener)) continue;
        const char* q = p + bc.opener.size();
        while (q < m_end && !(bc.closer.empty() || StartsWith(q, m_end, bc.closer)))
            q += CharLen(q);
        if (q < m_end) q += bc.closer.size();
        m_lineHead = 0;
        m_cursor = p + 1; // the opener's first byte is not a newline
        AdvanceTo(q);
        return true;
    }
    return false;
}

bool CScriptParser::SkipBlank(bool spaces, bool newlines) {
    bool skipped = false;
    while (m_cursor < m_end) {
        char c = *m_cursor;
        if (c == '\t' || c == '\r') {
            ++m_cursor;
        } else if (c == ' ' && spaces) {
            ++m_cursor;
            m_lineHead = 0;
        } else if (c == '\n' && newlines) {
            ++m_cursor;
            ++m_line;
            ++m_lineHead;
        } else if ((m_class[static_cast<unsigned char>(c)] & kCommentStart) && SkipComment()) {
        } else {
            break;
        }
        skipped = true;
    }
    return skipped;
}

// ---- readers ---------------------------------------------------------------------------------------

void CScriptParser::ReadUntil(const CCharSet& stop, std::string& out) {
    Read(stop, out, false);
}

void CScriptParser::ReadUntilSkippingComments(const CCharSet& stop, std::string& out) {
    Read(stop, out, true);
}

void CScriptParser::Read(const CCharSet& stop, std::string& out, bool stopAtComments) {
    const char* p = m_cursor;
    const char* span = p;
    const char escape = m_escape;
    for (;;) {
        // Plain bytes first, two table look-ups each; everything else is sorted out below.
        while (p < m_end && !m_readSpecial[static_cast<unsigned char>(*p)] &&
               !stop.Has(static_cast<unsigned char>(*p)))
            ++p;
        if (p >= m_end) break;
        unsigned char c = static_cast<unsigned char>(*p);
        if (m_trail[c]) {
            p += CharLen(p);
            continue;
        }
        if (stopAtComments && (c == '\t' || c == '\r' || (m_class[c] & kCommentStart))) {
            out.append(span, p);
            AdvanceTo(p);
            if (SkipBlank(false, false)) return;
            p = m_cursor;
            span = p;
            if (c != static_cast<unsigned char>(escape) && !stop.Has(c)) {
                ++p; // a comment-start byte that opens no comment is plain text
                continue;
            }
        }
        if (c == static_cast<unsigned char>(escape)) {
            out.append(span, p);
            const char* next = p + 1;
            if (next < m_end) {
                size_t n = CharLen(next);
                out.append(next, n);
                next += n;
            }
            AdvanceTo(next);
            p = next;
            span = p;
            continue;
        }
        if (stop.Has(c)) break;
        ++p;
    }
    out.append(span, p);
    AdvanceTo(p);
}

// ---- text runs -------------------------------------------------------------------------------------

void CScriptParser::ParseText() {
    if (m_lineHead) OnLineHead();
    m_lineHead = 0; // the first character belongs to the run

    std::string text;
    const char* p = m_cursor;
    const char* span = p;
    const char* last = nullptr; // the last collected character, in the source
    size_t lastLen = 0;
    const char escape = m_escape;

    // Closes the current span of plain bytes; its last byte may end a multibyte character that
    // `last` already points at.
    auto flush = [&]() {
        if (p == span) return;
        text.append(span, p);
        if (last + lastLen != p) {
            last = p - 1;
            lastLen = 1;
        }
        m_lineHead = 0;
    };

    for (;;) {
        // Plain bytes and whole double-byte characters stay in the span.
        for (const char* end = m_end; p < end;) {
            uint8_t k = m_textStop[static_cast<unsigned char>(*p)];
            if (k == 0) {
                ++p;
            } else if (k >= kDoubleByteLead && k <= 4 && end - p >= k && p[1] != '\n' &&
                       (k < 3 || p[2] != '\n') && (k < 4 || p[3] != '\n')) {
                // As CharLen steps: the whole character, unless a line break cuts it short (then
                // the general step below takes it).
                last = p;
                lastLen = k;
                p += k;
            } else {
                break;
            }
        }
        if (p >= m_end) {
            flush();
            m_cursor = m_end;
            OnText(text);
            return;
        }
        unsigned char c = static_cast<unsigned char>(*p);
        if (m_trail[c]) {
            size_t n = CharLen(p);
            last = p;
            lastLen = n;
            p += n;
            continue;
        }
        if (c == '\t' || c == '\r' || (m_class[c] & kCommentStart)) {
            m_cursor = p;
            if (SkipBlank(false, false)) {
                flush();
                p = m_cursor;
                span = p;
                continue;
            }
            if (!(m_class[c] & (kSingle | kOpen)) && c != static_cast<unsigned char>(escape)) {
                ++p; // no comment after all: plain text
                continue;
            }
        }
        if (m_class[c] & (kSingle | kOpen)) {
            flush();
            m_cursor = p;
            OnText(text);
            return;
        }
        if (c == '\n') {
            flush();
            m_cursor = p;
            std::string lastChar = last ? std::string(last, lastLen) : std::string();
            OnText(text);
            OnLineEnd(lastChar);
            // The hooks may have inserted text; the cursor is back on the newline.
            ++m_cursor;
            ++m_line;
            ++m_lineHead;
            return;
        }
        // The escape character: dropped, and the next character taken literally.
        flush();
        const char* next = p + 1;
        m_lineHead = 0;
        if (next < m_end) {
            size_t n = CharLen(next);
            text.append(next, n);
            last = next;
            lastLen = n;
            if (*next == '\n') {
                ++m_line;
                ++m_lineHead;
            }
            next += n;
        }
        p = next;
        span = p;
    }
}

// ---- tags and line commands ------------------------------------------------------------------------

bool CScriptParser::IsCommentAt(const char* p) const {
    for (const std::string& opener : m_lineComments)
        if (!opener.empty() && StartsWith(p, m_end, opener)) return true;
    for (const BlockComment& bc : m_blockComments)
        if (!bc.opener.empty() && StartsWith(p, m_end, bc.opener)) return true;
    return false;
}

// The tags of real scripts are nearly all one line of ASCII without escapes or comments:
// `[name key=value key="quoted value"]`. Those are read here in one pass over the bytes. Anything
// else (a newline, an escape, a tab, a comment, a multibyte character outside quotes, the end of
// the buffer) gives up before changing anything, and the general reader below takes the tag.
bool CScriptParser::ParseSimpleTag(char open, char close) {
    const char* p = m_cursor;
    const char* const end = m_end;
    const unsigned char escape = static_cast<unsigned char>(m_escape);
    // Per byte: 1 = ends a word (blank, closer), 2 = also ends a key ('='), 4 = the general reader
    // treats it in a way of its own (a line break, tab, return, the escape, a multibyte byte), 8 =
    // may open a comment.
    if (!m_simpleCloseValid || m_simpleClose != close) {
        std::memcpy(m_simpleCloseClass, m_simpleClass, sizeof(m_simpleClass));
        m_simpleCloseClass[static_cast<unsigned char>(close)] |= 1;
        m_simpleClose = close;
        m_simpleCloseValid = true;
    }
    const uint8_t* const table = m_simpleCloseClass;
    auto cls = [table](char c) -> uint8_t { return table[static_cast<unsigned char>(c)]; };
    auto special = [&](const char* q) {
        const uint8_t k = cls(*q);
        return (k & 4) != 0 || ((k & 8) != 0 && IsCommentAt(q));
    };
    auto skipSpaces = [&]() {
        while (p < end && *p == ' ') ++p;
    };
    // Up to a blank, the closer or (for keys) '='; false at anything special or the end.
    auto word = [&](uint8_t stop, std::string_view& out) {
        // A local cursor: the loop over the bytes stays in registers.
        const char* q = p;
        const char* const from = q;
        for (;;) {
            q = SkipPlain(table, q, end);
            if (q >= end) {
                p = q;
                return false;
            }
            if (cls(*q) & stop) break;
            if (special(q)) {
                p = q;
                return false;
            }
            ++q; // '=' in a value, or a comment byte that opens no comment
        }
        p = q;
        out = std::string_view(from, static_cast<size_t>(q - from));
        return true;
    };

    // Pairs in source order; sorted (a later duplicate wins) once the tag is complete.
    // Plain arrays, left uninitialised: clearing them would cost more than reading a tag.
    constexpr size_t kMaxPairs = 16;
    using Pair = ParameterView;
    union Pairs {
        Pairs() {}
        Pair items[kMaxPairs];
    } store;
    Pair* const items = store.items;
    size_t pairs = 0;
    auto add = [&](std::string_view key, std::string_view value) {
        if (key.empty()) return true;
        if (pairs == kMaxPairs) return false;
        items[pairs].key = key;
        items[pairs++].value = value;
        return true;
    };

    skipSpaces();
    std::string_view name;
    if (!word(1, name)) return false;
    if (*p != close) {
        skipSpaces();
        for (;;) {
            std::string_view key;
            if (!word(3, key)) return false;
            if (*p == close) {
                if (!add(key, std::string_view())) return false;
                break;
            }
            skipSpaces();
            if (p >= end) return false;
            if (*p != '=') {
                if (!add(key, std::string_view())) return false; // a flag
                continue;
            }
            ++p;
            skipSpaces();
            if (p >= end) return false;
            if (*p == '"') {
                // Comments mean nothing inside quotes; an escape or a line break is left to the
                // general reader.
                const char* from = ++p;
                while (p < end && *p != '"') {
                    if (*p == '\n' || static_cast<unsigned char>(*p) == escape) return false;
                    // A lead byte takes its trail with it, as the general reader steps: in
                    // Shift_JIS even a quote byte after a lead byte belongs to the character.
                    p += m_trail[static_cast<unsigned char>(*p)] ? CharLen(p) : 1;
                }
                if (p >= end) return false;
                if (!add(key, std::string_view(from, static_cast<size_t>(p - from)))) return false;
                ++p;
                skipSpaces();
                continue;
            }
            std::string_view value;
            if (!word(1, value)) return false;
            if (!add(key, value)) return false;
            if (*p == close) break;
            skipSpaces();
        }
    }

    // Insertion sort by key, stable, then the last of equal keys kept. Keys are never empty, and
    // mostly differ in their first byte (compared as unsigned, as string comparison does).
    auto greater = [](std::string_view a, std::string_view b) {
        const unsigned char x = static_cast<unsigned char>(a[0]), y = static_cast<unsigned char>(b[0]);
        return x != y ? x > y : a > b;
    };
    for (size_t i = 1; i < pairs; ++i) {
        const Pair item = items[i];
        size_t j = i;
        for (; j > 0 && greater(items[j - 1].key, item.key); --j)
            items[j] = items[j - 1];
        items[j] = item;
    }
    // Equal keys are now next to each other, the last written last: only it counts.
    size_t n = 0;
    for (size_t i = 0; i < pairs; ++i)
        if (i + 1 == pairs || items[i + 1].key.size() != items[i].key.size() ||
            !SameBytes(items[i + 1].key.data(), items[i].key.data(), items[i].key.size()))
            items[n++] = items[i];

    // Only now that the whole tag has been read does the parser move.
    m_cursor = p + 1;
    m_lineHead = 0;
    if (!name.empty()) OnSimpleTag(open, close, name, items, n);
    return true;
}

void CScriptParser::OnSimpleTag(char open, char close, std::string_view name, const ParameterView* items, size_t n) {
    Parameters& parameters = m_simpleParameters;
    parameters.Resize(n);
    // The strings of the last tag's parameters are reused: the same keys come again and again.
    auto set = [](std::string& s, std::string_view v) {
        if (s != v) s.assign(v.data(), v.size());
    };
    for (size_t k = 0; k < n; ++k) {
        set(parameters.Item(k).first, items[k].key);
        set(parameters.Item(k).second, items[k].value);
    }
    set(m_simpleName, name);
    OnTag(open, close, m_simpleName, parameters);
}

void CScriptParser::ParseTag(char open) {
    const int32_t openLine = GetLine();
    const Bracket* bracket = nullptr;
    for (const Bracket& b : m_brackets)
        if (b.open == open) bracket = &b;
    if (!bracket) return;
    const char close = bracket->close;
    const CCharSet& nameStop = bracket->nameStop;
    const CCharSet& keyStop = bracket->keyStop;
    if (m_simpleTagReader && !m_inSimpleTag) {
        m_inSimpleTag = true;
        const bool done = ParseSimpleTag(open, close);
        m_inSimpleTag = false;
        if (done) return;
    }

    SkipBlank(true, false);
    std::string name;
    ReadUntilSkippingComments(nameStop, name);
    // The array of the last tag is used again: most tags have parameters, and a fresh array would
    // be an allocation each.
    struct Reuse {
        Parameters& spare;
        Parameters parameters;
        explicit Reuse(Parameters& s) : spare(s), parameters(std::move(s)) { parameters.clear(); }
        ~Reuse() { spare = std::move(parameters); }
    } reuse(m_spareParameters);
    Parameters& parameters = reuse.parameters;
    if (!AtEnd() && *m_cursor == close) {
        ConsumeChar();
        if (!name.empty()) OnTag(open, close, name, parameters);
        return;
    }
    SkipBlank(true, true);

    while (!AtEnd()) {
        std::string key;
        ReadUntilSkippingComments(keyStop, key);
        if (AtEnd()) break;
        if (*m_cursor == close) {
            if (!key.empty()) parameters[key].clear();
            ConsumeChar();
            OnTag(open, close, name, parameters);
            return;
        }
        if (*m_cursor != '=') SkipBlank(true, true);
        if (!AtEnd() && *m_cursor == '=') {
            ConsumeChar();
            SkipBlank(true, true);
            std::string value;
            if (!AtEnd() && *m_cursor == '"') {
                ConsumeChar();
                ReadUntil(m_quoteStop, value);
                ConsumeChar(); // the closing quote, if any
            } else {
                ReadUntilSkippingComments(nameStop, value);
                if (!AtEnd() && *m_cursor == close) {
                    if (!key.empty()) parameters[key] = std::move(value);
                    ConsumeChar();
                    OnTag(open, close, name, parameters);
                    return;
                }
            }
            if (!key.empty()) parameters[key] = std::move(value);
            SkipBlank(true, true);
        } else if (!key.empty()) {
            parameters[key].clear(); // a flag
        }
    }
    // Not closed before the end: no tag.
    OnUnclosedTag(open, name, openLine);
}

void CScriptParser::ParseLineCommand(char prefix) {
    m_commandLine = GetLine(); // the newline after the command is read with it
    static const CCharSet kNameStop(" \n");
    static const CCharSet kItemStop(",\r\n");
    std::string name;
    ReadUntilSkippingComments(kNameStop, name);
    std::vector<std::string> items;
    if (!AtEnd() && *m_cursor == '\n') {
        ConsumeChar();
    } else {
        SkipBlank(true, false);
        for (;;) {
            items.emplace_back();
            ReadUntil(kItemStop, items.back());
            if (AtEnd()) break;
            char after = *m_cursor;
            ConsumeChar();
            if (after != ',') break;
        }
    }
    if (!name.empty()) OnLineCommand(prefix, name, items);
}

// ---- hooks -----------------------------------------------------------------------------------------

void CScriptParser::OnSingleCharTag(char) {}
void CScriptParser::OnLineCommand(char, const std::string&, const std::vector<std::string>&) {}
void CScriptParser::OnTag(char, char, const std::string&, Parameters&) {}
void CScriptParser::OnUnclosedTag(char, const std::string&, int32_t) {}
void CScriptParser::OnLineHead() {}
void CScriptParser::OnText(std::string&) {}
void CScriptParser::OnLineEnd(const std::string&) {}
void CScriptParser::OnBlankLine() {}

} // namespace velmora
