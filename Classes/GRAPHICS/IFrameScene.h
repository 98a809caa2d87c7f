// What the frame composer draws besides the side bars: the layer tree, a running transition, the
// overlays and the video state. The layer system, the transitions and the video player fill it in;
// the defaults draw nothing, so a frame can be composed before they exist.
#pragma once

namespace velmora {

class IGraphicRenderer;
class ISurface;
struct CDrawMatrix;

class IFrameScene {
public:
    virtual ~IFrameScene() = default;
    // A full-window movie is playing: it alone is drawn, over the whole window.
    virtual bool IsVideoPlaying() { return false; }
    // The movie has a picture that was not drawn yet.
    virtual bool HasNewVideoFrame() { return false; }
    // The movie's picture fitted into the current target of `width` × `height`; `onScreen` when
    // that is the window.
    virtual void DrawVideo(IGraphicRenderer& renderer, int width, int height, bool onScreen) {}
    // The root layer's committed children are none: the screen is cleared every frame.
    virtual bool IsEmpty() { return true; }
    // Whether a frame drawn now with `screen` could differ from the last one drawn; true when unsure.
    // The composer presents nothing new while every part of the frame says no.
    virtual bool IsChanged(const CDrawMatrix& screen) { return true; }
    // The committed layer tree, with `screen` and alpha 255.
    virtual void DrawRoot(IGraphicRenderer& renderer, const CDrawMatrix& screen) {}
    // A running transition: refresh its snapshot when needed (drawing into its own target, then
    // setting `screenTarget` back as the render target), then draw the transition layer with `screen`.
    virtual void DrawTransition(IGraphicRenderer& renderer, const CDrawMatrix& screen,
                                ISurface* screenTarget) {}
    // Sliders, then the message layers not hosted in the tree, with `screen`.
    virtual void DrawOverlays(IGraphicRenderer& renderer, const CDrawMatrix& screen) {}
};

} // namespace velmora
