#include "APP/CVelmoraKeyConfig.h"

#include <climits>
#include <cstdlib>
#include <initializer_list>

#include "APP/CInput.h"
#include "SCRIPT/ScriptNumbers.h"

namespace velmora {

namespace {

constexpr int32_t kLeft = 1, kRight = 2, kBackspace = 8, kEnter = 13, kShift = 16, kCtrl = 17, kAlt = 18,
                  kEsc = 27, kSpace = 32, kUp = 38, kDown = 40, kA = 65;
constexpr int32_t kWheelUp = CInput::kWheelUp, kWheelDown = CInput::kWheelDown;

const std::initializer_list<int32_t> kUnhideKeys = {
    kLeft, kWheelDown, kEnter, kRight, kEsc, kBackspace, kSpace, kWheelUp, kUp, kDown, kA, kShift, kCtrl};

} // namespace

CVelmoraKeyConfig::CVelmoraKeyConfig(CInput* input) : CKeyConfig(input) {
    SetDefaults();
}

void CVelmoraKeyConfig::SetDefaults() {
    m_keys.clear();
    m_wheelUp.clear();
    m_wheelDown.clear();
    auto bind = [this](int32_t role, std::initializer_list<int32_t> keys) {
        ClearRole(role);
        for (int32_t vk : keys)
            AddKey(role, vk);
    };
    bind(kDecide, {kLeft, kWheelDown, kEnter});
    bind(kRClick, {kRight, kEsc});
    bind(kRClickLeave, {kRight, kEsc, kBackspace});
    bind(kHide, {kSpace, kBackspace});
    bind(kUnhide, kUnhideKeys);
    bind(kBacklogOpen, {kWheelUp, kUp});
    bind(kBacklogClose, {kRight, kEsc, kBackspace});
    bind(kBacklogUp, {kWheelUp, kUp});
    bind(kBacklogDown, {kWheelDown, kDown});
    bind(kAutomodeStart, {kA});
    bind(kAutomodeStopByClick, kUnhideKeys);
    bind(kAutomodeStop, {kRight, kEsc, kBackspace, kSpace, kWheelUp, kUp, kA, kShift, kCtrl});
    bind(kSkipStart, {kShift});
    bind(kSkipStop, kUnhideKeys);
    bind(kControlSkip, {kCtrl});
}

bool CVelmoraKeyConfig::IsTriggered(int32_t role) const {
    if (!m_input || !m_input->IsAnyActive()) return false;
    auto it = m_keys.find(role);
    if (m_input && it != m_keys.end() && it->second.count(kEnter) && m_input->IsDown(kAlt) &&
        m_input->IsPressed(kEnter))
        return false;
    return CKeyConfig::IsTriggered(role);
}

void CVelmoraKeyConfig::ApplyKeyConfigTag(const std::map<std::string, std::string>& params,
                                          const Logger& log) {
    auto role = params.find("role");
    if (role == params.end()) {
        if (log) log(1, "roleパラメータが必要です。");
        return;
    }
    int32_t r = ReadScriptInt(role->second);
    ClearRole(r);
    auto keys = params.find("keys");
    if (keys == params.end()) return;
    const std::string& list = keys->second;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        AddKey(r, ReadScriptInt(
                      list.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

} // namespace velmora
