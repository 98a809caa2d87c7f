// The font property set that styles the text of a message layer (CTextRenderer::CProperty), and its
// saved form CFontProperty. Tag parameters carry the field names.
#pragma once

#include <cstdint>
#include <string>

#include "SAVE/CSerializer.h"

namespace velmora {

struct CTextProperty {
    enum Align : int32_t { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2, ALIGN_EQUALIZE = 3 };
    enum Style : int32_t {
        STYLE_SINGLE = 1,
        STYLE_SHADOW = 2,
        STYLE_OUTLINE = 4,
        STYLE_BOLD = 8,
        STYLE_ITALIC = 16,
        STYLE_UNDERLINE = 32,
        STYLE_STRIKEOUT = 64,
    };

    // Constructed with the default face in UTF-8; CTextRenderer::SetEncoding rewrites a face still
    // at its default into the script's character set.
    CTextProperty();

    int32_t left = 0, top = 0, width = 640, height = 480;
    int32_t entireAnchorX = 0, entireAnchorY = 0;
    bool anchorCenter = true;
    int32_t entireAlpha = 255;
    int32_t entireXScale = 0x10000, entireYScale = 0x10000; // 16.16
    int32_t entireRotate = 0;
    int32_t layerMode = 0;
    bool visible = true;
    int32_t alpha = 255;
    int32_t xScale = 0x10000, yScale = 0x10000; // 16.16
    int32_t rotate = 0;
    std::string face, rubyFace;
    uint8_t size = 24, rubySize = 8;
    int32_t spaceTop = 0, spaceMiddle = 0, spaceBottom = 0;
    int32_t kerning = 0, rubyKerning = 0;
    int32_t color = 0xFFFFFF, shadowColor = 0, outlineColor = 0; // 0xRRGGBB
    int32_t align = ALIGN_LEFT;
    int32_t style = 0;
    bool vertical = false;
    bool hung = true;

    // Sets the field named `name` from a tag parameter's text; false when no field has that name.
    // Words outside a field's list (layermode, align) leave it unchanged.
    bool SetParameter(const std::string& name, const std::string& value);
    // Holds the sizes, positions, spacings, kernings and anchors within the geometry range.
    void ClampGeometry();
    // "font,left,0,top,0,…": the one-line form the variable functions show.
    std::string ToText() const;

    // The default face, "ＭＳ ゴシック", in UTF-8.
    static const char* DefaultFace();
    // Percent to 16.16 and back, with the integer rounding the saved and shown forms use.
    static int32_t PercentToFixed(int32_t percent);
    static int32_t FixedToPercent(int32_t fixed);
    // "normal" 0, "add" 1, "multiply" 2, "screen" 4 / "left" 0 … "equalize" 3; -1 for other words.
    static int32_t LayerModeFromWord(const std::string& word);
    static int32_t AlignFromWord(const std::string& word);
};

// The property as a saved member (numbered fields, so older saves keep defaults for new ones).
class CFontProperty : public ISerializable {
public:
    CFontProperty() = default;
    explicit CFontProperty(const CTextProperty& property) : m_property(property) {}
    const CTextProperty& Get() const { return m_property; }
    CTextProperty& Get() { return m_property; }
    void Serialize(CSerializer& serializer) const override;
    void Deserialize(CSerializer& serializer) override;

private:
    CTextProperty m_property;
};

} // namespace velmora
