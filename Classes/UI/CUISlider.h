// A slider: a knob dragged along a track, reporting its value through a callback. Sliders are
// overlays: drawn above every layer with the screen matrix, visited by the update pass after the
// layer tree, never double-buffered, recorded or touched by flip.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "GRAPHICS/CDisplayObject.h"

namespace velmora {

class CGraphicLoaders;
class ILayer;
class ILayerFactory;
class ISurfaceFactory;

class CUISlider : public CDisplayObject {
public:
    using Parameters = std::map<std::string, std::string>;
    using SlideCallback = std::function<void(int32_t value)>;

    CUISlider(std::shared_ptr<ILayerFactory> layers, std::shared_ptr<ISurfaceFactory> surfaces,
              CGraphicLoaders& loaders);
    ~CUISlider() override;

    // `parameters`: x, y, width or height (which one is present chooses horizontal or vertical),
    // background_path, controller_path, var_min, var_max, var_now. True on failure (a missing
    // parameter, an image that cannot be loaded).
    [[nodiscard]] bool Init(const Parameters& parameters, SlideCallback onslide);

    bool IsVertical() const { return m_vertical; }
    bool IsDragging() const { return m_dragging; }
    int GetTravel() const { return m_travel; }
    // The knob's position along the slider's axis (logical pixels, relative to the slider).
    int GetKnobPosition() const;
    ILayer* GetTrack() const { return m_track.get(); }
    ILayer* GetKnob() const { return m_knob.get(); }

    // The value for a knob at `position` (relative to the track start): minimum + position × range
    // / travel, rounded toward zero. A slider without travel or range stays at its minimum.
    int32_t ValueAt(int position) const;
    // The knob position for `value`, kept on the track.
    int PositionOf(int32_t value) const;
    // A step of a tenth of the travel (at least a pixel) towards the end (`direction` > 0) or the
    // start, reported through the slide callback like a drag: what the arrow keys and the d-pad do.
    void Nudge(int direction);
    // The track and the knob in the slider's own coordinates (logical screen pixels).
    CRect GetTrackRect() const;
    CRect GetKnobRect() const;

protected:
    void UpdateSelf(const CMatrix2D& m, float alpha, int flags) override;
    void DrawSelf(const CMatrix2D& m, float alpha, int flags) override;

private:
    std::shared_ptr<ILayer> LoadLayer(const std::string& path);

    std::shared_ptr<ILayerFactory> m_layerFactory;
    std::shared_ptr<ISurfaceFactory> m_surfaceFactory;
    CGraphicLoaders& m_loaders;
    bool m_vertical = false;
    std::shared_ptr<ILayer> m_track, m_knob;
    int m_x = 0, m_y = 0;
    int m_travel = 0;
    int32_t m_minimum = 0;
    int64_t m_range = 0;
    SlideCallback m_onslide;
    bool m_dragging = false;
    float m_last = 0.0f;
    bool m_hasLast = false;
};

} // namespace velmora
