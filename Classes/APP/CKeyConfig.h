// Numbered roles bound to sets of virtual keys; the engine asks roles, never keys. The wheel pseudo
// keys are kept as marks beside the key sets, so that a role bound to the wheel asks for it first.
#pragma once

#include <cstdint>
#include <map>
#include <set>

namespace velmora {

class CInput;

class CKeyConfig {
public:
    using KeyMap = std::map<int32_t, std::set<int32_t>>;

    explicit CKeyConfig(CInput* input = nullptr) : m_input(input) {}
    virtual ~CKeyConfig() = default;

    void SetInput(CInput* input) { m_input = input; }
    CInput* GetInput() const { return m_input; }

    // 136 and 137 mark the role for the wheel; any other code joins its key set.
    void AddKey(int32_t role, int32_t vk);
    // Empties the key set and clears both wheel marks.
    void ClearRole(int32_t role);
    // Any of the role's keys (or marked wheel keys) is down.
    bool IsHeld(int32_t role) const;
    // Any of them went down this frame. Asking consumes a wheel notch.
    virtual bool IsTriggered(int32_t role) const;

    // The key sets (what the system data keeps; the wheel marks are not persisted).
    const KeyMap& GetKeys() const { return m_keys; }
    void SetKeys(const KeyMap& keys) { m_keys = keys; }
    bool HasWheelUp(int32_t role) const;
    bool HasWheelDown(int32_t role) const;

protected:
    // Whether a press of `vk` may trigger `role`; every press may unless a key set says otherwise.
    virtual bool Counts(int32_t role, int32_t vk) const { return true; }

    CInput* m_input;
    KeyMap m_keys;
    std::map<int32_t, bool> m_wheelUp;
    std::map<int32_t, bool> m_wheelDown;
};

} // namespace velmora
