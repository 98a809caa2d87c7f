// The script-visible node of the layer tree, made by the layer tags. It remembers the tag that
// made it, its attached tweens and the images it took from the surface cache, and gives those
// back exactly once when it leaves both versions of the tree.
#pragma once

#include <set>
#include <vector>

#include "GRAPHICS/CProgressiveLayerSet.h"
#include "GRAPHICS/CTweenRegistry.h"
#include "SCRIPT/CScriptBlock.h"

namespace velmora {

class CSurfaceManager;

class CVelmoraLayer : public CProgressiveLayerSet {
public:
    // `surfaces` receives the acquired images back; it must outlive the node (may be null).
    explicit CVelmoraLayer(CSurfaceManager* surfaces, std::shared_ptr<IDisplayObject> content = nullptr,
                           CScriptBlock block = CScriptBlock());
    ~CVelmoraLayer() override;

    const CScriptBlock& GetBlock() const { return m_block; }
    int GetExtraAlpha() const { return m_extraAlpha; }
    void SetExtraAlpha(int alpha) { m_extraAlpha = alpha; }

    // One GetSurface of the surface cache made for this node; given back when the node dies.
    void AddAcquiredSurface(std::shared_ptr<ISurface> surface);

    void AddTween(CTweenRegistry::Handle handle);
    void StopTweens();
    void FinishTweens();
    bool HasRunningTweens() const override;

    // Applies the property parameters of a layer tag (left, top, alpha, anchors, rotate,
    // scales in percent, mirroring, visibility, clip, layer mode) to the edit target.
    void ApplyProperties(const CScriptBlock::Parameters& parameters);
    static void ApplyProperties(IDisplayObject& target, const CScriptBlock::Parameters& parameters);
    // Percent to 16.16: (p / 100) << 16 plus (p mod 100) × 65536 / 100, saturated to int.
    static int PercentToFixed(long long percent);
    // Decimal conversion that saturates instead of overflowing; non-numbers read as 0.
    static long long ParseInt(const std::string& text);
    // "normal" 0, "add" 1, "multiply" 2, "screen" 4; -1 for any other name.
    static int LayerModeFromName(const std::string& name);

protected:
    std::shared_ptr<CProgressiveDisplayObjectSet> CreateEmptySet() const override;

private:
    CSurfaceManager* m_surfaces;
    CScriptBlock m_block;
    int m_extraAlpha = 255;
    std::set<CTweenRegistry::Handle> m_tweens;
    std::vector<std::shared_ptr<ISurface>> m_acquired;
};

} // namespace velmora
