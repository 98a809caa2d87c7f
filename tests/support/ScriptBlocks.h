// Script blocks built in tests: a tag with its parameters in one expression.
#pragma once

#include <map>
#include <string>

#include "SCRIPT/CScriptBlock.h"

namespace velmora {
namespace test {

inline CScriptBlock Tag(const char* command, const std::map<std::string, std::string>& parameters = {}) {
    CScriptBlock b(ScriptBlockType::Tag, 1, command);
    for (const auto& [key, value] : parameters)
        b.parameters[key] = value;
    return b;
}

} // namespace test
} // namespace velmora
