// The pixels of an engine-drawn widget (text field, dialog): filled and framed rectangles and text
// drawn with a glyph source, composed on the CPU and handed to the renderer as one surface, so a
// widget costs one layer however many parts it has and looks the same on every back end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GRAPHICS/IDisplayObject.h"
#include "GRAPHICS/ISurfaceFactory.h"

namespace velmora {

class CFont;

class CUiCanvas {
public:
    // Every pixel opaque `rgb` (0xRRGGBB).
    void Reset(int width, int height, uint32_t rgb);
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // 0xAARRGGBB; 0 outside.
    uint32_t GetPixel(int x, int y) const;

    void FillRect(const CRect& r, uint32_t rgb);
    void FrameRect(const CRect& r, uint32_t rgb);
    // A focus rectangle: every other pixel of the frame.
    void DottedRect(const CRect& r, uint32_t rgb);
    // Text in the game's character set `kind`, cells standing on (x, y), clipped to `clip`. Returns
    // the width drawn (the sum of the advances).
    int DrawText(CFont& font, int32_t kind, const std::string& text, int x, int y, uint32_t rgb,
                 const CRect& clip);
    // The advance of every character: out[i] is where the character at byte offset i starts, for
    // each character boundary i (the last entry is the text's end, the total width).
    static void Advances(CFont& font, int32_t kind, const std::string& text, std::map<size_t, int>& out);
    static int TextWidth(CFont& font, int32_t kind, const std::string& text);

    // A new 32-bit surface of the factory's kind holding the pixels; null when it cannot be made.
    std::shared_ptr<ISurface> MakeSurface(ISurfaceFactory& factory) const;

private:
    void Blend(int x, int y, uint32_t rgb, int coverage);
    int m_width = 0, m_height = 0;
    std::vector<uint32_t> m_pixels;
};

} // namespace velmora
