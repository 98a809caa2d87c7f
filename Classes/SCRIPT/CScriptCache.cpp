#include "SCRIPT/CScriptCache.h"

#include <cstdio>
#include <memory>

#include "FILE/CFile.h"
#include "SCRIPT/CVelmoraParser.h"

namespace velmora {

namespace {
const char kScriptExtension[] = ".iet";
} // namespace

CScriptCache::CScriptCache(CFileFactory& files, int32_t charsetKind)
    : m_files(files), m_charsetKind(charsetKind) {}

CScriptCache::~CScriptCache() = default;

bool CScriptCache::LoadScript(std::string& name) {
    if (m_scripts.count(name)) return false;
    std::string withExtension = name + kScriptExtension;
    if (m_scripts.count(withExtension)) {
        name = withExtension;
        return false;
    }

    std::unique_ptr<CFile> file = m_files.Create();
    if (!file) return true;
    std::string key = name;
    if (file->Open(key)) {
        key = withExtension;
        if (file->Open(key)) return true;
    }
    // Lua code run while a file loads may ask for that same file again; that must not recurse.
    if (m_loading.count(key)) return true;

    std::string source;
    if (file->ReadAll(source)) return true;
    file.reset();

    CScriptBlockList blocks;
    {
        CVelmoraParser parser(m_files, m_charsetKind);
        parser.Init(source, m_charsetKind);
        parser.Parse();
        blocks = parser.TakeBlocks();
    }

    RunLuaBlocks(key, blocks);

    // Indexed after the Lua code ran, which may have cleared the cache. A reload replaces the
    // whole index of the file, so labels removed from an edited file are gone.
    LabelIndex labels;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].type == ScriptBlockType::Label) labels[blocks[i].command] = static_cast<int32_t>(i);
    m_labels[key] = std::move(labels);
    m_scripts[key] = std::move(blocks);
    name = key;
    return false;
}

void CScriptCache::RunLuaBlocks(const std::string& name, CScriptBlockList& blocks) {
    m_loading.insert(name);
    for (CScriptBlock& block : blocks) {
        if (block.type != ScriptBlockType::Tag || block.command != "lua") continue;
        auto script = block.parameters.find("script");
        if (script == block.parameters.end()) continue; // an unclosed block has no code
        std::string error;
        if (m_lua && m_lua(script->second, error) && m_log) {
            char prefix[32];
            std::snprintf(prefix, sizeof(prefix), "(%d): [Lua] ", static_cast<int>(block.line));
            m_log(1, name + prefix + error);
        }
        script->second.clear();
    }
    m_loading.erase(name);
}

const CScriptBlockList* CScriptCache::Find(const std::string& name) const {
    auto it = m_scripts.find(name);
    return it == m_scripts.end() ? nullptr : &it->second;
}

const CScriptCache::LabelIndex* CScriptCache::FindLabels(const std::string& name) const {
    auto it = m_labels.find(name);
    return it == m_labels.end() ? nullptr : &it->second;
}

bool CScriptCache::FindLabel(const std::string& name, const std::string& label, int32_t& index) const {
    const LabelIndex* labels = FindLabels(name);
    if (!labels) return true;
    auto it = labels->find(label);
    if (it == labels->end()) return true;
    index = it->second;
    return false;
}

void CScriptCache::Clear() {
    m_scripts.clear();
    m_labels.clear();
}

} // namespace velmora
