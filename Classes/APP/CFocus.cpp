/*
 * Moves a focus between clickable spots with the arrow keys, d-pad and stick, and turns decide
 * into a left click on the focused spot. Update reads the pointer and arrows each frame and
 * collects spots only when an arrow went down, decide was pressed or the pointer moved. A pointer
 * move refocuses through Follow, arrows step through the spots sorted by CollectInOrder, and a
 * horizontal arrow on a spot with `adjust` calls it instead. FocusOn warps the pointer and records
 * where it landed, so the next frame does not take the warp for a player's move.
 */
#include "APP/CFocus.h"

#include <algorithm>

#include "APP/CInput.h"
#include "APP/CVelmoraKeyConfig.h"
#include "PLATFORM/PlatformWindow.h"

namespace velmora {

namespace {

// DecidePressed skips these codes, so only keyboard or pad keys bound to decide drive the focus,
// while Update itself presses button 1 to click.
constexpr int32_t kLeftButton = 1, kRightButton = 2;

// Arrow keys and their controller twins: key, direction, horizontal.
const struct {
    int32_t vk;
    int direction;
    bool horizontal;
} kArrows[] = {
    {38, -1, false},
    {40, 1, false},
    {37, -1, true},
    {39, 1, true},
    {Platform::kPadDpadUp, -1, false},
    {Platform::kPadDpadDown, 1, false},
    {Platform::kPadDpadLeft, -1, true},
    {Platform::kPadDpadRight, 1, true},
    {Platform::kPadStickUp, -1, false},
    {Platform::kPadStickDown, 1, false},
    {Platform::kPadStickLeft, -1, true},
    {Platform::kPadStickRight, 1, true},
};

// The result points into `spots` and is invalid once that vector is replaced, which is why Update
// searches again after collecting anew.
const CFocusSpot* Find(const std::vector<CFocusSpot>& spots, const void* id) {
    for (const CFocusSpot& s : spots)
        if (s.id == id) return &s;
    return nullptr;
}

} // namespace

std::vector<CFocusSpot> CFocus::CollectInOrder() const {
    std::vector<CFocusSpot> spots;
    if (m_collect) m_collect(spots);
    // Stable: items at the same place keep the order they were reported in (top-most first).
    std::stable_sort(spots.begin(), spots.end(), [](const CFocusSpot& a, const CFocusSpot& b) {
        // Rows by y, then x: a spot at (x 50, y 10) comes before one at (x 0, y 20).
        return a.bounds.y != b.bounds.y ? a.bounds.y < b.bounds.y : a.bounds.x < b.bounds.x;
    });
    return spots;
}

void CFocus::Reset() {
    m_focused = nullptr;
    m_spot = CFocusSpot();
    m_pointerKnown = false;
}

int CFocus::ArrowDirection(bool& horizontal, int32_t& key) const {
    // The first entry whose key went down this frame wins, so with several arrows down at once the
    // earlier row of kArrows decides.
    for (const auto& a : kArrows)
        if (m_input.GetState(a.vk) == CInput::kPressed && m_input.IsPressed(a.vk)) {
            horizontal = a.horizontal;
            key = a.vk;
            return a.direction;
        }
    return 0;
}

bool CFocus::DecidePressed() const {
    auto role = m_keys.GetKeys().find(CVelmoraKeyConfig::kDecide);
    if (role == m_keys.GetKeys().end()) return false;
    for (int32_t vk : role->second)
        if (vk != kLeftButton && vk != kRightButton && m_input.GetState(vk) == CInput::kPressed &&
            m_input.IsPressed(vk))
            return true;
    return false;
}

void CFocus::FocusOn(const CFocusSpot& spot) {
    m_focused = spot.id;
    m_spot = spot;
    m_input.SetMousePoint(spot.pointX, spot.pointY);
    // Where the pointer really landed (the window's scale rounds): not a move of the player's.
    m_pointer = m_input.GetMousePoint();
    m_pointerKnown = true;
}

void CFocus::Follow(const std::vector<CFocusSpot>& spots, CPoint pointer) {
    m_focused = nullptr;
    m_spot = CFocusSpot();
    for (const CFocusSpot& s : spots)
        if (s.Contains(pointer.x, pointer.y)) {
            m_focused = s.id;
            m_spot = s;
            return;
        }
}

void CFocus::Update(bool active) {
    if (!active) return;
    const CPoint pointer = m_input.GetMousePoint();
    bool horizontal = false;
    int32_t arrow = 0;
    const int direction = ArrowDirection(horizontal, arrow);
    const bool decide = m_focused && DecidePressed();
    // The first frame after Reset only records the pointer, so a resting mouse is not read as a
    // move.
    const bool moved = m_pointerKnown && pointer != m_pointer;
    m_pointer = pointer;
    m_pointerKnown = true;
    if (!direction && !decide && !moved) return;

    std::vector<CFocusSpot> spots = CollectInOrder();
    // The player's mouse wins over a focus it moved away from.
    if (moved) Follow(spots, pointer);
    if (direction) {
        if (spots.empty()) return; // nothing to focus: the arrow keeps its key roles
        // Pressed becomes held, so key roles later in this frame do not act on the arrow too.
        m_input.Swallow(arrow);
        const CFocusSpot* current = m_focused ? Find(spots, m_focused) : nullptr;
        if (current && horizontal && current->adjust) {
            current->adjust(direction);
            // Adjusting may change the spot, so the list is rebuilt and the same id refocused,
            // which also puts the pointer on it again.
            spots = CollectInOrder();
            if (const CFocusSpot* after = Find(spots, m_focused)) FocusOn(*after);
            return;
        }
        const int count = static_cast<int>(spots.size());
        int index = direction > 0 ? 0 : count - 1;
        // Example with 5 spots, focus at index 0 and up (-1): (0 - 1 + 5) % 5 = 4, the last spot;
        // with no focus, down takes 0 and up takes 4.
        if (current) index = (static_cast<int>(current - spots.data()) + direction + count) % count;
        FocusOn(spots[static_cast<size_t>(index)]);
        return;
    }
    if (decide) {
        const CFocusSpot* current = Find(spots, m_focused);
        if (!current) {
            m_focused = nullptr; // gone with its page
            return;
        }
        if (current->adjust) return; // a slider moves with left and right; decide has nothing to press
        FocusOn(*current);
        m_input.Press(kLeftButton);
    }
}

} // namespace velmora
