// The developer mode's error strip: the latest errors of the diagnostic log (file(line), the
// message and its English line) in a band over the top of the game screen, until the author
// dismisses it. It only draws; the window decides which input dismisses it.
#pragma once

#include <deque>
#include <string>

#include "UI/CWidget.h"

namespace velmora {

class CDevStrip : public CWidget {
public:
    // The newest messages shown at once; older ones stay in the terminal.
    static constexpr size_t kMaxMessages = 3;

    CDevStrip(CUiContext& ui, int32_t screenWidth) : CWidget(ui), m_width(screenWidth) {}

    // Shows `message` (UTF-8) under the ones shown, with `english` beneath it unless null. The same
    // message as the newest one is not shown twice.
    void Add(const std::string& message, const char* english);
    // Takes the strip off the screen and forgets its messages.
    void Dismiss();

private:
    void Paint();

    struct CEntry {
        std::string message, english;
    };
    int32_t m_width;
    std::deque<CEntry> m_entries;
    size_t m_hidden = 0; // messages pushed out of the strip since it was last dismissed
};

} // namespace velmora
