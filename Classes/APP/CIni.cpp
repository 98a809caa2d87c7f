/*
 * Parses INI text with a byte-wise state machine that treats each multibyte character of the
 * configured charset as one unit, and answers lookups by exact section and key. Parse moves
 * through line start, section, key, value and comment states. Keys before any header go to the
 * section with the empty name. A later section or key of the same name replaces the earlier one.
 * Keys and values are trimmed, section names are not.
 */
#include "APP/CIni.h"

#include <cstdlib>
#include <cstring>

#include "PLATFORM/CharsetKind.h"
#include "SCRIPT/ScriptNumbers.h"

namespace velmora {

namespace {

bool IsTrimByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims blanks, tabs, CRs and LFs at both ends without cutting into a multibyte character: the
// right end is found by walking characters forward, since a trail byte may look like a blank.
std::string Trim(const std::string& s, int32_t kind) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end && IsTrimByte(*p)) ++p;
    const char* keepEnd = p;
    for (const char* q = p; q < end;) {
        size_t n = CharLength(kind, q, end);
        // Example: "ab \t" keeps "ab"; a multibyte character (n > 1) always moves keepEnd past
        // itself, whatever its trail byte looks like.
        if (n > 1 || !IsTrimByte(*q)) keepEnd = q + n;
        q += n;
    }
    return std::string(p, keepEnd);
}

enum class State { LineStart, Section, Key, Value, Comment };

} // namespace

void CIni::Parse(const std::string& text) {
    m_sections.clear();
    std::string sectionName;
    KeyMap keys;
    std::string key, value;
    State state = State::LineStart;

    const char* p = text.data();
    // strnlen stops at the first zero byte inside the string.
    const char* end = p + strnlen(p, text.size());
    while (p < end) {
        size_t n = CharLength(m_charsetKind, p, end);
        if (n > 1) {
            // Multibyte characters never act as syntax; they go to whatever is being collected.
            switch (state) {
            case State::LineStart:
                key.assign(p, n);
                state = State::Key;
                break;
            case State::Section: sectionName.append(p, n); break;
            case State::Key: key.append(p, n); break;
            case State::Value: value.append(p, n); break;
            case State::Comment: break;
            }
            p += n;
            continue;
        }
        char c = *p++;
        switch (state) {
        case State::LineStart:
            if (c == '[') {
                // A header files the keys gathered so far under the previous name, so the last
                // section is stored only after the loop.
                m_sections[sectionName] = std::move(keys);
                keys.clear();
                sectionName.clear();
                state = State::Section;
            } else if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
            } else if (c == ';') {
                state = State::Comment;
            } else {
                key.assign(1, c);
                state = State::Key;
            }
            break;
        case State::Section:
            // A backslash takes the next byte literally, so "[a\]b]" names the section a]b; after
            // ']' the state is line start, so text after it on the same line begins a key.
            if (c == ']') state = State::LineStart;
            else if (c == '\r') {
            } else if (c == '\\') {
                if (p < end) sectionName += *p++;
            } else sectionName += c;
            break;
        case State::Key:
            if (c == '=') state = State::Value;
            else if (c == '\r') {
            } else if (c == '\\') {
                if (p < end) key += *p++;
            } else key += c;
            break;
        case State::Value:
            // Values end only at a newline; ';' and backslash are plain bytes here, so a value
            // cannot carry a trailing comment.
            if (c == '\n') {
                keys[Trim(key, m_charsetKind)] = Trim(value, m_charsetKind);
                key.clear();
                value.clear();
                state = State::LineStart;
            } else if (c != '\r') {
                value += c;
            }
            break;
        case State::Comment:
            if (c == '\n') state = State::LineStart;
            break;
        }
    }
    // A last line without a final newline is still stored when a key was begun.
    if (!key.empty()) keys[Trim(key, m_charsetKind)] = Trim(value, m_charsetKind);
    m_sections[sectionName] = std::move(keys);
}

const std::string* CIni::Find(const std::string& section, const std::string& key) const {
    auto s = m_sections.find(section);
    if (s == m_sections.end()) return nullptr;
    auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : &k->second;
}

std::string CIni::GetString(const std::string& section, const std::string& key, const std::string& def) const {
    const std::string* v = Find(section, key);
    return v ? *v : def;
}

int32_t CIni::GetInt(const std::string& section, const std::string& key, int32_t def) const {
    const std::string* v = Find(section, key);
    if (!v || v->empty()) return def;
    // Any non-empty value goes to ReadScriptInt; the default does not cover text that is not a
    // number.
    return ReadScriptInt(*v);
}

bool CIni::GetBool(const std::string& section, const std::string& key, bool def) const {
    const std::string* v = Find(section, key);
    if (!v || v->empty()) return def;
    // True whenever ReadScriptInt gives anything but 0.
    return ReadScriptInt(*v) != 0;
}

} // namespace velmora
