// Playing without a pointer: the arrow keys, the d-pad and the stick move a focus between what can
// be clicked on screen (text links, layers with a click handler, sliders) in reading order, top to
// bottom and then left to right; decide presses the focused item; left and right move a focused
// slider.
//
// The focus is where the pointer is. Moving the focus puts the pointer on the item, so the item
// shows its roll-over exactly as under the mouse, and pressing it is a left click there; moving the
// mouse moves the focus to whatever it is over (or to nothing). Nothing has the focus until the
// first arrow press, which takes the first item (down, right) or the last (up, left). A screen with
// nothing to click leaves the arrows to their key roles (the backlog, unhiding), as always.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "APP/CPoint.h"
#include "GRAPHICS/CFocusSpot.h"

namespace velmora {

class CInput;
class CVelmoraKeyConfig;

class CFocus {
public:
    // Fills the list with every item that can be clicked now (any order).
    using Collector = std::function<void(std::vector<CFocusSpot>&)>;

    // All three must outlive this object.
    CFocus(CInput& input, const CVelmoraKeyConfig& keys, Collector collect)
        : m_input(input), m_keys(keys), m_collect(std::move(collect)) {}

    // Once a frame, after the input was sampled and before the layers look at the pointer.
    // `active`: the game waits for the player (a click wait, a stop, a condition wait without a
    // text field); otherwise the arrows and decide are left alone.
    void Update(bool active);
    // Forgets the focused item (a reset of the engine).
    void Reset();

    bool HasFocus() const { return m_focused != nullptr; }
    // The focused item as last seen (the last frame it was collected), or null.
    const CFocusSpot* GetFocused() const { return m_focused ? &m_spot : nullptr; }
    // What the focused item says: a link's text in the game's character set, a slider's id; empty
    // without a focus or for an item without text (an image button).
    std::string GetFocusedText() const { return m_focused ? m_spot.text : std::string(); }

    // Every item in reading order (what the arrows step through).
    std::vector<CFocusSpot> CollectInOrder() const;

private:
    // -1 previous, +1 next, 0 no arrow went down; `horizontal` for left and right.
    int ArrowDirection(bool& horizontal, int32_t& key) const;
    bool DecidePressed() const;
    void FocusOn(const CFocusSpot& spot);
    void Follow(const std::vector<CFocusSpot>& spots, CPoint pointer);

    CInput& m_input;
    const CVelmoraKeyConfig& m_keys;
    Collector m_collect;
    const void* m_focused = nullptr;
    CFocusSpot m_spot;
    CPoint m_pointer;
    bool m_pointerKnown = false;
};

} // namespace velmora
