// Many small blits that stay put, drawn as one: the glyphs of a page of text while only its alpha
// moves (a page fading in or out) would otherwise be hundreds of blits a frame, each with its own
// set-up, row tails and queue entry.
//
// Software layers draw through this target. Between Begin and End their blits are held back; End
// either hands them on in order, or, when they all blend alike and either drew the same pixels in
// the same places as at the last End of the same group or the group starts afresh, draws one
// composite image of them instead. The composite gives exactly the pixels the separate blits give: it is used
// only when no two of them cover one pixel with a non-zero alpha (a pixel of alpha 0 leaves the target as it
// is, whichever image it comes from), so every target pixel sees the same single blend.
#pragma once

#include <memory>
#include <vector>

#include "GRAPHICS/ILayer.h"

namespace velmora {

class CSurface;

class CBlitBatch : public IRenderTarget {
public:
    // What one group of blits drew last time and the composite made of it (owned by the caller,
    // one per group: a page that stays put keeps its composite from frame to frame).
    class CGroup {
    public:
        // Forgets what was drawn (the next End of this group draws the blits one by one).
        void Reset();

    private:
        friend class CBlitBatch;
        struct CKey {
            ISurface* image;
            uint64_t stamp, editEpoch;
            CRect visible;
            int originX, originY;
            bool operator==(const CKey& o) const;
        };
        std::vector<CKey> m_key;
        std::shared_ptr<CSurface> m_composite;
        std::shared_ptr<const CBlitRuns> m_runs;
        CRect m_area;
        uint64_t m_stamp = 0;
        bool m_built = false;
        bool m_overlapping = false; // the key's blits share pixels: they are drawn one by one
    };

    // Software layers given this target (CLayerFactory) draw through the batch into `inner`.
    explicit CBlitBatch(std::shared_ptr<IRenderTarget> inner) : m_inner(std::move(inner)) {}

    ISurface* GetRenderTarget() override { return m_inner ? m_inner->GetRenderTarget() : nullptr; }
    void Blit(const CLayerBlit& blit) override;

    // Holds back the blits from now on (nothing may draw through another target until End, or it
    // would come out below them).
    void Begin();
    // Draws what was held back: as one composite when `group` saw the same blits last time or saw
    // none (or blits that did not blend alike), else one by one.
    void End(CGroup& group);

private:
    bool Compose(CGroup& group) const;
    // Fills `out` (of `area`) row by row when no two images reach one pixel, with the runs of each
    // row; false when two do (nothing is promised about `out` then).
    bool ComposeRows(const CRect& area, CSurface& out, CBlitRuns& runs) const;
    // Fills `out` image by image; true when two images put alpha on one pixel.
    bool ComposeOverlapping(const CRect& area, CSurface& out) const;
    // Hands the held blits on as they are.
    void Forward();

    std::shared_ptr<IRenderTarget> m_inner;
    std::vector<CLayerBlit> m_held;
    bool m_holding = false;
};

} // namespace velmora
