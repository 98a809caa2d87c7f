/*
 * A slider made of two image layers, a track and a knob, whose knob offset maps linearly onto an
 * integer range. Init reads the parameter map, loads both images, puts the track at (x, y) and the
 * knob at the place for var_now. UpdateSelf then follows the pointer while a drag that began on
 * the knob lasts, and Nudge steps the knob; both report the value from ValueAt through the slide
 * callback. The knob layer's offset from (m_x, m_y) along the axis is the only record of the
 * current position.
 */
#include "UI/CUISlider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CLayerPointer.h"
#include "GRAPHICS/ILayer.h"
#include "GRAPHICS/ILayerFactory.h"
#include "GRAPHICS/ISurfaceFactory.h"

namespace velmora {

CUISlider::CUISlider(std::shared_ptr<ILayerFactory> layers, std::shared_ptr<ISurfaceFactory> surfaces,
                     CGraphicLoaders& loaders)
    : m_layerFactory(std::move(layers)), m_surfaceFactory(std::move(surfaces)), m_loaders(loaders) {}

CUISlider::~CUISlider() = default;

std::shared_ptr<ILayer> CUISlider::LoadLayer(const std::string& path) {
    std::shared_ptr<ISurface> surface = m_surfaceFactory->Create();
    // A failed load (true from LoadFile) or no surface gives a null layer, which makes Init fail.
    if (!surface || m_loaders.LoadFile(surface.get(), path)) return nullptr;
    surface->OnAttach();
    std::shared_ptr<ILayer> layer = m_layerFactory->Create();
    if (layer) layer->SetSurface(surface);
    return layer;
}

bool CUISlider::Init(const Parameters& p, SlideCallback onslide) {
    auto has = [&p](const char* key) { return p.count(key) != 0; };
    // atoll gives 0 for text that is not a number, so a malformed number does not fail Init.
    auto number = [&p](const char* key) { return std::atoll(p.at(key).c_str()); };
    // With both width and height present the slider is horizontal; their values are never read,
    // the length comes from the track image.
    if (has("width"))
        m_vertical = false;
    else if (has("height"))
        m_vertical = true;
    else
        return true;
    for (const char* key : {"x", "y", "background_path", "controller_path", "var_min", "var_max", "var_now"})
        if (!has(key)) return true;
    // A missing callback fails Init; m_knob is only set after m_onslide, so code that checks
    // m_knob can call m_onslide.
    if (!onslide) return true;
    m_x = static_cast<int>(number("x"));
    m_y = static_cast<int>(number("y"));
    m_minimum = static_cast<int32_t>(number("var_min"));
    // Worked in 64 bits: var_min -2147483648 and var_max 2147483647 give 4294967295, beyond 32
    // bits. A var_max below var_min gives a negative range, so the value falls as the knob moves
    // towards the end.
    m_range = static_cast<int64_t>(static_cast<int32_t>(number("var_max"))) - m_minimum;
    m_onslide = std::move(onslide);
    m_track = LoadLayer(p.at("background_path"));
    if (!m_track) return true;
    m_knob = LoadLayer(p.at("controller_path"));
    if (!m_knob) return true;
    m_track->SetLeft(m_x);
    m_track->SetTop(m_y);
    // Example: a track 200 wide with a knob 20 wide gives a travel of 180.
    m_travel =
        m_vertical ? m_track->GetHeight() - m_knob->GetHeight() : m_track->GetWidth() - m_knob->GetWidth();
    if (m_travel < 0) m_travel = 0; // a knob longer than its track cannot move
    // PositionOf keeps var_now on the track, so a value outside the range puts the knob at an end.
    const int position = PositionOf(static_cast<int32_t>(number("var_now")));
    m_knob->SetLeft(m_vertical ? m_x : m_x + position);
    m_knob->SetTop(m_vertical ? m_y + position : m_y);
    return false;
}

int32_t CUISlider::ValueAt(int position) const {
    // Without travel or range the divisions below would divide by zero: the value stays at the
    // minimum and the knob at the start.
    if (m_travel <= 0 || m_range == 0) return m_minimum;
    // Example: minimum 0, range 100, travel 180, position 90 gives 0 + 9000 / 180 = 50.
    return static_cast<int32_t>(m_minimum + static_cast<int64_t>(position) * m_range / m_travel);
}

int CUISlider::PositionOf(int32_t value) const {
    if (m_travel <= 0 || m_range == 0) return 0;
    // Example: value 50 with minimum 0, travel 180, range 100 gives 90; value 150 gives 270,
    // clamped to 180.
    const int64_t position = (static_cast<int64_t>(value) - m_minimum) * m_travel / m_range;
    return static_cast<int>(std::clamp<int64_t>(position, 0, m_travel));
}

void CUISlider::Nudge(int direction) {
    if (!m_knob || m_travel <= 0 || direction == 0) return;
    // Example: travel 180 gives a step of 18; travel 5 gives 0, raised to 1.
    const int step = std::max(1, m_travel / 10);
    const int position = std::clamp(GetKnobPosition() + (direction > 0 ? step : -step), 0, m_travel);
    if (m_vertical)
        m_knob->SetTop(m_y + position);
    else
        m_knob->SetLeft(m_x + position);
    // Forgetting the last pointer coordinate keeps a drag in progress from being skipped as
    // unchanged, so its next update puts the knob back under the pointer.
    m_hasLast = false;
    m_onslide(ValueAt(position));
}

CRect CUISlider::GetTrackRect() const {
    if (!m_track) return CRect{};
    return CRect{m_track->GetLeft(), m_track->GetTop(), m_track->GetWidth(), m_track->GetHeight()};
}

CRect CUISlider::GetKnobRect() const {
    if (!m_knob) return CRect{};
    return CRect{m_knob->GetLeft(), m_knob->GetTop(), m_knob->GetWidth(), m_knob->GetHeight()};
}

int CUISlider::GetKnobPosition() const {
    if (!m_knob) return 0;
    return m_vertical ? m_knob->GetTop() - m_y : m_knob->GetLeft() - m_x;
}

void CUISlider::UpdateSelf(const CMatrix2D& m, float, int) {
    const CLayerPointer& pointer = CLayerPointer::Current();
    // With no active pointer the drag state is kept as it is.
    if (!pointer.active || !m_knob) return;
    if (!pointer.held) {
        m_dragging = false;
        return;
    }
    CMatrix2D inverse;
    // A matrix that cannot be inverted leaves the knob where it is for this update.
    if (!m.Invert(inverse)) return;
    float x, y;
    inverse.Apply(pointer.screenX, pointer.screenY, x, y);
    // The knob centres on the pointer.
    const float axis = m_vertical ? y - static_cast<float>(m_knob->GetHeight()) / 2.0f
                                  : x - static_cast<float>(m_knob->GetWidth()) / 2.0f;
    if (!m_dragging) {
        const float left = static_cast<float>(m_knob->GetLeft()), top = static_cast<float>(m_knob->GetTop());
        // A drag starts only on a fresh press inside the knob; a press elsewhere on the track does
        // not move it.
        if (!pointer.pressed || x < left || y < top || x >= left + static_cast<float>(m_knob->GetWidth()) ||
            y >= top + static_cast<float>(m_knob->GetHeight()))
            return;
        m_dragging = true;
        m_hasLast = false;
    }
    // An unchanged pointer along the axis neither moves the knob nor calls the callback again.
    if (m_hasLast && axis == m_last) return;
    m_last = axis;
    m_hasLast = true;
    const int start = m_vertical ? m_y : m_x;
    int knob;
    // Example: start 100, travel 180: axis 50 gives 100, axis 300 gives 280, axis 150.7 gives 150.
    if (axis < static_cast<float>(start))
        knob = start;
    else if (axis >= static_cast<float>(start + m_travel))
        knob = start + m_travel;
    else
        knob = static_cast<int>(std::floor(axis));
    if (m_vertical)
        m_knob->SetTop(knob);
    else
        m_knob->SetLeft(knob);
    m_onslide(ValueAt(knob - start));
}

void CUISlider::DrawSelf(const CMatrix2D& m, float alpha, int) {
    // The knob is drawn after the track so it lies on top.
    if (m_track) m_track->Draw(m, alpha);
    if (m_knob) m_knob->Draw(m, alpha);
}

} // namespace velmora
