// A drawing back end: the screen of one window, off-screen render targets, and the one drawing
// primitive everything on screen goes through (DrawSurface).
//
// Implemented by CGlRenderer (GRAPHICS/GL), CSoftRenderer (GRAPHICS/SOFT) and the composite
// CGraphicRenderer, which forwards to whichever back end started.
//
// Convention: functions returning bool return true on failure.
#pragma once

#include <cstdint>
#include <string>

#include "GRAPHICS/CDrawMatrix.h"
#include "GRAPHICS/ISurface.h"
#include "PLATFORM/PlatformWindow.h"

namespace velmora {

// How a drawn pixel meets the target (the layer modes of the `layermode` tag).
enum BlendMode : int {
    BLEND_ALPHA = 0,    // source over
    BLEND_ADD = 1,      // target + source × alpha, saturated
    BLEND_MULTIPLY = 2, // target × source, faded toward white by (1 − alpha)
    BLEND_KEY = 3,      // source over, pixels equal to the key colour skipped
    BLEND_SCREEN = 4,   // 1 − (1 − target)(1 − source × alpha)
};

struct CDrawCommand;

// The matrix for the part of the source rectangle that lies on the surface, which starts at
// (x0, y0): a rectangle reaching left of or above the surface keeps its place, and the missing part
// simply shows nothing.
CDrawMatrix VisiblePartMatrix(const CDrawCommand& command, int x0, int y0);

struct CDrawCommand {
    ISurface* surface = nullptr;
    // Grey mask scaling the source alpha, sampled at the same source position (a 32-bit mask gives
    // its alpha byte). Null for none.
    ISurface* mask = nullptr;
    // Source rectangle; a zero width or height means the whole surface.
    int srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
    // Maps the source rectangle's local coordinates (0..srcWidth, 0..srcHeight) onto the target.
    CDrawMatrix matrix;
    int alpha = 255; // 0..255, scales the source alpha
    int mode = BLEND_ALPHA;
    uint32_t keyColour = 0; // 0x00RRGGBB, for BLEND_KEY
};

inline CDrawMatrix VisiblePartMatrix(const CDrawCommand& command, int x0, int y0) {
    if (command.srcWidth <= 0 || command.srcHeight <= 0 || (x0 == command.srcX && y0 == command.srcY))
        return command.matrix;
    return CDrawMatrix::Concat(CDrawMatrix::Translation(x0 - command.srcX, y0 - command.srcY), command.matrix);
}

class IGraphicRenderer {
public:
    virtual ~IGraphicRenderer() = default;

    // Starts on the window's client area (the screen size is the client size now). True on failure,
    // with the reason in GetLastError.
    [[nodiscard]] virtual bool Init(Platform::WindowId window) = 0;
    virtual void RenderStart() = 0;
    // Shows the composed frame (waits for the vertical blank where the back end can).
    virtual void RenderEnd() = 0;
    // Makes the screen the render target and clears it to 0x00000000.
    virtual void Clear() = 0;
    // The window lost what it showed: the next RenderEnd presents the whole screen (back ends that
    // present only what changed need to know).
    virtual void Invalidate() {}
    // The screen lost its last frame on the back end's side (a lost device, a re-created screen):
    // the next frame must be drawn even when nothing in the game changed.
    virtual bool IsScreenLost() const { return false; }
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // Null: the screen.
    virtual ISurface* GetRenderTarget() const = 0;
    // Null makes the screen the target. A surface this back end cannot draw into is remembered as
    // the target but drawing then goes nowhere (GL needs a render-target surface of its own kind).
    virtual void SetRenderTarget(ISurface* target) = 0;
    // Re-creates `destination` at screen size as PIXEL_BITS_24 (flags 0) holding the screen contents.
    [[nodiscard]] virtual bool CaptureScreen(ISurface& destination) = 0;
    // The same for any surface this back end draws into or from (null: the screen): how render
    // targets, whose pixels cannot be locked, are read back.
    [[nodiscard]] virtual bool CaptureSurface(ISurface* source, ISurface& destination) = 0;
    // Draws into the current render target. A PIXEL_BITS_8 surface is drawn only through a mask
    // (as black with its bytes as coverage); without one it draws nothing.
    virtual void DrawSurface(const CDrawCommand& command) = 0;
    // The window's size or mode changed: the screen takes the new client size. Render targets come
    // back empty (with their size and format); plain surfaces keep their pixels.
    [[nodiscard]] virtual bool ChangeMode(Platform::WindowId window) = 0;
    virtual bool IsSoftware() const = 0;
    // "OpenGL", "software", ...: for the log.
    virtual std::string GetName() const = 0;
    // Why the last operation failed; stays on the object, never shown to the player.
    virtual const std::string& GetLastError() const = 0;
};

} // namespace velmora
