// The scenario's expression evaluator, working over its own variable table.
//
// Authors' games depend on its exact quirks, so they are kept: six left-to-right reduction passes
// (* / %, + -, < > <= >=, == !=, &&, ||), every operand evaluated while tokenising (no short-circuit),
// `+` adding only when both sides look numeric, `==` comparing strings as soon as one side is stored
// as a string, unary minus only before a number literal, and an unknown name creating the variable as
// integer 0. Every error yields null (the caller sees an empty string), never a message.
//
// Evaluation is allocation-light: the token list, the temporaries and the name buffers are kept from
// one evaluation to the next.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SCRIPT/CVariables.h"

namespace velmora {

class CCompute : public CVariables {
public:
    // Parentheses (sub-expressions and spliced names together) nested deeper than this fail the
    // expression, so a hostile or broken script cannot exhaust the stack.
    static constexpr int kMaxNesting = 100;

    CCompute();
    ~CCompute() override;

    // Bytes that open and close string literals (the engine adds the apostrophe).
    void AddQuoteCharacter(char c);
    std::string GetQuoteCharacters() const;
    void SetQuoteCharacters(const std::string& quotes);
    // Lets string literals step over multibyte characters whole.
    void SetCharsetKind(int32_t kind) { m_charsetKind = kind; }
    int32_t GetCharsetKind() const { return m_charsetKind; }

    // Null on any error. The result is a temporary of this evaluator or the variable itself: read it
    // before the next evaluation, ReleaseTemporaries or any change to the variables.
    const CVariant* Evaluate(const std::string& expression);
    // The result's string form, or "" when evaluation fails; temporaries are released afterwards.
    std::string EvaluateToString(const std::string& expression);
    void ReleaseTemporaries();

private:
    enum Op : uint8_t { OP_NONE, OP_MUL, OP_DIV, OP_MOD, OP_ADD, OP_SUB, OP_LT, OP_GT, OP_LE, OP_GE,
                        OP_EQ, OP_NE, OP_AND, OP_OR };
    struct Item {
        Op op;           // OP_NONE: an operand
        CVariant* value; // operand; null for a failed sub-expression
    };

    // Evaluates up to the matching ')' or the end. True when the whole evaluation must stop (syntax
    // error, nesting too deep); otherwise `result` is the value, or null when the reduction failed.
    bool Parse(const char*& p, CVariant*& result);
    bool Tokenise(const char*& p, size_t base);
    bool ReadIdentifier(const char*& p, std::string& name);
    bool CanTakeOperand(size_t base) const { return m_items.size() == base || m_items.back().op != OP_NONE; }
    CVariant* Reduce(size_t base);
    // `left` may be reused for the result when it is this evaluation's newest temporary.
    CVariant* Apply(Op op, CVariant& left, const CVariant& right);
    CVariant* NewTemporary();

    bool m_quotes[256] = {};
    int32_t m_charsetKind = 0;

    std::vector<Item> m_items;                         // token lists of all nesting levels, stacked
    std::vector<std::unique_ptr<CVariant>> m_temporaries; // pool; the first m_usedTemporaries are live
    size_t m_usedTemporaries = 0;
    std::vector<std::string> m_names;                  // one identifier buffer per nesting level
    std::string m_literal;
    const char* m_end = nullptr;
    int m_depth = 0;
};

} // namespace velmora
