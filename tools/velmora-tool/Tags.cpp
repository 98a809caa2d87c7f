// velmora-tool tags: the tag reference in markdown, from the engine's own tag table. The README's
// tag section is this output, so the two cannot drift.
#include <cstdint>
#include <cstdio>
#include <string>

#include "SCRIPT/TagTable.h"
#include "ToolCommands.h"

namespace velmora {
namespace tool {

namespace {

// Gives the short description of one parameter's values for the parameters column.
std::string KindText(const TagParam& p) {
    switch (p.kind) {
    case TagParamKind::String:
        return "text";
    case TagParamKind::Int: {
        // INT32_MIN and INT32_MAX stand for no bound: min 0 with max 100 gives "integer 0–100",
        // and min 1 alone gives "integer ≥ 1".
        const bool low = p.min != INT32_MIN, high = p.max != INT32_MAX;
        if (low && high) return "integer " + std::to_string(p.min) + "–" + std::to_string(p.max);
        if (low) return "integer ≥ " + std::to_string(p.min);
        if (high) return "integer ≤ " + std::to_string(p.max);
        return "integer";
    }
    case TagParamKind::Flag:
        return "flag (0 = off)";
    case TagParamKind::Color:
        return "colour";
    case TagParamKind::Choice: {
        std::string words;
        // Choices are separated by '|': "left|right" becomes "one of left, right".
        for (const char* c = p.choices; *c; ++c) words += *c == '|' ? std::string(", ") : std::string(1, *c);
        return "one of " + words;
    }
    case TagParamKind::Label:
        return "label";
    case TagParamKind::File:
        switch (p.file) {
        case TagFileKind::Script:
            return "script file";
        case TagFileKind::Image:
            return "image file";
        case TagFileKind::Sound:
            return "sound file";
        case TagFileKind::Movie:
            return "movie file";
        case TagFileKind::Font:
            return "font file or face";
        case TagFileKind::None:
            break;
        }
        return "file";
    case TagParamKind::Expression:
        return "$expression";
    }
    return "text";
}

} // namespace

// Builds a markdown table with one row per tag, in the order AllTags returns them, listing each
// parameter with its name, whether it is required, its kind and any default.
std::string TagReference() {
    std::string out = "| tag | parameters | what it does |\n|---|---|---|\n";
    size_t count = 0;
    const TagInfo* tags = AllTags(count);
    for (size_t t = 0; t < count; ++t) {
        const TagInfo& tag = tags[t];
        std::string params;
        for (uint8_t i = 0; i < tag.paramCount; ++i) {
            const TagParam& p = tag.params[i];
            if (!params.empty()) params += ", ";
            params += "`" + std::string(p.name) + "`";
            if (p.required) params += " (required)";
            params += ": " + KindText(p);
            // A null def means no default, and nothing is written.
            if (p.def) params += std::string(", default ") + p.def;
        }
        // Open tags take parameters beyond the listed ones: "any" when none are listed, otherwise
        // a trailing ellipsis.
        if (tag.open) params += params.empty() ? "any" : ", …";
        // A tag with no parameters shows a dash, so the cell is never empty.
        if (params.empty()) params = "—";
        out += "| `" + std::string(tag.name) + "` | " + params + " | " + tag.effect + " |\n";
    }
    return out;
}

int RunTags(const std::vector<std::string>& args) {
    // The command takes no arguments; any argument prints the usage and returns 1.
    if (!args.empty()) {
        std::fprintf(stderr, "usage: velmora-tool tags\n");
        return 1;
    }
    std::fputs(TagReference().c_str(), stdout);
    return 0;
}

} // namespace tool
} // namespace velmora
