/*
 * Plays tweens in order from the front, removing each as soon as its Update reports it is done.
 * Stop and Finish pop each tween before acting on it.
 */
#include "GRAPHICS/CTweenQueue.h"

namespace velmora {

bool CTweenQueue::Update(uint32_t now) {
    while (!m_queue.empty()) {
        std::shared_ptr<ITween> front = m_queue.front();
        if (!front->Update(now)) return false;
        // The tween is popped only if it is still at the front, since its update may have changed
        // the queue.
        if (!m_queue.empty() && m_queue.front() == front) m_queue.pop_front();
    }
    return true;
}

void CTweenQueue::Stop() {
    while (!m_queue.empty()) {
        std::shared_ptr<ITween> front = std::move(m_queue.front());
        m_queue.pop_front();
        front->Stop();
    }
}

void CTweenQueue::Finish() {
    while (!m_queue.empty()) {
        std::shared_ptr<ITween> front = std::move(m_queue.front());
        m_queue.pop_front();
        front->Finish();
    }
}

} // namespace velmora
