/*
 * Answers whether a numbered role is held or newly pressed by checking the role's wheel marks
 * first and then each key in its set against the CInput it was given. AddKey and ClearRole build
 * the bindings that IsHeld and IsTriggered read. Without an input object, or while CInput reports
 * nothing active, both queries answer false.
 */
#include "APP/CKeyConfig.h"

#include "APP/CInput.h"

namespace velmora {

namespace {
// A role with no entry counts as unmarked, and find is used so that asking never adds an entry to
// the map.
bool Marked(const std::map<int32_t, bool>& marks, int32_t role) {
    auto it = marks.find(role);
    return it != marks.end() && it->second;
}
} // namespace

void CKeyConfig::AddKey(int32_t role, int32_t vk) {
    if (vk == CInput::kWheelUp)
        m_wheelUp[role] = true;
    else if (vk == CInput::kWheelDown)
        m_wheelDown[role] = true;
    else
        m_keys[role].insert(vk);
}

void CKeyConfig::ClearRole(int32_t role) {
    m_keys[role].clear();
    m_wheelUp[role] = false;
    m_wheelDown[role] = false;
}

bool CKeyConfig::HasWheelUp(int32_t role) const {
    return Marked(m_wheelUp, role);
}
bool CKeyConfig::HasWheelDown(int32_t role) const {
    return Marked(m_wheelDown, role);
}

bool CKeyConfig::IsHeld(int32_t role) const {
    if (!m_input || !m_input->IsAnyActive()) return false;
    if (HasWheelUp(role) && m_input->IsDown(CInput::kWheelUp)) return true;
    if (HasWheelDown(role) && m_input->IsDown(CInput::kWheelDown)) return true;
    auto it = m_keys.find(role);
    if (it == m_keys.end()) return false;
    for (int32_t vk : it->second)
        if (m_input->IsDown(vk)) return true;
    return false;
}

bool CKeyConfig::IsTriggered(int32_t role) const {
    if (!m_input || !m_input->IsAnyActive()) return false;
    if (HasWheelUp(role) && m_input->IsPressed(CInput::kWheelUp)) return true;
    if (HasWheelDown(role) && m_input->IsPressed(CInput::kWheelDown)) return true;
    auto it = m_keys.find(role);
    if (it == m_keys.end()) return false;
    for (int32_t vk : it->second)
        if (m_input->IsPressed(vk) && Counts(role, vk)) return true;
    return false;
}

} // namespace velmora
