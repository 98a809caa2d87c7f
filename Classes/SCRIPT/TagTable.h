// Every built-in tag with the parameters it reads: the one list the engine's names, the checker
// (`velmora-tool check`) and the tag reference (`velmora-tool tags`, README) are taken from. A tag
// marked open also takes parameters of a family the list cannot name one by one (layer and font
// properties, numbered request fields, the parameters a handler tag receives).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

enum class TagParamKind : uint8_t {
    String,     // any text
    Int,        // a decimal integer, within [min, max]
    Flag,       // false only when exactly "0"
    Color,      // 0xRRGGBB, #RRGGBB or decimal
    Choice,     // one of `choices` ("a|b|c")
    Label,      // a label of the script named by the tag's `file` (the current one when absent)
    File,       // a file of kind `file`
    Expression, // meant to be written with `$`; a literal is read as an integer
};

enum class TagFileKind : uint8_t { None, Script, Image, Sound, Movie, Font };

struct TagParam {
    const char* name;
    TagParamKind kind;
    TagFileKind file;
    const char* choices; // Choice: the accepted words, separated by '|'
    int32_t min, max;    // Int: the accepted range
    const char* def;     // the value taken when absent (null: none, or the handler's own rule)
    bool required;
};

struct TagInfo {
    const char* name;
    const char* effect;
    const TagParam* params;
    uint8_t paramCount;
    bool open;
};

// Every built-in tag, in the engine's registration order.
const TagInfo* AllTags(size_t& count);
// The tag named exactly `name`, or null.
const TagInfo* FindTag(std::string_view name);
const TagParam* FindTagParam(const TagInfo& tag, std::string_view name);
// Why the literal `value` cannot be what `param` takes; empty when it can. `$` expressions are
// left alone (only the running game knows their values).
std::string TagValueProblem(const TagParam& param, std::string_view value);
// A decimal integer with an optional sign and nothing after it (leading blanks allowed).
bool IsDecimalInteger(std::string_view value);

} // namespace velmora
