#include "SCRIPT/CScript.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "PLATFORM/Platform.h"

namespace velmora {

namespace {

// Blocks parsed ahead of the one asked for, so that the interpreter stepping block by block comes
// back to the parser once in a while rather than for every block.
constexpr size_t kParseAhead = 256;

} // namespace

CScript::CScript() = default;
CScript::~CScript() = default;
CScript::CScript(CScript&&) noexcept = default;
CScript& CScript::operator=(CScript&&) noexcept = default;

void CScript::SetPending(std::unique_ptr<CScriptSource> source) {
    m_pending = std::move(source);
    if (!m_pending) IndexLabels();
}

bool CScript::ParseFor(size_t i) const {
    // The object is never const itself: scripts live in the cache, which hands out const views.
    CScript& self = const_cast<CScript&>(*this);
    const size_t want = std::max(i + 1, m_blocks.size() + kParseAhead);
    if (self.m_pending->ParseMore(self, want)) self.EndPending();
    return i < m_blocks.size();
}

void CScript::ParseAll() const {
    CScript& self = const_cast<CScript&>(*this);
    if (!self.m_pending) return;
    self.m_pending->ParseMore(self, SIZE_MAX); // no count stops it before the end
    self.EndPending();
}

void CScript::EndPending() {
    m_pending.reset();
    IndexLabels();
    FinishBuilding();
}

std::string_view CScript::Key(size_t i, size_t k) const {
    const Parameter& p = m_parameters[m_blocks[i].firstParameter + k];
    return View(p.key, p.keyLength);
}

std::string_view CScript::Value(size_t i, size_t k) const {
    const Parameter& p = m_parameters[m_blocks[i].firstParameter + k];
    return View(p.value, p.valueLength);
}

bool CScript::FindValue(size_t i, std::string_view key, std::string_view& value) const {
    const size_t n = ParameterCount(i);
    for (size_t k = 0; k < n; ++k) {
        if (Key(i, k) == key) {
            value = Value(i, k);
            return true;
        }
    }
    return false;
}

void CScript::GetBlock(size_t i, CScriptBlock& out) const {
    const Block& b = m_blocks[i];
    out.type = static_cast<ScriptBlockType>(b.type);
    out.line = b.line;
    // The block filled before is often the same tag with the same keys: what is already there
    // is kept rather than copied again.
    // A value of the same length (a counter, a number) is copied over the old bytes in place.
    auto set = [this](std::string& s, uint32_t offset, uint32_t length) {
        const char* from = m_text.data() + offset;
        if (s.size() != length)
            s.assign(from, length);
        else if (!SameBytes(s.data(), from, length))
            std::memcpy(&s[0], from, length);
    };
    set(out.command, b.command, b.commandLength);
    const size_t n = ParameterCount(i);
    out.parameters.Resize(n);
    for (size_t k = 0; k < n; ++k) {
        const Parameter& p = m_parameters[b.firstParameter + k];
        auto& item = out.parameters.Item(k);
        set(item.first, p.key, p.keyLength);
        set(item.second, p.value, p.valueLength);
    }
}

CScriptBlock CScript::GetBlock(size_t i) const {
    CScriptBlock out;
    GetBlock(i, out);
    return out;
}

CScriptBlockList CScript::GetBlocks() const {
    if (m_pending) ParseAll();
    CScriptBlockList out(m_blocks.size());
    for (size_t i = 0; i < m_blocks.size(); ++i)
        GetBlock(i, out[i]);
    return out;
}

void CScript::IndexLabels() {
    m_labels.clear();
    for (size_t i = 0; i < m_blocks.size(); ++i)
        if (m_blocks[i].type == static_cast<uint8_t>(ScriptBlockType::Label))
            m_labels[std::string(Command(i))] = static_cast<int32_t>(i);
}

void CScript::Reserve(size_t blocks, size_t parameters, size_t bytes) {
    m_blocks.reserve(blocks);
    m_parameters.reserve(parameters);
    m_text.reserve(bytes);
    // A large script fills megabytes of fresh memory at once, where small page faults cost more
    // than the parsing. Capacity that is never written is never faulted in, so the guesses may
    // be generous.
    Platform::AdviseHugePages(m_blocks.data(), m_blocks.capacity() * sizeof(Block));
    Platform::AdviseHugePages(m_parameters.data(), m_parameters.capacity() * sizeof(Parameter));
    Platform::AdviseHugePages(m_text.data(), m_text.capacity());
}

uint32_t CScript::Append(std::string_view s) {
    if (s.size() > UINT32_MAX - m_text.size()) {
        m_tooLarge = true;
        return 0;
    }
    const uint32_t at = static_cast<uint32_t>(m_text.size());
    m_text.append(s.data(), s.size());
    return at;
}

namespace {

size_t HashName(const char* p, size_t n) {
    uint32_t h = 2166136261u; // FNV-1a: names are a few bytes long
    for (size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
    return h;
}

} // namespace

uint32_t CScript::Intern(std::string_view s) {
    // Names of up to eight bytes (nearly all tag names and keys) are first looked for as one word
    // in a small table of those seen lately: no hashing byte by byte, no compare of bytes.
    uint64_t word = 0;
    Memo* memo = nullptr;
    if (s.size() <= 8 && !s.empty()) {
        for (size_t i = 0; i < s.size(); ++i)
            word |= uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
        memo = &m_memo[((word + s.size()) * 0x9E3779B97F4A7C15ull) >> (64 - kMemoBits)];
        if (memo->length == s.size() && memo->word == word) return memo->offset;
    }
    const uint32_t offset = InternSlow(s);
    if (memo) *memo = Memo{word, offset, static_cast<uint32_t>(s.size())};
    return offset;
}

uint32_t CScript::InternSlow(std::string_view s) {
    if (m_names.empty()) m_names.assign(256, Name{kNoName, 0});
    const size_t mask = m_names.size() - 1;
    for (size_t i = HashName(s.data(), s.size()) & mask;; i = (i + 1) & mask) {
        Name& slot = m_names[i];
        if (slot.offset == kNoName) break;
        if (slot.length == s.size() && SameBytes(m_text.data() + slot.offset, s.data(), s.size()))
            return slot.offset;
    }
    const uint32_t at = Append(s);
    // Kept at most half full, so that a miss ends soon.
    if (++m_nameCount * 2 > m_names.size()) {
        std::vector<Name> old(m_names.size() * 2, Name{kNoName, 0});
        old.swap(m_names);
        const size_t bigger = m_names.size() - 1;
        for (const Name& name : old) {
            if (name.offset == kNoName) continue;
            size_t i = HashName(m_text.data() + name.offset, name.length) & bigger;
            while (m_names[i].offset != kNoName) i = (i + 1) & bigger;
            m_names[i] = name;
        }
    }
    const size_t bigger = m_names.size() - 1;
    size_t i = HashName(s.data(), s.size()) & bigger;
    while (m_names[i].offset != kNoName) i = (i + 1) & bigger;
    m_names[i] = Name{at, static_cast<uint32_t>(s.size())};
    return at;
}

void CScript::Add(ScriptBlockType type, int32_t line, std::string_view command, const CScriptParameters* parameters) {
    // Past the 32-bit offsets nothing more is kept: the blocks before stay whole.
    if (m_tooLarge) return;
    // Tag names repeat; text, labels and warnings rarely do.
    const Block b = StartBlock(type, line, type == ScriptBlockType::Tag ? Intern(command) : Append(command), command);
    if (parameters)
        for (const auto& [key, value] : *parameters) AddParameter(key, value);
    EndBlock(b);
}

void CScript::AddTag(int32_t line, std::string_view command, const ParameterView* parameters, size_t n) {
    if (m_tooLarge) return;
    const Block b = StartBlock(ScriptBlockType::Tag, line, Intern(command), command);
    for (size_t k = 0; k < n; ++k) AddParameter(parameters[k].key, parameters[k].value);
    EndBlock(b);
}

CScript::Block CScript::StartBlock(ScriptBlockType type, int32_t line, uint32_t command, std::string_view text) const {
    Block b{};
    b.type = static_cast<uint8_t>(type);
    b.line = line;
    b.command = command;
    b.commandLength = static_cast<uint32_t>(text.size());
    b.firstParameter = static_cast<uint32_t>(m_parameters.size());
    return b;
}

void CScript::AddParameter(std::string_view key, std::string_view value) {
    Parameter p{};
    p.key = Intern(key);
    p.keyLength = static_cast<uint32_t>(key.size());
    p.value = Append(value);
    p.valueLength = static_cast<uint32_t>(value.size());
    m_parameters.push_back(p);
}

void CScript::EndBlock(const Block& b) {
    if (m_parameters.size() > UINT32_MAX) m_tooLarge = true;
    if (m_tooLarge) {
        m_parameters.resize(b.firstParameter);
        return;
    }
    m_blocks.push_back(b);
}

void CScript::ClearValue(size_t i, std::string_view key) {
    const size_t n = ParameterCount(i);
    for (size_t k = 0; k < n; ++k) {
        Parameter& p = m_parameters[m_blocks[i].firstParameter + k];
        if (View(p.key, p.keyLength) == key) p.valueLength = 0;
    }
}

void CScript::FinishBuilding() {
    // Capacity left over from the guesses is not shrunk: it was never written, so it holds no
    // memory, while shrinking would copy (and fault in) the whole script once more.
    m_names = {};
    m_nameCount = 0;
    for (Memo& memo : m_memo) memo = Memo();
}

size_t CScript::MemoryUsage() const {
    size_t labels = 0;
    for (const auto& [name, index] : m_labels) labels += 64 + (name.size() > 15 ? name.size() + 1 : 0);
    return m_blocks.capacity() * sizeof(Block) + m_parameters.capacity() * sizeof(Parameter) + m_text.capacity() +
           labels;
}

} // namespace velmora
