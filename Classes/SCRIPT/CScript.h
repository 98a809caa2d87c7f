// One parsed script file, kept compact for the life of the engine: every string of every block
// (text, names, keys, values) sits in one byte arena, tag names and parameter keys are stored once
// however often they occur, and the parameters of all blocks share one array. A block costs a fixed
// 20-byte record, a parameter 16 bytes, beside its bytes. Offsets are 32-bit: a script whose bytes
// pass 4 GB is refused (TooLarge) rather than wrapped.
//
// The interpreter reads blocks in place through the accessors, and fills a CScriptBlock only for
// the block it runs.
//
// A script may be parsed as it is read: it then holds the rest of its source and parses on whenever
// a block past the parsed ones is asked for (Has), and to its end whenever its size or its labels
// are. The block-index accessors (Type, Line, Command, ...) take indices Has said exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "SCRIPT/CScriptBlock.h"

namespace velmora {

class CScript;

// The unparsed rest of a script.
class CScriptSource {
public:
    virtual ~CScriptSource() = default;
    // Appends blocks to `script` until it holds at least `blocks` of them or the source has ended;
    // true once it has ended.
    virtual bool ParseMore(CScript& script, size_t blocks) = 0;
};

class CScript {
public:
    using LabelIndex = std::map<std::string, int32_t>;

    CScript();
    ~CScript();
    CScript(CScript&&) noexcept;
    CScript& operator=(CScript&&) noexcept;

    // The number of blocks, the whole file parsed.
    size_t size() const {
        if (m_pending) ParseAll();
        return m_blocks.size();
    }
    bool empty() const { return !Has(0); }
    // Whether block `i` exists, parsing on as far as it when needed.
    bool Has(size_t i) const { return i < m_blocks.size() || (m_pending && ParseFor(i)); }
    // Blocks parsed so far, without parsing on.
    size_t ParsedCount() const { return m_blocks.size(); }

    ScriptBlockType Type(size_t i) const { return static_cast<ScriptBlockType>(m_blocks[i].type); }
    int32_t Line(size_t i) const { return m_blocks[i].line; }
    std::string_view Command(size_t i) const { return View(m_blocks[i].command, m_blocks[i].commandLength); }
    // A block's parameters run up to the next block's: they are appended in block order.
    size_t ParameterCount(size_t i) const {
        return (i + 1 < m_blocks.size() ? m_blocks[i + 1].firstParameter : m_parameters.size()) -
               m_blocks[i].firstParameter;
    }
    std::string_view Key(size_t i, size_t k) const;
    std::string_view Value(size_t i, size_t k) const;
    // The value of parameter `key` of block `i`; false when the block has no such parameter.
    bool FindValue(size_t i, std::string_view key, std::string_view& value) const;

    // Block `i` as handlers take it, written over `out` so that its strings keep their storage.
    void GetBlock(size_t i, CScriptBlock& out) const;
    CScriptBlock GetBlock(size_t i) const;
    // Every block, for tests and tools.
    CScriptBlockList GetBlocks() const;

    // Labels by name (a later label of a name wins); filled by IndexLabels.
    const LabelIndex& Labels() const {
        if (m_pending) ParseAll();
        return m_labels;
    }
    void IndexLabels();

    // The script goes on in `source`, parsed on demand; once it has ended, the labels are indexed.
    void SetPending(std::unique_ptr<CScriptSource> source);
    bool IsPending() const { return m_pending != nullptr; }

    // ---- building --------------------------------------------------------------------------------
    // Room for about this many blocks, parameters and bytes; a guess only saves copies.
    void Reserve(size_t blocks, size_t parameters, size_t bytes);
    // Appends a block. Parameters are taken in their (key) order.
    void Add(ScriptBlockType type, int32_t line, std::string_view command, const CScriptParameters* parameters = nullptr);
    // Appends a tag whose `n` parameters are sorted by key, each key once.
    void AddTag(int32_t line, std::string_view command, const ParameterView* parameters, size_t n);
    // Empties the value of `key` in block `i` (the code of a `lua` block once it has run).
    void ClearValue(size_t i, std::string_view key);
    // Drops the build-time name table.
    void FinishBuilding();
    // Heap bytes held, for the memory benchmark and the diagnostics.
    size_t MemoryUsage() const;
    // More bytes were added than 32-bit offsets reach; the script is not usable.
    bool TooLarge() const { return m_tooLarge; }

private:
    struct Block {
        uint32_t command;
        uint32_t commandLength;
        int32_t line;
        uint32_t firstParameter;
        uint8_t type;
    };
    struct Parameter {
        uint32_t key;
        uint32_t keyLength;
        uint32_t value;
        uint32_t valueLength;
    };

    std::string_view View(uint32_t offset, size_t length) const { return std::string_view(m_text.data() + offset, length); }
    // Parsing on demand changes what a const script holds, as a cache would: it is the same file.
    bool ParseFor(size_t i) const;
    void ParseAll() const;
    void EndPending();
    uint32_t Append(std::string_view s);
    // Names (tag names, keys) occur again and again: each is kept once.
    uint32_t Intern(std::string_view s);
    uint32_t InternSlow(std::string_view s);
    // A block in three steps: its record (`command` already stored, `text` its bytes), its
    // parameters, and the record kept unless the script grew too large on the way.
    Block StartBlock(ScriptBlockType type, int32_t line, uint32_t command, std::string_view text) const;
    void AddParameter(std::string_view key, std::string_view value);
    void EndBlock(const Block& b);

    std::unique_ptr<CScriptSource> m_pending;
    std::vector<Block> m_blocks;
    std::vector<Parameter> m_parameters;
    std::string m_text;
    LabelIndex m_labels;
    // The names kept so far, by hash (open addressing, a power of two long); only while building.
    struct Name {
        uint32_t offset;
        uint32_t length;
    };
    static constexpr uint32_t kNoName = UINT32_MAX;
    std::vector<Name> m_names;
    size_t m_nameCount = 0;
    struct Memo {
        uint64_t word = 0; // the bytes, little-endian
        uint32_t offset = 0;
        uint32_t length = 0; // 0: empty slot
    };
    static constexpr unsigned kMemoBits = 5;
    Memo m_memo[1u << kMemoBits];
    bool m_tooLarge = false;
};

} // namespace velmora
