#include "APP/CVelmoraKeyConfig.h"

#include <climits>
#include <cstdlib>
#include <initializer_list>

#include "APP/CInput.h"
#include "PLATFORM/PlatformWindow.h"
#include "SCRIPT/ScriptNumbers.h"

namespace velmora {

namespace {

constexpr int32_t kLeft = 1, kRight = 2, kBackspace = 8, kEnter = 13, kShift = 16, kCtrl = 17, kAlt = 18,
                  kMiddle = 4, kX1 = 5, kX2 = 6, kEsc = 27, kSpace = 32, kUp = 38, kDown = 40, kA = 65;
constexpr int32_t kWheelUp = CInput::kWheelUp, kWheelDown = CInput::kWheelDown;

// Controller buttons, in Windows' gamepad numbering.
constexpr int32_t kPadA = Platform::kPadA, kPadB = Platform::kPadB, kPadX = Platform::kPadX,
                  kPadY = Platform::kPadY, kPadSkip = Platform::kPadLeftShoulder,
                  kPadAuto = Platform::kPadRightShoulder, kPadUp = Platform::kPadDpadUp,
                  kPadDown = Platform::kPadDpadDown, kStickUp = Platform::kPadStickUp,
                  kStickDown = Platform::kPadStickDown;

const std::initializer_list<int32_t> kUnhideKeys = {
    kLeft, kWheelDown, kEnter, kRight, kEsc, kBackspace, kSpace, kWheelUp, kUp, kDown, kA, kShift, kCtrl};

bool IsMouseButton(int32_t vk) {
    return vk == kLeft || vk == kRight || vk == kMiddle || vk == kX1 || vk == kX2;
}

// Every button but the sideways ones brings the hidden window back and stops skipping or automode.
const std::initializer_list<int32_t> kPadUnhide = {kPadA,    kPadB,  kPadX,    kPadY,    kPadSkip,
                                                   kPadAuto, kPadUp, kPadDown, kStickUp, kStickDown};

// A controller plays like the keyboard: A is Enter, B is Esc, X is Space (hide), Y opens the
// backlog, the left shoulder is Shift (skip), the right shoulder the automode key, and the d-pad
// and the stick are the arrow keys. Role by role, beside the keys above.
const struct {
    int32_t role;
    std::initializer_list<int32_t> keys;
} kPadBindings[] = {
    {CVelmoraKeyConfig::kDecide, {kPadA}},
    {CVelmoraKeyConfig::kRClick, {kPadB}},
    {CVelmoraKeyConfig::kRClickLeave, {kPadB}},
    {CVelmoraKeyConfig::kHide, {kPadX}},
    {CVelmoraKeyConfig::kUnhide, kPadUnhide},
    {CVelmoraKeyConfig::kBacklogOpen, {kPadY, kPadUp, kStickUp}},
    {CVelmoraKeyConfig::kBacklogClose, {kPadB, kPadY}},
    {CVelmoraKeyConfig::kBacklogUp, {kPadUp, kStickUp}},
    {CVelmoraKeyConfig::kBacklogDown, {kPadDown, kStickDown}},
    {CVelmoraKeyConfig::kAutomodeStart, {kPadAuto}},
    {CVelmoraKeyConfig::kAutomodeStopByClick, kPadUnhide},
    {CVelmoraKeyConfig::kAutomodeStop, {kPadB, kPadX, kPadY, kPadUp, kStickUp, kPadAuto, kPadSkip}},
    {CVelmoraKeyConfig::kSkipStart, {kPadSkip}},
    {CVelmoraKeyConfig::kSkipStop, kPadUnhide},
};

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
    AddPadDefaults();
}

void CVelmoraKeyConfig::AddPadDefaults() {
    for (const auto& binding : kPadBindings)
        for (int32_t vk : binding.keys)
            AddKey(binding.role, vk);
}

void CVelmoraKeyConfig::SetSavedKeys(const KeyMap& keys) {
    SetKeys(keys);
    for (const auto& [role, codes] : keys)
        for (int32_t vk : codes)
            if (Platform::IsPadKey(vk)) return;
    // Written before controllers were known: the player's keys stay, the controller joins them.
    AddPadDefaults();
}

bool CVelmoraKeyConfig::Counts(int32_t role, int32_t vk) const {
    if (IsMouseButton(vk)) return true;
    bool withAlt = m_input->IsAltChord(vk) || m_input->IsDown(kAlt);
    // Alt+Enter switches full screen and Alt with any key is the desktop's, so neither decides;
    // other roles keep Alt+key (Alt+A still starts automode) but never Alt+Enter.
    return !withAlt || (role != kDecide && vk != kEnter);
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
