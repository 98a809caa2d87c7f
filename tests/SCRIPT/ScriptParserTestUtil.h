// Parses a script and renders its blocks the way `velmora-tool parse` prints them: "line\tToText".
#pragma once

#include <string>
#include <vector>

#include "SCRIPT/CVelmoraParser.h"

namespace velmora {
namespace test {

inline std::vector<std::string> Render(const CScriptBlockList& blocks, int32_t kind) {
    std::vector<std::string> out;
    for (const CScriptBlock& b : blocks)
        out.push_back(std::to_string(b.line) + "\t" + b.ToText(kind));
    return out;
}

// `tagIni` null: no line-tag table.
inline std::vector<std::string> ParseToLines(const std::string& source, int32_t kind = CHARSET_SJIS,
                                             const char* tagIni = nullptr) {
    CVelmoraParser parser;
    if (tagIni) parser.SetTagIni(tagIni, kind);
    parser.Init(source, kind);
    parser.Parse();
    return Render(parser.GetBlocks(), kind);
}

} // namespace test
} // namespace velmora
