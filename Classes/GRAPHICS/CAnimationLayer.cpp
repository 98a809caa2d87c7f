#include "GRAPHICS/CAnimationLayer.h"

namespace velmora {

std::shared_ptr<IDisplayObject> CAnimationLayer::Clone(bool copyProperties) const {
    auto copy = std::make_shared<CAnimationLayer>(m_clock);
    if (copyProperties) {
        copy->CopyPropertiesFrom(*this);
        copy->m_timeline = m_timeline;
        copy->m_cycleStart = m_cycleStart;
    }
    return copy;
}

void CAnimationLayer::Init(std::shared_ptr<IDisplayObject> frame) {
    m_cycleStart = Now();
    m_timeline.clear();
    m_timeline[0] = std::move(frame);
}

void CAnimationLayer::AddFrame(std::shared_ptr<IDisplayObject> frame, uint32_t offset) {
    m_timeline[offset] = std::move(frame);
}

IDisplayObject* CAnimationLayer::GetCurrentFrame() {
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t elapsed = Now() - m_cycleStart;
        IDisplayObject* shown = nullptr;
        bool looped = false;
        for (const auto& [offset, frame] : m_timeline) {
            if (offset > elapsed) return shown; // a later entry exists
            if (!frame) {
                if (offset == 0) return nullptr; // a zero-length cycle shows nothing
                // Skip whole periods at once, so a long pause cannot cost one pass per cycle.
                m_cycleStart += offset * (elapsed / offset);
                looped = true;
                break;
            }
            shown = frame.get();
        }
        if (!looped) return nullptr; // past the last frame without an end marker
    }
    return nullptr;
}

const IDisplayObject* CAnimationLayer::FrameDue() const {
    uint32_t elapsed = Now() - m_cycleStart;
    // The first end marker closes the cycle.
    for (const auto& [offset, frame] : m_timeline) {
        if (frame) continue;
        if (offset == 0) return nullptr;
        elapsed %= offset;
        break;
    }
    const IDisplayObject* shown = nullptr;
    for (const auto& [offset, frame] : m_timeline) {
        if (offset > elapsed || !frame) return shown;
        shown = frame.get();
    }
    return nullptr; // past the last frame without an end marker
}

bool CAnimationLayer::IsPlaying() const {
    if (m_timeline.empty()) return false;
    auto last = m_timeline.rbegin();
    if (!last->second) return true;
    return Now() - m_cycleStart < last->first;
}

void CAnimationLayer::UpdateSelf(const CMatrix2D& m, float alpha, int) {
    if (IDisplayObject* frame = GetCurrentFrame()) frame->Update(m, alpha);
}

void CAnimationLayer::DrawSelf(const CMatrix2D& m, float alpha, int) {
    IDisplayObject* frame = GetCurrentFrame();
    m_drawnFrame = frame;
    if (frame) frame->Draw(m, alpha);
}

} // namespace velmora
