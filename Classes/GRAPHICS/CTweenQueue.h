// Tweens played one after another, front first; itself a tween, so one handle covers a sequence.
#pragma once

#include <deque>
#include <memory>

#include "GRAPHICS/ITween.h"

namespace velmora {

class CTweenQueue : public ITween {
public:
    void Push(std::shared_ptr<ITween> tween) {
        if (tween) m_queue.push_back(std::move(tween));
    }
    bool IsEmpty() const { return m_queue.empty(); }
    size_t GetSize() const { return m_queue.size(); }

    // Several short tweens can finish in one frame: each next one is updated with the same time.
    bool Update(uint32_t now) override;
    void Stop() override;
    void Finish() override;

private:
    std::deque<std::shared_ptr<ITween>> m_queue;
};

} // namespace velmora
