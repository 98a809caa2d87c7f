/*
 * Keeps script variables in a global table plus a stack of macro scopes, reading through the
 * innermost scope but writing only to the table. Setters compare with the stored value first, so
 * only real changes reach Touch and the prefix-based flags that callers test and clear. Loading
 * reads all slot variables before replacing the table.
 */
#include "SCRIPT/CVelmoraVariables.h"

namespace velmora {

namespace {
// Needs a letter and a dot: "g.score" matches 'g', while "g" and "gx" do not.
bool HasPrefix(const std::string& name, char c) { return name.size() >= 2 && name[0] == c && name[1] == '.'; }
} // namespace

CVelmoraVariables::CVelmoraVariables() = default;
CVelmoraVariables::~CVelmoraVariables() = default;

CVariant* CVelmoraVariables::Find(const std::string& name) {
    // Only the innermost scope is searched, and only when it holds variables; its base-class Find
    // is called directly so its own override is bypassed.
    if (!m_scopes.empty() && m_scopes.back()->Size() != 0)
        if (CVariant* v = m_scopes.back()->CVariables::Find(name)) return v;
    return CVariables::Find(name);
}

int32_t CVelmoraVariables::GetInt(const std::string& name) {
    CVariant* v = Find(name);
    return v ? v->GetInt() : 0;
}

std::string CVelmoraVariables::GetString(const std::string& name) {
    CVariant* v = Find(name);
    return v ? v->GetString() : std::string();
}

void CVelmoraVariables::SetInt(const std::string& name, int32_t n) {
    // The lookup skips the scopes, so the comparison uses the global value even when a scope hides
    // it: SetInt("g.clear", 1) while g.clear holds 1 returns here without Touch or flag.
    CVariant* v = CVariables::Find(name);
    if (v && v->GetInt() == n) return;
    if (HasPrefix(name, 'g')) m_globalChanged = true;
    else if (HasPrefix(name, 's')) m_systemChanged = true;
    if (v) {
        // Touch runs only when an existing variable changes; a new one is left to the base class.
        Touch();
        v->SetInt(n);
    } else
        CVariables::SetInt(name, n);
}

void CVelmoraVariables::SetString(const std::string& name, const std::string& s) {
    CVariant* v = CVariables::Find(name);
    if (v && v->GetString() == s) return;
    if (HasPrefix(name, 'g')) m_globalChanged = true;
    else if (HasPrefix(name, 's')) m_systemChanged = true;
    if (v) {
        Touch();
        v->SetString(s);
    } else
        CVariables::SetString(name, s);
}

std::unique_ptr<CVelmoraVariables> CVelmoraVariables::NewScope() const {
    auto scope = std::make_unique<CVelmoraVariables>();
    scope->SetCharsetKind(GetCharsetKind());
    scope->m_isScope = true;
    return scope;
}

void CVelmoraVariables::PushScope() {
    Touch(); // a scope hides globals of its names from reads
    m_scopes.push_back(NewScope());
}

void CVelmoraVariables::PopScope() {
    // Touch runs even when there is no scope to pop.
    Touch();
    if (!m_scopes.empty()) m_scopes.pop_back();
}

CVelmoraVariables* CVelmoraVariables::TopScope() { return m_scopes.empty() ? nullptr : m_scopes.back().get(); }

bool CVelmoraVariables::TestAndClearGlobalChanged() {
    // Reset on read, so only the first caller after a change sees true.
    bool changed = m_globalChanged;
    m_globalChanged = false;
    return changed;
}

bool CVelmoraVariables::TestAndClearSystemChanged() {
    bool changed = m_systemChanged;
    m_systemChanged = false;
    return changed;
}

void CVelmoraVariables::DumpAll(std::map<std::string, std::string>& out) const {
    // Only the global table is listed; entries of `out` with other names are kept.
    for (const auto& entry : m_table) out[entry.first] = entry.second.GetString();
}

void CVelmoraVariables::Serialize(CSerializer& serializer) const {
    serializer.WriteString(GetQuoteCharacters(), 1);
    // The encoding of WriteStringMap (count, then name and value), written from the table itself in
    // its own order: a game keeps tens of thousands of variables and may save at every click wait,
    // and readers do not depend on the order.
    std::vector<const Table::value_type*> slot;
    slot.reserve(m_table.size());
    for (const auto& entry : m_table) {
        const std::string& name = entry.first;
        if (HasPrefix(name, 'g') || HasPrefix(name, 's') || HasPrefix(name, 't')) continue;
        slot.push_back(&entry);
    }
    serializer.MarkMember(2);
    serializer.WriteInt(static_cast<int32_t>(slot.size()));
    for (const Table::value_type* entry : slot) {
        serializer.WriteString(entry->first);
        serializer.WriteString(entry->second.GetString());
    }
    serializer.MarkMember(3);
    serializer.WriteInt(static_cast<int32_t>(m_scopes.size()));
    for (const auto& scope : m_scopes) serializer.WriteObject(*scope);
}

void CVelmoraVariables::Deserialize(CSerializer& serializer) {
    std::string quotes;
    // The quote characters change only when the read succeeds, shown by a false return.
    if (!serializer.ReadString(quotes, 1)) SetQuoteCharacters(quotes);
    // Read whole before the table is touched: damaged data leaves the variables as they are.
    std::vector<std::pair<std::string, std::string>> slot;
    uint32_t count = 0;
    // Without member 2 the slot stays empty and the table is still cleared below.
    if (!serializer.SeekMember(2) && !serializer.ReadCount(count, 8)) {
        slot.resize(count);
        for (auto& entry : slot)
            if (serializer.ReadString(entry.first) || serializer.ReadString(entry.second)) return;
    }
    Touch();
    m_table.clear();
    m_table.reserve(slot.size());
    for (auto& entry : slot)
        m_table[std::move(entry.first)].SetString(entry.second);
    if (m_isScope) return;
    m_scopes.clear();
    count = 0;
    if (serializer.SeekMember(3) || serializer.ReadCount(count, 4)) return;
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<CVelmoraVariables> scope = NewScope();
        // Reading stops at the first scope that fails; those read before it are kept.
        if (serializer.ReadObject(*scope)) break;
        m_scopes.push_back(std::move(scope));
    }
}

void CVelmoraVariables::SaveWithPrefix(CSerializer& serializer, const std::string& prefix, uint32_t id) const {
    std::map<std::string, std::string> values;
    for (const auto& entry : m_table)
        if (entry.first.compare(0, prefix.size(), prefix) == 0) values[entry.first] = entry.second.GetString();
    serializer.WriteStringMap(values, id);
}

void CVelmoraVariables::LoadInto(CSerializer& serializer, uint32_t id) {
    std::map<std::string, std::string> values;
    // A failed read stores nothing; variables absent from the file keep their values.
    if (serializer.ReadStringMap(values, id)) return;
    for (const auto& entry : values) CVariables::SetString(entry.first, entry.second);
}

std::string CVelmoraVariables::ResolveParameter(const std::string& value, bool* resolved) {
    size_t n = 0;
    while (n < value.size() && value[n] == '$') ++n;
    if (resolved) *resolved = n > 0;
    if (n == 0) return value;
    std::string result = value.substr(n);
    // E.g. "$$a" gives n = 2: if a evaluates to "b" and b to 5, the result is "5".
    for (size_t i = 0; i < n; ++i) result = EvaluateToString(result);
    return result;
}

} // namespace velmora
