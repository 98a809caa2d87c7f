#include "SCRIPT/CVelmoraVariables.h"

namespace velmora {

namespace {
bool HasPrefix(const std::string& name, char c) { return name.size() >= 2 && name[0] == c && name[1] == '.'; }
} // namespace

CVelmoraVariables::CVelmoraVariables() = default;
CVelmoraVariables::~CVelmoraVariables() = default;

CVariant* CVelmoraVariables::Find(const std::string& name) {
    if (!m_scopes.empty())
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
    CVariant* v = CVariables::Find(name);
    if (v && v->GetInt() == n) return;
    if (HasPrefix(name, 'g')) m_globalChanged = true;
    else if (HasPrefix(name, 's')) m_systemChanged = true;
    if (v)
        v->SetInt(n);
    else
        CVariables::SetInt(name, n);
}

void CVelmoraVariables::SetString(const std::string& name, const std::string& s) {
    CVariant* v = CVariables::Find(name);
    if (v && v->GetString() == s) return;
    if (HasPrefix(name, 'g')) m_globalChanged = true;
    else if (HasPrefix(name, 's')) m_systemChanged = true;
    if (v)
        v->SetString(s);
    else
        CVariables::SetString(name, s);
}

void CVelmoraVariables::PushScope() {
    auto scope = std::make_unique<CVelmoraVariables>();
    scope->SetCharsetKind(GetCharsetKind());
    m_scopes.push_back(std::move(scope));
}

void CVelmoraVariables::PopScope() {
    if (!m_scopes.empty()) m_scopes.pop_back();
}

CVelmoraVariables* CVelmoraVariables::TopScope() { return m_scopes.empty() ? nullptr : m_scopes.back().get(); }

bool CVelmoraVariables::TestAndClearGlobalChanged() {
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
    for (const auto& entry : m_table) out[entry.first] = entry.second.GetString();
}

std::string CVelmoraVariables::ResolveParameter(const std::string& value, bool* resolved) {
    size_t n = 0;
    while (n < value.size() && value[n] == '$') ++n;
    if (resolved) *resolved = n > 0;
    if (n == 0) return value;
    std::string result = value.substr(n);
    for (size_t i = 0; i < n; ++i) result = EvaluateToString(result);
    return result;
}

} // namespace velmora
