// The var tag's dispatch and its variable and string functions. Encodings are in
// CVarFunctionsText.cpp, the clock and files in CVarFunctionsFiles.cpp.
#include "SCRIPT/CVarFunctions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <utility>

#include "SCRIPT/CRandom.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/CharsetKind.h"
#include "SCRIPT/VarParameters.h"
#include "SCRIPT/ScriptNumbers.h"

namespace velmora {

namespace {
// More elements than this are not joined by implode: a corrupt ".size" must not exhaust memory.
constexpr int32_t kMaxImplodeItems = 1 << 24;

// Exact comparison against each listed name in turn; Execute uses it to send whole groups of
// system names to RunEncoding or RunFiles.
bool IsOneOf(const std::string& s, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (s == n) return true;
    return false;
}
} // namespace

namespace varparam {

// Returns a reference into the parameter map, or to one shared static empty string when the key is
// absent. An absent key and an empty value therefore read the same here, and callers that must
// tell them apart ask Has.
const std::string& Get(const CVarFunctions::Parameters& p, const char* key) {
    static const std::string kEmpty;
    auto it = p.find(key);
    return it == p.end() ? kEmpty : it->second;
}

bool Has(const CVarFunctions::Parameters& p, const char* key) { return p.count(key) != 0; }

// True when the key is present with any value other than exactly "0": an empty value or "00"
// counts as set, and an absent key does not.
bool Flag(const CVarFunctions::Parameters& p, const char* key) {
    auto it = p.find(key);
    return it != p.end() && it->second != "0";
}

int32_t Decimal(const std::string& s) {
    return ReadScriptInt(s);
}

} // namespace varparam

void CVarFunctions::LogError(const CContext& context, const char* message) {
    if (!context.log) return;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "(%d): ", static_cast<int>(context.line));
    context.log(1, context.scriptName + prefix + message);
}

// Walks the source by characters of charsetKind, so a delimiter is matched only at a character
// start. The result always holds at least one item: an empty source gives one empty string, and
// "a,,b" gives "a", "" and "b".
std::vector<std::string> CVarFunctions::Explode(const std::string& source, const std::string& delimiter,
                                                const std::string& escape, int32_t charsetKind) {
    std::vector<std::string> items(1);
    const char* begin = source.data();
    const char* end = begin + source.size();
    size_t i = 0;
    while (i < source.size()) {
        size_t n = CharLength(charsetKind, begin + i, end);
        // Only a single-byte character can act as escape. The escape itself is dropped and the
        // next character is copied literally, so with a backslash escape "a\,b" stays the one item
        // "a,b"; an escape as the last byte is dropped with nothing after it.
        if (n == 1 && escape.find(source[i]) != std::string::npos) {
            ++i;
            if (i < source.size()) {
                // The escaped character is taken whole, so its trail byte is not read as syntax.
                size_t m = CharLength(charsetKind, begin + i, end);
                items.back().append(source, i, m);
                i += m;
            }
            continue;
        }
        // An empty delimiter never splits.
        if (!delimiter.empty() && source.compare(i, delimiter.size(), delimiter) == 0) {
            items.emplace_back();
            i += delimiter.size();
            continue;
        }
        items.back().append(source, i, n);
        i += n;
    }
    return items;
}

