// The engine's overlay map of sliders, ordered by id, and the `slider` and `uidel` tags that fill it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "GRAPHICS/CFocusSpot.h"
#include "UI/CUISlider.h"

namespace velmora {

class CGraphicsSystem;
class CMatrix2D;
class CScriptBlock;
class CVelmora;

class CUISliders {
public:
    // Both must outlive this object.
    CUISliders(CVelmora& engine, CGraphicsSystem& graphics) : m_engine(engine), m_graphics(graphics) {}
    // Installs `slider` and `uidel`.
    void Register();
    // Every slider in id order, with the screen matrix.
    void Draw(const CMatrix2D& screen);
    void Update(const CMatrix2D& screen);
    void Clear() { m_sliders.clear(); }
    CUISlider* Find(const std::string& id) const;
    // Every slider as a focus spot: its track, with the pointer's place on the knob's middle.
    void Collect(std::vector<CFocusSpot>& out) const;

private:
    bool Slider(CScriptBlock& b);
    bool UiDel(CScriptBlock& b);

    CVelmora& m_engine;
    CGraphicsSystem& m_graphics;
    std::map<std::string, std::unique_ptr<CUISlider>> m_sliders;
};

} // namespace velmora
