// A frame animation: a timeline of display objects by millisecond offset, optionally closed by an
// empty end marker at which it loops.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "GRAPHICS/CDisplayObject.h"
#include "GRAPHICS/ILayer.h"

namespace velmora {

class CAnimationLayer : public CDisplayObject, public IPlayable {
public:
    using Clock = std::function<uint32_t()>; // the engine's frame clock in ms
    using Timeline = std::map<uint32_t, std::shared_ptr<IDisplayObject>>;

    explicit CAnimationLayer(Clock clock) : m_clock(std::move(clock)) {}

    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
    // Starts the cycle now with `frame` alone at offset 0.
    void Init(std::shared_ptr<IDisplayObject> frame);
    // Puts a frame, or with null the end marker, at an offset (replacing one there).
    void AddFrame(std::shared_ptr<IDisplayObject> frame, uint32_t offset);
    const Timeline& GetTimeline() const { return m_timeline; }
    // The frame due now (may advance the cycle); null when none shows.
    IDisplayObject* GetCurrentFrame();
    // Looping animations play forever; others until their last frame is due.
    bool IsPlaying() const override;
    bool HasNewFrame() const override { return FrameDue() != m_drawnFrame; }

protected:
    void UpdateSelf(const CMatrix2D& m, float alpha, int flags) override;
    void DrawSelf(const CMatrix2D& m, float alpha, int flags) override;

private:
    uint32_t Now() const { return m_clock ? m_clock() : 0; }
    // The frame GetCurrentFrame would give now, without advancing the cycle.
    const IDisplayObject* FrameDue() const;

    Clock m_clock;
    Timeline m_timeline;
    uint32_t m_cycleStart = 0;
    const IDisplayObject* m_drawnFrame = nullptr; // what the last DrawSelf showed
};

} // namespace velmora