// A "data" parameter wins over "system": its text is stored as a string under name and nothing
// else runs. With neither present, nothing happens and Done is returned.
CVarFunctions::Result CVarFunctions::Execute(const Parameters& parameters, const CContext& context) {
    using namespace varparam;
    CVelmoraVariables& vars = *context.variables;
    const std::string& name = Get(parameters, "name");

    if (Has(parameters, "data")) {
        vars.SetString(name, Get(parameters, "data"));
        return Result::Done;
    }
    if (!Has(parameters, "system")) return Result::Done;
    const std::string& system = Get(parameters, "system");

    if (system == "var_exist") {
        const std::string& target = Get(parameters, "target");
        bool exists;
        // With local set, only the innermost scope's own table is searched: the qualified
        // CVariables::Find call skips any override, so outer scopes and globals are not seen, and
        // with no scope the answer is 0.
        if (Flag(parameters, "local")) {
            CVelmoraVariables* scope = vars.TopScope();
            exists = scope && scope->CVariables::Find(target);
        } else {
            exists = vars.Find(target) != nullptr;
        }
        vars.SetInt(name, exists ? 1 : 0);
    } else if (system == "delete") {
        vars.Delete(name);
    } else if (system == "array") {
        // Only the ".size" counter is reset to 0; element variables already present stay.
        vars.SetInt(name + ".size", 0);
    } else if (system == "random") {
        int32_t r = CRandom::Draw16();
        if (Has(parameters, "min") || Has(parameters, "max")) {
            // A missing bound reads as 0; reversed bounds are taken in order rather than dividing by
            // zero or giving numbers outside the range.
            int64_t lo = Decimal(Get(parameters, "min"));
            int64_t hi = Decimal(Get(parameters, "max"));
            if (hi < lo) std::swap(lo, hi);
            // Example: min=3 and max=1 are swapped to 1..3, so r % 3 + 1 yields 1, 2 or 3.
            r = static_cast<int32_t>(r % (hi - lo + 1) + lo);
        }
        vars.SetInt(name, r);
    } else if (system == "length") {
        vars.SetInt(name, static_cast<int32_t>(Get(parameters, "source").size()));
    } else if (system == "find") {
        size_t at = Get(parameters, "source").find(Get(parameters, "string"));
        vars.SetInt(name, at == std::string::npos ? -1 : static_cast<int32_t>(at));
    } else if (system == "substr") {
        const std::string& source = Get(parameters, "source");
        int64_t position = Decimal(Get(parameters, "position"));
        int64_t length = Decimal(Get(parameters, "length"));
        // The check runs in 64 bits so a huge position plus length cannot wrap, and any failure
        // logs an error and leaves name untouched. With source "abcde", position 3 and length 2
        // pass and give "de"; length 3 fails.
        if (position < 0 || length < 0 || position + length > static_cast<int64_t>(source.size())) {
            LogError(context, "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。");
            return Result::Done;
        }
        vars.SetString(name, source.substr(static_cast<size_t>(position), static_cast<size_t>(length)));
    } else if (system == "implode") {
        if (!Has(parameters, "source")) return Result::Done;
        const std::string& source = Get(parameters, "source");
        const std::string delimiter = Has(parameters, "delimiter") ? Get(parameters, "delimiter") : ",";
        // An absent or negative size makes count 0 or less, so nothing is joined and "" is stored.
        // Elements are read as source.0, source.1 and so on, and a missing element joins as "".
        int32_t count = std::min(vars.GetInt(source + ".size"), kMaxImplodeItems);
        std::string joined;
        for (int32_t i = 0; i < count; ++i) {
            if (i) joined += delimiter;
            joined += vars.GetString(source + "." + std::to_string(i));
        }
        vars.SetString(name, joined);
    } else if (system == "explode") {
        if (!Has(parameters, "source")) return Result::Done;
        // The defaults are "," for the delimiter and a backslash for the escape. Values that are
        // given but empty are used as they are, so an empty delimiter gives a single item.
        std::vector<std::string> items =
            Explode(Get(parameters, "source"), Has(parameters, "delimiter") ? Get(parameters, "delimiter") : ",",
                    Has(parameters, "escape") ? Get(parameters, "escape") : "\\", context.charsetKind);
        // The elements go to name.0 through name.(size-1) next to name.size, the layout implode
        // reads. Elements beyond the new size that are left over from earlier calls stay in place.
        vars.SetInt(name + ".size", static_cast<int32_t>(items.size()));
        for (size_t i = 0; i < items.size(); ++i) vars.SetString(name + "." + std::to_string(i), items[i]);
    } else if (system == "os") {
        vars.SetString(name, kOsName);
    } else if (IsOneOf(system, {"convert_encoding", "to_utf8", "to_sjis", "character_reference_to_utf8",
                                "url_encode", "url_decode", "base64_encode", "hmac_sha1_base64"})) {
        RunEncoding(system, parameters, context);
    } else if (IsOneOf(system, {"date", "unixtime", "file_exist", "file_update_time", "file_crc"})) {
        RunFiles(system, parameters, context);
    } else {
        // Any other system name leaves every variable untouched so the caller can handle it.
        return Result::NotHandled;
    }
    return Result::Done;
}

} // namespace velmora
