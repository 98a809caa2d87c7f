// The screen transition that reveals the pending layer tree: a crossfade (the snapshot of the pending
// tree drawn over the committed one with a rising alpha) or a rule wipe (the snapshot drawn through a
// mask computed each frame from a grey rule image and a moving threshold).
//
// Use: construct with the active surface factory and the layer system, Init at the logical screen
// size, give the layer system's end-transition hook to End, and let the frame scene call Draw after
// the committed tree. Works on every back end: the snapshot is a render target of the back end and
// the mask a plain 8-bit surface it can draw through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "GRAPHICS/CDrawMatrix.h"
#include "GRAPHICS/CTweenRegistry.h"

namespace velmora {

class CLayerSystem;
class IGraphicRenderer;
class ISurface;
class ISurfaceFactory;

class CTransition {
public:
    enum Mode : int { MODE_NONE = 0, MODE_CROSSFADE = 1, MODE_RULE = 2 };

    CTransition(std::shared_ptr<ISurfaceFactory> surfaces, CLayerSystem& layers);
    ~CTransition();
    CTransition(const CTransition&) = delete;
    CTransition& operator=(const CTransition&) = delete;

    // Creates the snapshot, rule and mask surfaces at the logical screen size. True on failure
    // (without a mask surface rule wipes are refused and crossfades still run).
    [[nodiscard]] bool Init(int width, int height);
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    int GetMode() const { return m_mode; }
    bool IsRunning() const { return m_mode != MODE_NONE; }
    bool CanRule() const { return m_mask != nullptr && m_rule != nullptr; }
    int GetAlpha() const { return m_alpha; }
    int GetThreshold() const { return m_threshold; }
    int GetVague() const { return m_vague; }

    // Both start a linear tween over `msec` whose completion calls `done`; the tween is handed to
    // the layer system as the running transition, which the transition wait finishes on a click.
    void StartCrossfade(uint32_t msec, std::function<void()> done);
    // `rule` is PIXEL_BITS_8 of any size: it is tiled from the top-left corner. True when no rule
    // wipe can run (no mask surface, a rule that is not grey or has no pixels).
    [[nodiscard]] bool StartRule(ISurface& rule, int vague, uint32_t msec, std::function<void()> done);
    // What ending a transition does besides committing the tree: no mask, no mode, snapshot stale.
    // A tween still running is stopped, so it cannot end a later transition or commit again.
    void End();
    // The snapshot must be drawn again (display-mode change, engine reset).
    void MarkStale() { m_stale = true; }
    bool IsStale() const { return m_stale; }
    // Completes the running transition at once (its completion runs).
    void Finish();
    // Stops a running tween without its completion and drops the transition (engine reset).
    void Reset();

    // Refreshes the snapshot when stale or when the pending tree reports a change (drawing into it,
    // then making `screenTarget` the target again), recomputes the rule mask and draws the snapshot
    // with `screen`.
    void Draw(IGraphicRenderer& renderer, const CDrawMatrix& screen, ISurface* screenTarget);

    // The rule mask: 255 where the rule byte r <= pos - vague, 0 where r >= pos + vague, between them
    // floor((pos + vague - r) * 256 / (2 * vague)), in exact integers. Fills a table for every byte.
    static void BuildMaskTable(int pos, int vague, uint8_t table[256]);
    // mask[i] = table[rule[i]] for `count` bytes.
    static void ApplyMaskTable(const uint8_t* rule, uint8_t* mask, size_t count, const uint8_t table[256]);
    // Tiles `rule` (8-bit, any size) into `target` (8-bit) from the top-left corner.
    static void TileRule(ISurface& rule, ISurface& target);

private:
    void Register(std::shared_ptr<class ITween> tween);
    void UpdateMask();

    std::shared_ptr<ISurfaceFactory> m_surfaces;
    CLayerSystem& m_layers;
    int m_width = 0, m_height = 0;
    std::shared_ptr<ISurface> m_snapshot; // render target, PIXEL_BITS_24
    std::shared_ptr<ISurface> m_rule;     // CPU, PIXEL_BITS_8
    std::shared_ptr<ISurface> m_mask;     // PIXEL_BITS_8, or PIXEL_BITS_32 using its alpha byte
    int m_mode = MODE_NONE;
    int m_alpha = 255;
    int m_threshold = 0;
    int m_vague = 32;
    int m_maskThreshold = -1; // the threshold the mask was last computed for (-1: never)
    bool m_stale = true;
    CTweenRegistry::Handle m_tween = 0;
    // Shared with the tween's setter, which may outlive a transition it no longer belongs to.
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
};

} // namespace velmora
