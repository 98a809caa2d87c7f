/*
 * Stores values in a hash map keyed by name, starting with 11 buckets. Every set or delete calls
 * Touch before changing the table, so the shared revision rises even when a delete removes
 * nothing. The getters call the base Find by its qualified name, so an override of Find does not
 * change what they read.
 */
#include "SCRIPT/CVariables.h"

namespace velmora {

CVariables::CVariables() : m_table(11) {}

CVariables::~CVariables() = default;

CVariant* CVariables::Find(const std::string& name) {
    auto it = m_table.find(name);
    return it == m_table.end() ? nullptr : &it->second;
}

int32_t CVariables::GetInt(const std::string& name) {
    CVariant* v = CVariables::Find(name);
    return v ? v->GetInt() : 0;
}

std::string CVariables::GetString(const std::string& name) {
    CVariant* v = CVariables::Find(name);
    return v ? v->GetString() : std::string();
}

void CVariables::SetInt(const std::string& name, int32_t n) {
    Touch();
    m_table[name].SetInt(n);
}

void CVariables::SetString(const std::string& name, const std::string& s) {
    Touch();
    m_table[name].SetString(s);
}

void CVariables::Delete(const std::string& name) {
    Touch();
    if (name.empty())
        m_table.clear();
    else
        m_table.erase(name);
}

} // namespace velmora
