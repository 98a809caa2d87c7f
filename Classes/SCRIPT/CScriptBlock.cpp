#include "SCRIPT/CScriptBlock.h"

#include <map>

namespace velmora {

namespace {

void AppendEscapingCommas(std::string& out, const std::string& s, int32_t kind) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        // CharLength stops at a zero byte; step over it as a single byte so embedded zeros survive.
        size_t n = *p ? CharLength(kind, p, end) : 1;
        if (n == 1 && *p == ',') out += '\\';
        out.append(p, n);
        p += n;
    }
}

} // namespace

void CScriptBlock::Serialize(CSerializer& serializer) const {
    serializer.WriteInt(static_cast<int32_t>(type), 1);
    serializer.WriteInt(line, 2);
    serializer.WriteString(command, 3);
    // The layout of a serializer string map: a count, then key and value in key order.
    serializer.MarkMember(4);
    serializer.WriteInt(static_cast<int32_t>(parameters.size()));
    for (const auto& [key, value] : parameters) {
        serializer.WriteString(key);
        serializer.WriteString(value);
    }
}

void CScriptBlock::Deserialize(CSerializer& serializer) {
    int32_t t = static_cast<int32_t>(type);
    // A type this engine does not know keeps the default rather than becoming a block nobody runs.
    if (!serializer.ReadInt(t, 1) && t >= 0 && t <= static_cast<int32_t>(ScriptBlockType::Warning))
        type = static_cast<ScriptBlockType>(t);
    (void)serializer.ReadInt(line, 2);
    // Every block is written with its command: a nested block without one is damage (a file of
    // millions of empty blocks must not load as millions of empty texts).
    if (serializer.ReadString(command, 3)) serializer.SetFailed();
    std::map<std::string, std::string> read;
    if (!serializer.ReadStringMap(read, 4)) {
        parameters.clear();
        for (auto& [key, value] : read) parameters[key] = std::move(value);
    }
}

std::string CScriptBlock::ToText(int32_t charsetKind) const {
    std::string out;
    switch (type) {
    case ScriptBlockType::Text:
        out = "\\\\,";
        break;
    case ScriptBlockType::Label:
        out = "*,";
        break;
    case ScriptBlockType::Warning:
        out = "`,";
        break;
    case ScriptBlockType::Tag:
        break;
    }
    AppendEscapingCommas(out, command, charsetKind);
    for (const auto& kv : parameters) {
        out += ',';
        out += kv.first;
        out += ',';
        AppendEscapingCommas(out, kv.second, charsetKind);
    }
    return out;
}

std::string CScriptBlock::Describe(const std::string& fileName, const std::string& message) const {
    std::string out = fileName;
    out += '(';
    out += std::to_string(line);
    out += "): [";
    out += command;
    for (const auto& kv : parameters) {
        out += ' ';
        out += kv.first;
        out += "=\"";
        out += kv.second;
        out += '"';
    }
    out += "] ";
    out += message;
    return out;
}

} // namespace velmora
