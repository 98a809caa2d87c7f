/*
 * Caches the widgets' font per pixel size and shows each painted canvas as one layer: Present
 * turns the canvas into a surface and places the layer, Draw paints it, and Withdraw or
 * destruction drops it, each change calling CDisplayObject::TouchScene.
 */
#include "UI/CWidget.h"

#include "GRAPHICS/CDisplayObject.h"
#include "GRAPHICS/ILayer.h"
#include "PLATFORM/CharsetKind.h"
#include "PLATFORM/Platform.h"
#include "TEXT/CFont.h"
#include "TEXT/CFontProperty.h"
#include "UI/CUiCanvas.h"

namespace velmora {

CFont* CUiContext::Font(int size) {
    auto it = m_fonts.find(size);
    if (it != m_fonts.end()) return it->second.get();
    std::shared_ptr<CFont> font = makeFont ? makeFont() : nullptr;
    if (font) {
        // Glyph sources take the face name in the game's character set.
        std::string face = CTextProperty::DefaultFace();
        std::string converted;
        // A failed conversion keeps the UTF-8 face name.
        if (charset != CHARSET_UTF8 &&
            !Platform::ConvertEncoding("UTF-8", charset == CHARSET_EUCJP ? "EUC-JP" : "CP932", face,
                                       converted))
            face = converted;
        font->SetEncoding(charset);
        // Open reports failure as true; the size then caches null, so it is not tried again.
        if (font->Open(face, 128, size, false, false)) font.reset();
    }
    m_fonts[size] = font;
    return font.get();
}

CWidget::~CWidget() {
    Withdraw();
}

void CWidget::Draw(const CMatrix2D& screen) {
    if (m_layer) m_layer->Draw(screen, 255.0f);
}

void CWidget::Present(const CUiCanvas& canvas, int left, int top) {
    std::shared_ptr<ISurface> surface = m_ui.surfaces ? canvas.MakeSurface(*m_ui.surfaces) : nullptr;
    if (!surface || !m_ui.layers) return;
    // The layer is made once and reused; later calls only move it and swap its surface.
    if (!m_layer) m_layer = m_ui.layers->Create();
    if (!m_layer) return;
    m_layer->SetLeft(left);
    m_layer->SetTop(top);
    m_layer->SetSurface(std::move(surface));
    CDisplayObject::TouchScene();
}

void CWidget::Withdraw() {
    if (!m_layer) return;
    m_layer.reset();
    CDisplayObject::TouchScene();
}

} // namespace velmora
