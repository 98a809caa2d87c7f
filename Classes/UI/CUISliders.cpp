/*
 * Script glue for sliders: the slider tag builds a CUISlider from its parameters, binding it to a
 * script integer variable, and files it by id; uidel removes one. Draw, Update and Collect walk
 * the map in id order with the screen matrix. A slider lasts until uidel, Clear, or a new slider
 * under the same id replaces it.
 */
#include "UI/CUISliders.h"

#include "GRAPHICS/CGraphicsSystem.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"

namespace velmora {

void CUISliders::Register() {
    m_engine.SetHandler("slider", [this](CScriptBlock& b, bool) { return Slider(b); });
    m_engine.SetHandler("uidel", [this](CScriptBlock& b, bool) { return UiDel(b); });
}

void CUISliders::Collect(std::vector<CFocusSpot>& out) const {
    // Sliders are drawn with the screen matrix alone: their rectangles are logical already.
    for (const auto& [id, slider] : m_sliders) {
        const CRect track = slider->GetTrackRect(), knob = slider->GetKnobRect();
        // A slider whose track rectangle is empty gives no focus spot.
        if (track.IsEmpty()) continue;
        CFocusSpot spot;
        spot.kind = CFocusSpot::KIND_SLIDER;
        spot.id = slider.get();
        spot.bounds = track;
        spot.areas = {track, knob};
        spot.pointX = knob.x + knob.width / 2;
        spot.pointY = knob.y + knob.height / 2;
        spot.text = id;
        // The lambda holds a plain pointer, so a spot must not be used once its slider has been
        // removed or replaced in the map.
        spot.adjust = [s = slider.get()](int direction) { s->Nudge(direction); };
        out.push_back(std::move(spot));
    }
}

void CUISliders::Draw(const CMatrix2D& screen) {
    for (auto& [id, slider] : m_sliders)
        slider->Draw(screen, 255.0f);
}

void CUISliders::Update(const CMatrix2D& screen) {
    for (auto& [id, slider] : m_sliders)
        slider->Update(screen, 255.0f);
}

CUISlider* CUISliders::Find(const std::string& id) const {
    auto it = m_sliders.find(id);
    return it == m_sliders.end() ? nullptr : it->second.get();
}

bool CUISliders::Slider(CScriptBlock& b) {
    auto slider = std::make_unique<CUISlider>(m_graphics.GetLayerFactory(), m_graphics.GetSurfaceFactory(),
                                              m_graphics.Loaders());
    CUISlider::Parameters parameters;
    // var_now is not taken from the tag; it comes from the bound variable below.
    for (const char* key :
         {"x", "y", "width", "height", "background_path", "controller_path", "var_min", "var_max"}) {
        auto it = b.parameters.find(key);
        if (it != b.parameters.end()) parameters[key] = it->second;
    }
    auto name = b.parameters.find("var_name");
    CUISlider::SlideCallback onslide;
    // Without a non-empty var_name the callback stays empty and Init fails, so every slider needs
    // a variable.
    if (name != b.parameters.end() && !name->second.empty()) {
        parameters["var_now"] = std::to_string(m_engine.Variables().GetInt(name->second));
        CVelmora& engine = m_engine;
        const std::string variable = name->second;
        // The engine is captured by reference and the variable name by value.
        onslide = [&engine, variable](int32_t value) { engine.Variables().SetInt(variable, value); };
    }
    // A failure logs the tag's file and line at level 1 and the slider is discarded.
    if (slider->Init(parameters, std::move(onslide))) {
        m_engine.Log(1, "%s(%d): [%s] パラメータが不足しているか、間違っています。",
                     m_engine.Caret().file.c_str(), b.line, b.command.c_str());
        return false;
    }
    auto id = b.parameters.find("id");
    // A tag without id files the slider under the empty string; an existing slider with the same
    // id is destroyed and replaced.
    m_sliders[id == b.parameters.end() ? std::string() : id->second] = std::move(slider);
    CDisplayObject::TouchScene(); // the frame shows it
    return false;
}

bool CUISliders::UiDel(CScriptBlock& b) {
    auto id = b.parameters.find("id");
    // The scene is touched only when a slider was removed; an unknown id does nothing.
    if (id != b.parameters.end() && m_sliders.erase(id->second) != 0) CDisplayObject::TouchScene();
    return false;
}

} // namespace velmora
