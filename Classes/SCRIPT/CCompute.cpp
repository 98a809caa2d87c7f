#include "SCRIPT/CCompute.h"

#include <cstring>
#include <limits>

#include "SCRIPT/CharsetKind.h"

namespace velmora {

namespace {
constexpr size_t kKeptTemporaries = 1024; // a pool grown by one huge expression shrinks back to this

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
} // namespace

CCompute::CCompute() = default;
CCompute::~CCompute() = default;

void CCompute::AddQuoteCharacter(char c) { m_quotes[static_cast<unsigned char>(c)] = true; }

std::string CCompute::GetQuoteCharacters() const {
    std::string out;
    for (int i = 0; i < 256; ++i)
        if (m_quotes[i]) out.push_back(static_cast<char>(i));
    return out;
}

void CCompute::SetQuoteCharacters(const std::string& quotes) {
    std::memset(m_quotes, 0, sizeof m_quotes);
    for (char c : quotes) AddQuoteCharacter(c);
}

CVariant* CCompute::NewTemporary() {
    if (m_usedTemporaries == m_temporaries.size()) m_temporaries.push_back(std::make_unique<CVariant>());
    return m_temporaries[m_usedTemporaries++].get();
}

void CCompute::ReleaseTemporaries() {
    m_usedTemporaries = 0;
    if (m_temporaries.size() > kKeptTemporaries) m_temporaries.resize(kKeptTemporaries);
}

const CVariant* CCompute::Evaluate(const std::string& expression) {
    ReleaseTemporaries();
    // Name buffers are sized once so references to them stay valid while a spliced name nests; not
    // in the constructor, because macro scopes are stores too and never evaluate.
    if (m_names.empty()) m_names.resize(kMaxNesting + 1);
    m_items.clear();
    m_depth = 0;
    const char* p = expression.c_str();
    m_end = p + std::strlen(p); // the expression ends at its first zero byte
    CVariant* result = nullptr;
    if (Parse(p, result)) return nullptr;
    return result;
}

std::string CCompute::EvaluateToString(const std::string& expression) {
    const CVariant* result = Evaluate(expression);
    std::string text = result ? result->GetString() : std::string();
    ReleaseTemporaries();
    return text;
}

bool CCompute::Parse(const char*& p, CVariant*& result) {
    result = nullptr;
    if (m_depth >= kMaxNesting) return true;
    ++m_depth;
    size_t base = m_items.size();
    bool abort = Tokenise(p, base);
    if (!abort) result = Reduce(base);
    m_items.resize(base);
    --m_depth;
    return abort;
}

bool CCompute::Tokenise(const char*& p, size_t base) {
    for (;;) {
        const char c = *p;
        if (c == '\0') return false;
        if (IsBlank(c)) {
            ++p;
            continue;
        }
        if (c == ')') { // at the top level the rest of the string is ignored
            ++p;
            return false;
        }
        if (IsDigit(c)) {
            const bool hex = c == '0' && (p[1] == 'x' || p[1] == 'X');
            if (hex) p += 2;
            // strtol with a 32-bit long: no sign here, so overflow saturates at 0x7FFFFFFF.
            uint64_t value = 0;
            for (int d; (d = hex ? HexValue(*p) : (IsDigit(*p) ? *p - '0' : -1)) >= 0; ++p) {
                value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
                if (value > 0x7FFFFFFFu) value = 0x80000000u;
            }
            int32_t number = value > 0x7FFFFFFFu ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(value);
            if (m_items.size() > base) {
                if (m_items.back().op == OP_NONE) return true;
                const bool unary = m_items.size() - 1 == base || m_items[m_items.size() - 2].op != OP_NONE;
                if (unary) {
                    if (m_items.back().op == OP_SUB)
                        number = -number;
                    else if (m_items.back().op != OP_ADD)
                        return true;
                    m_items.pop_back();
                }
            }
            CVariant* v = NewTemporary();
            v->SetInt(number);
            m_items.push_back({OP_NONE, v});
            continue;
        }
        if (m_quotes[static_cast<unsigned char>(c)]) {
            ++p;
            m_literal.clear();
            bool closed = false;
            while (*p) {
                if (m_quotes[static_cast<unsigned char>(*p)]) {
                    ++p;
                    closed = true;
                    break;
                }
                if (*p == '\\') {
                    ++p;
                    if (!*p) break;
                    m_literal.push_back(*p++);
                    continue;
                }
                size_t n = CharLength(m_charsetKind, p, m_end);
                m_literal.append(p, n);
                p += n;
            }
            if (!closed) continue; // an unclosed literal contributes nothing
            if (!CanTakeOperand(base)) return true;
            CVariant* v = NewTemporary();
            v->SetString(m_literal.data(), m_literal.size());
            m_items.push_back({OP_NONE, v});
            continue;
        }
        Op op = OP_NONE;
        const char c2 = p[1];
        if (c == '|' && c2 == '|') op = OP_OR;
        else if (c == '&' && c2 == '&') op = OP_AND;
        else if (c == '=' && c2 == '=') op = OP_EQ;
        else if (c == '!' && c2 == '=') op = OP_NE;
        else if (c == '<' && c2 == '=') op = OP_LE;
        else if (c == '>' && c2 == '=') op = OP_GE;
        if (op != OP_NONE) {
            p += 2;
            m_items.push_back({op, nullptr});
            continue;
        }
        switch (c) {
        case '*': op = OP_MUL; break;
        case '/': op = OP_DIV; break;
        case '%': op = OP_MOD; break;
        case '+': op = OP_ADD; break;
        case '-': op = OP_SUB; break;
        case '<': op = OP_LT; break;
        case '>': op = OP_GT; break;
        default: break;
        }
        if (op != OP_NONE) {
            ++p;
            m_items.push_back({op, nullptr});
            continue;
        }
        if (c == '(') {
            if (!CanTakeOperand(base)) return true;
            ++p;
            CVariant* sub = nullptr;
            if (Parse(p, sub)) return true;
            m_items.push_back({OP_NONE, sub}); // a failed sub-expression fails the list at the end
            continue;
        }
        // An identifier. Its buffer belongs to this nesting level because a spliced sub-expression
        // may read names of its own.
        std::string& name = m_names[m_depth];
        if (ReadIdentifier(p, name)) return true;
        CVariant* v = Find(name);
        if (!v) {
            SetInt(name, 0);
            v = Find(name);
            if (!v) return true;
        }
        if (!CanTakeOperand(base)) return true;
        m_items.push_back({OP_NONE, v});
    }
}

bool CCompute::ReadIdentifier(const char*& p, std::string& name) {
    name.clear();
    const char* run = p; // start of the bytes not yet copied into `name`
    for (;;) {
        const char c = *p;
        bool ends = c == '\0' || IsBlank(c) || c == ')';
        switch (c) {
        case '*': case '/': case '%': case '+': case '-': case '<': case '>':
            ends = true;
            break;
        case '|': case '&': case '=': case '!':
            ends = p[1] == (c == '!' ? '=' : c);
            break;
        default: break;
        }
        if (ends) {
            name.append(run, static_cast<size_t>(p - run));
            return false;
        }
        if (m_quotes[static_cast<unsigned char>(c)]) return true;
        if (c == '(') {
            name.append(run, static_cast<size_t>(p - run));
            ++p;
            CVariant* sub = nullptr;
            if (Parse(p, sub) || !sub) return true;
            name.append(sub->GetString());
            run = p;
            continue;
        }
        // Multibyte characters are taken whole so a trail byte never reads as an operator.
        p += static_cast<unsigned char>(c) < 0x80 ? 1 : CharLength(m_charsetKind, p, m_end);
    }
}

CVariant* CCompute::Reduce(size_t base) {
    size_t end = m_items.size();
    if (end == base) return nullptr;
    for (size_t i = base; i < end; ++i)
        if (m_items[i].op == OP_NONE && !m_items[i].value) return nullptr;

    static const uint8_t kPass[] = {0, 1, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 5, 6};
    // Passes whose operators do not occur are skipped; most expressions use one or two.
    unsigned passes = 0;
    for (size_t i = base; i < end; ++i) passes |= 1u << kPass[m_items[i].op];
    for (uint8_t pass = 1; pass <= 6; ++pass) {
        if (!(passes & (1u << pass))) continue;
        size_t w = base;
        for (size_t r = base; r < end; ++r) {
            const Item item = m_items[r];
            if (item.op == OP_NONE || kPass[item.op] != pass) {
                m_items[w++] = item;
                continue;
            }
            if (w == base || m_items[w - 1].op != OP_NONE || r + 1 >= end || m_items[r + 1].op != OP_NONE)
                return nullptr;
            CVariant* result = Apply(item.op, *m_items[w - 1].value, *m_items[r + 1].value);
            if (!result) return nullptr;
            m_items[w - 1].value = result;
            ++r;
        }
        end = w;
    }
    return m_items[base].op == OP_NONE ? m_items[base].value : nullptr;
}

CVariant* CCompute::Apply(Op op, CVariant& left, const CVariant& right) {
    int64_t a = 0;
    int64_t b = 0;
    int32_t result = 0;
    if (op != OP_ADD && op != OP_EQ && op != OP_NE) {
        a = left.GetInt();
        b = right.GetInt();
    }
    switch (op) {
    case OP_MUL: result = Wrap(a * b); break;
    // INT_MIN / -1 overflows; the wrapped result is what two's complement hardware gives elsewhere.
    case OP_DIV:
        if (b == 0) return nullptr;
        result = Wrap(a / b);
        break;
    case OP_MOD:
        if (b == 0) return nullptr;
        result = Wrap(a % b);
        break;
    case OP_ADD:
        if (left.IsNumeric() && right.IsNumeric()) {
            result = Wrap(static_cast<int64_t>(left.GetInt()) + right.GetInt());
            break;
        }
        // A chain a+b+c+... reduces left to right into one growing string. Building each step
        // into a fresh temporary would keep every intermediate string until the evaluation ends:
        // memory quadratic in the chain's length. The newest temporary is the previous step's
        // result (or the literal just before), held by this operand alone, so it grows in place.
        if (m_usedTemporaries && m_temporaries[m_usedTemporaries - 1].get() == &left) {
            left.Append(right.GetString());
            return &left;
        }
        {
            CVariant* v = NewTemporary();
            v->SetConcatenation(left.GetString(), right.GetString());
            return v;
        }
    case OP_SUB: result = Wrap(a - b); break;
    case OP_LT: result = a < b; break;
    case OP_GT: result = a > b; break;
    case OP_LE: result = a <= b; break;
    case OP_GE: result = a >= b; break;
    case OP_EQ:
    case OP_NE: {
        bool equal = (!left.IsString() && !right.IsString()) ? left.GetInt() == right.GetInt()
                                                             : left.GetString() == right.GetString();
        result = (op == OP_EQ) == equal;
        break;
    }
    case OP_AND: result = a != 0 && b != 0; break;
    case OP_OR: result = a != 0 || b != 0; break;
    case OP_NONE: return nullptr;
    }
    CVariant* v = NewTemporary();
    v->SetInt(result);
    return v;
}

} // namespace velmora
