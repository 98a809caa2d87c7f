// One parsed unit of a scenario script: a text run, a label, a tag or a parser warning, as tag
// handlers receive it. A loaded script keeps its blocks in a compact form (CScript); the
// interpreter fills a block of this kind from it to run it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SAVE/CSerializer.h"
#include "SCRIPT/CScriptParameters.h"
#include "SCRIPT/CharsetKind.h"

namespace velmora {

// Stored as an integer in save files: the numbers never change.
enum class ScriptBlockType : int32_t {
    Text = 0,
    Label = 1,
    Tag = 2,
    Warning = 3,
};

class CScriptBlock : public ISerializable {
public:
    using Parameters = CScriptParameters;

    CScriptBlock() = default;
    CScriptBlock(ScriptBlockType type, int32_t line, std::string command)
        : type(type), line(line), command(std::move(command)) {}
    CScriptBlock(const CScriptBlock&) = default;
    CScriptBlock(CScriptBlock&&) noexcept = default;
    CScriptBlock& operator=(const CScriptBlock&) = default;
    CScriptBlock& operator=(CScriptBlock&&) noexcept = default;
    ~CScriptBlock() override = default;

    // Member ids 1 type, 2 line, 3 command, 4 parameters.
    void Serialize(CSerializer& serializer) const override;
    void Deserialize(CSerializer& serializer) override;

    // The comma-separated text form that the `tag` tag reads back: a prefix by type ("\\," text,
    // "*," label, "`," warning, none for a tag), the command, then ",key,value" per parameter.
    // Commas in the command and values are escaped with a backslash unless the comma is the trail
    // byte of a double-byte character. The character rules are Shift_JIS unless told otherwise; a
    // UTF-8 engine passes its kind so that a comma after a character is never mistaken for a trail.
    std::string ToText(int32_t charsetKind = CHARSET_SJIS) const;

    // "file(line): [command key="value" ...] message", for tag parameter errors.
    std::string Describe(const std::string& fileName, const std::string& message) const;

    ScriptBlockType type = ScriptBlockType::Tag;
    int32_t line = 0;
    std::string command;
    Parameters parameters;
};

// Blocks in source order, as the parser hands them to tests and tools.
using CScriptBlockList = std::vector<CScriptBlock>;

} // namespace velmora
