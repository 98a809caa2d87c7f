// The base of the engine-drawn widgets (text field, dialog) and what they need from the engine:
// the game's character set, the clock, the active renderer's factories and the glyph source. A
// widget paints itself into a CUiCanvas whenever it changes, and the result is shown as one layer
// drawn over the game with the screen matrix, so it scales with the window like the game does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "GRAPHICS/CMatrix2D.h"
#include "GRAPHICS/ILayerFactory.h"
#include "GRAPHICS/ISurfaceFactory.h"

namespace velmora {

class CFont;
class CUiCanvas;
class ILayer;

struct CUiContext {
    int32_t charset = 2;                       // CharsetKind of the game
    std::function<uint32_t()> now;             // the engine clock, milliseconds
    std::shared_ptr<ISurfaceFactory> surfaces; // of the active renderer
    std::shared_ptr<ILayerFactory> layers;
    std::function<std::shared_ptr<CFont>()> makeFont;      // a fresh installed-font glyph source
    std::function<void(int32_t& x, int32_t& y)> toClient;  // game-screen to window client pixels
    std::function<void(int32_t& x, int32_t& y)> toLogical; // and back

    // The widgets' face ("ＭＳ ゴシック", found through the engine's font aliases) at `size` pixels,
    // opened once per size; null when no glyph source can be made.
    CFont* Font(int size);
    uint32_t Now() const { return now ? now() : 0; }

private:
    std::map<int, std::shared_ptr<CFont>> m_fonts;
};

class CWidget {
public:
    // Half of the caret's blink cycle, as edit controls blink.
    static constexpr uint32_t kBlinkMs = 500;

    explicit CWidget(CUiContext& ui) : m_ui(ui) {}
    virtual ~CWidget();
    CWidget(const CWidget&) = delete;
    CWidget& operator=(const CWidget&) = delete;

    // Draws the last painted picture (nothing before the first or after Withdraw).
    void Draw(const CMatrix2D& screen);
    bool IsShown() const { return m_layer != nullptr; }

protected:
    // Shows `canvas` with its top-left corner at (left, top) in game-screen pixels.
    void Present(const CUiCanvas& canvas, int left, int top);
    void Withdraw();
    // The caret shows in the first half of each blink cycle, counted from the last key.
    bool IsCaretPhaseOn(uint32_t now) const {
        const int32_t since = static_cast<int32_t>(now - m_blinkStart); // a frame time may trail the key's
        return since < 0 || (since / kBlinkMs) % 2 == 0;
    }
    void RestartBlink() { m_blinkStart = m_ui.Now(); }

    CUiContext& m_ui;

private:
    std::shared_ptr<ILayer> m_layer;
    uint32_t m_blinkStart = 0;
};

} // namespace velmora
