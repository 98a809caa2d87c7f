/*
 * Holds per-key states and the mouse point for one window, in a process-wide instance created on
 * first request. Update advances each key from the platform's sample once a frame; the wheel slots
 * are set by Wheel and cleared by Consume instead. The queries read these states through Allowed.
 * The mouse is read from the platform at most once between updates; warping or a new screen
 * mapping drops that sample, so the next read asks again.
 */
#include "APP/CInput.h"
#include "SCRIPT/ScriptNumbers.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace velmora {

namespace {

std::unique_ptr<CInput>& Instance() {
    static std::unique_ptr<CInput> instance;
    return instance;
}

bool ValidKey(int32_t vk) {
    return vk >= 0 && vk < 256;
}

int32_t FloorToInt(double v) {
    v = std::floor(v);
    // Written as !(v > MIN) so that NaN, for which every comparison is false, also clamps; the
    // clamps keep the cast defined.
    if (!(v > INT32_MIN)) return INT32_MIN; // also NaN
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

} // namespace

CInput* CInput::GetInstance(Platform::WindowId window) {
    // Created on the first call; the window passed by later calls is ignored.
    if (!Instance()) Instance() = std::make_unique<CInput>(window);
    return Instance().get();
}

void CInput::DestroyInstance() {
    Instance().reset();
}

CInput::CInput(Platform::WindowId window) : m_window(window) {}

void CInput::Update(uint32_t now) {
    bool any = false;
    for (int32_t vk = 0; vk < 256; ++vk) {
        int32_t& state = m_states[vk];
        // Wheel slots are never sampled from the device, so here they only count as activity.
        if (vk == kWheelUp || vk == kWheelDown) {
            any = any || state != kUp;
            continue;
        }
        if (Platform::SampleKey(vk)) {
            if (state == kUp || state == kReleased) {
                state = kPressed;
                m_pressTimes[vk] = now;
            } else if (state == kRepeating || now - m_pressTimes[vk] > m_repeatDelay) {
                state = kRepeating;
            } else {
                state = kHeld;
            }
        } else {
            // A key that was down passes through released for exactly one Update before becoming
            // up.
            state = (state == kPressed || state == kHeld || state == kRepeating) ? kReleased : kUp;
        }
        any = any || state != kUp;
    }
    m_anyActive = any;
    m_mouseSampled = false;
}

bool CInput::Allowed(int32_t& vk) {
    if (!ValidKey(vk)) return false;
    if (!Platform::IsWindowForeground(m_window)) return false;
    if (vk == 1 || vk == 2) {
        // vk is changed in place, so with swapped buttons a query for 1 reads slot 2 and the
        // reverse.
        if (Platform::AreMouseButtonsSwapped()) vk = 3 - vk;
        if (!Platform::IsMouseInClient(m_window)) return false;
    }
    return true;
}

void CInput::Consume(int32_t vk) {
    // Only wheel slots are consumed; real keys keep their state until the next Update.
    if (vk == kWheelUp || vk == kWheelDown) m_states[vk] = kUp;
}

bool CInput::IsDown(int32_t vk) {
    if (!Allowed(vk)) return false;
    int32_t s = m_states[vk];
    bool result = s == kPressed || s == kHeld || s == kRepeating;
    if (result) Consume(vk);
    return result;
}

bool CInput::IsPressed(int32_t vk) {
    if (!Allowed(vk)) return false;
    bool result = m_states[vk] == kPressed;
    if (result) Consume(vk);
    return result;
}

bool CInput::IsPush(int32_t vk) {
    if (!Allowed(vk)) return false;
    int32_t s = m_states[vk];
    bool result = s == kPressed || s == kRepeating;
    if (result) Consume(vk);
    return result;
}

bool CInput::IsReleased(int32_t vk) {
    if (!Allowed(vk)) return false;
    return m_states[vk] == kReleased;
}

void CInput::Swallow(int32_t vk) {
    // Only a fresh press is swallowed; held or repeating keys stay as they are.
    if (ValidKey(vk) && m_states[vk] == kPressed) m_states[vk] = kHeld;
}

void CInput::Press(int32_t vk) {
    if (!ValidKey(vk)) return;
    m_states[vk] = kPressed;
    m_anyActive = true;
}

void CInput::Wheel(bool up) {
    m_states[up ? kWheelUp : kWheelDown] = kPressed;
    m_anyActive = true;
}

void CInput::NoteKeyDown(int32_t vk, bool withAlt) {
    if (ValidKey(vk)) m_altChords[vk] = withAlt;
}

bool CInput::IsAltChord(int32_t vk) const {
    return ValidKey(vk) && m_altChords[vk];
}

int32_t CInput::GetState(int32_t vk) const {
    return ValidKey(vk) ? m_states[vk] : kUp;
}

void CInput::SampleMouse() {
    // Several reads in one frame share one platform query and one conversion.
    if (m_mouseSampled) return;
    int32_t x = 0, y = 0;
    Platform::GetMousePosition(m_window, x, y);
    m_clientMousePoint = CPoint{x, y};
    m_mousePoint = ClientToLogical(x, y);
    m_mouseSampled = true;
}

CPoint CInput::GetClientMousePoint() {
    SampleMouse();
    return m_clientMousePoint;
}

CPoint CInput::GetMousePoint() {
    SampleMouse();
    return m_mousePoint;
}

CPoint CInput::ClientToLogical(int32_t x, int32_t y) const {
    // Example: scale 0.5 and offset 100, client x 301 gives floor(201 * 0.5 + 0.5) = 101.
    return CPoint{FloorToInt((static_cast<double>(x) - m_offsetX) * m_scale + 0.5),
                  FloorToInt((static_cast<double>(y) - m_offsetY) * m_scale + 0.5)};
}

CPoint CInput::LogicalToClient(int32_t x, int32_t y) const {
    // A zero scale would mean no screen at all; keep the point rather than divide by it.
    double scale = m_scale > 0.0f ? m_scale : 1.0;
    // Floored without the +0.5: logical 101 at scale 0.5, offset 100 gives 101 / 0.5 + 100 = 302,
    // so a round trip can shift a point by one client pixel.
    return CPoint{FloorToInt(x / scale + m_offsetX), FloorToInt(y / scale + m_offsetY)};
}

void CInput::SetMousePoint(int32_t x, int32_t y) {
    CPoint client = LogicalToClient(x, y);
    Platform::WarpMouse(m_window, client.x, client.y);
    // The cursor moved outside Update, so the cached sample is dropped and the next read asks
    // where it landed.
    m_mouseSampled = false;
}

void CInput::ApplyMouseTag(const std::map<std::string, std::string>& params) {
    auto left = params.find("left");
    auto top = params.find("top");
    if (left == params.end() || top == params.end()) return;
    SetMousePoint(ReadScriptInt(left->second), ReadScriptInt(top->second));
}

void CInput::SetScreenMapping(float scale, float offsetX, float offsetY) {
    m_scale = scale;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    // The cached logical point was converted with the old mapping, so it is read again.
    m_mouseSampled = false;
}

} // namespace velmora
