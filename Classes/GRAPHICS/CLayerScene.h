// The layer tree as the frame composer's scene: whether the committed tree is empty, and drawing
// it with the screen matrix. Transitions, overlays and video belong to their own subsystems; a
// scene that combines them can forward DrawRoot and IsEmpty here.
#pragma once

#include <functional>

#include "GRAPHICS/CDrawMatrix.h"
#include "GRAPHICS/CLayerSystem.h"
#include "GRAPHICS/CTransition.h"
#include "GRAPHICS/CVideoPlayer.h"
#include "GRAPHICS/IFrameScene.h"

namespace velmora {

class CLayerScene : public IFrameScene {
public:
    explicit CLayerScene(CLayerSystem& layers) : m_layers(layers) {}

    // Not owned; null shows no movie.
    void SetVideo(CVideoPlayer* video) { m_video = video; }
    bool IsVideoPlaying() override { return m_video && m_video->IsVideoPlaying(); }
    bool HasNewVideoFrame() override { return m_video && m_video->HasNewFrame(); }
    void DrawVideo(IGraphicRenderer& renderer, int width, int height, bool onScreen) override {
        if (m_video) m_video->Draw(renderer, width, height, onScreen);
    }

    // Not owned; null runs no transition.
    void SetTransition(CTransition* transition) { m_transition = transition; }
    // A running transition changes the screen every frame.
    bool IsChanged(const CDrawMatrix& screen) override {
        return (m_transition && m_transition->IsRunning()) || m_layers.IsSceneChanged(ToMatrix(screen));
    }
    void DrawTransition(IGraphicRenderer& renderer, const CDrawMatrix& screen,
                        ISurface* screenTarget) override {
        if (m_transition) m_transition->Draw(renderer, screen, screenTarget);
    }
    bool IsEmpty() override { return m_layers.GetRoot().GetCommittedChildren().empty(); }
    // The layers draw into their own render target (CSoftLayerTarget on the software renderer).
    void DrawRoot(IGraphicRenderer&, const CDrawMatrix& screen) override { m_layers.DrawCommitted(ToMatrix(screen)); }
    // What is drawn over the tree (the message layers it does not host), with the screen matrix.
    void SetOverlays(std::function<void(const CMatrix2D&)> draw) { m_overlays = std::move(draw); }
    void DrawOverlays(IGraphicRenderer&, const CDrawMatrix& screen) override {
        if (m_overlays) m_overlays(ToMatrix(screen));
    }

    // The renderers' matrix maps x' = a·x + c·y + tx; ours x' = a·x + b·y + tx.
    static CMatrix2D ToMatrix(const CDrawMatrix& m) {
        CMatrix2D out;
        out.a = static_cast<float>(m.a);
        out.b = static_cast<float>(m.c);
        out.tx = static_cast<float>(m.tx);
        out.c = static_cast<float>(m.b);
        out.d = static_cast<float>(m.d);
        out.ty = static_cast<float>(m.ty);
        return out;
    }

private:
    CLayerSystem& m_layers;
    std::function<void(const CMatrix2D&)> m_overlays;
    CVideoPlayer* m_video = nullptr;
    CTransition* m_transition = nullptr;
};

} // namespace velmora
