/*
 * Draws the pending layer tree into an off-screen snapshot and shows it over the screen, with a
 * tweened alpha for a crossfade or through a mask built from a tiled grey rule image for a rule
 * wipe. Init creates the surfaces and must come before any start. A start registers one tween,
 * which writes m_alpha or m_threshold each update. Draw, called each frame, refreshes the snapshot
 * when needed and rebuilds the mask only when the threshold has moved. End, Finish and Reset stop
 * or complete that tween.
 */
#include "GRAPHICS/CTransition.h"

#include <algorithm>
#include <cstring>

#include "GRAPHICS/CLayerSystem.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/IGraphicRenderer.h"
#include "GRAPHICS/ISurfaceFactory.h"
#include "GRAPHICS/TTween.h"

namespace velmora {

CTransition::CTransition(std::shared_ptr<ISurfaceFactory> surfaces, CLayerSystem& layers)
    : m_surfaces(std::move(surfaces)), m_layers(layers) {}

CTransition::~CTransition() {
    Reset();
}

bool CTransition::Init(int width, int height) {
    // Stops any running transition before the surfaces are replaced.
    Reset();
    m_width = width;
    m_height = height;
    m_snapshot = m_surfaces->Create();
    if (!m_snapshot ||
        m_snapshot->Init(width, height, ISurface::PIXEL_BITS_24, ISurface::FLAG_RENDER_TARGET)) {
        m_snapshot.reset();
        return true;
    }
    m_rule = std::make_shared<CSurface>();
    // Without a rule buffer CanRule is false, but Init still succeeds.
    if (m_rule->Init(width, height, ISurface::PIXEL_BITS_8, 0)) m_rule.reset();
    m_mask = m_surfaces->Create();
    // A back end without 8-bit surfaces takes the mask's alpha byte.
    if (m_mask && m_mask->Init(width, height, ISurface::PIXEL_BITS_8, 0) &&
        m_mask->Init(width, height, ISurface::PIXEL_BITS_32, 0))
        m_mask.reset();
    m_stale = true;
    return false;
}

void CTransition::Register(std::shared_ptr<ITween> tween) {
    CTweenRegistry& registry = CTweenRegistry::GetInstance();
    // Only one tween drives the transition at a time; an older one is stopped first.
    if (m_tween != 0) registry.Stop(m_tween);
    m_tween = registry.Register(std::move(tween));
}

void CTransition::StartCrossfade(uint32_t msec, std::function<void()> done) {
    m_mode = MODE_CROSSFADE;
    m_alpha = 0;
    auto tween = std::make_shared<TTween<int>>([this](int alpha) { m_alpha = alpha; }, 0, 255, msec, 0);
    tween->SetCompletion(std::move(done));
    Register(tween);
}

bool CTransition::StartRule(ISurface& rule, int vague, uint32_t msec, std::function<void()> done) {
    if (!CanRule() || rule.GetPixelBits() != ISurface::PIXEL_BITS_8 || rule.GetWidth() <= 0 ||
        rule.GetHeight() <= 0)
        return true;
    TileRule(rule, *m_rule);
    m_mode = MODE_RULE;
    m_vague = vague < 0 ? 0 : vague;
    m_threshold = -m_vague;
    m_maskThreshold = -1;
    // The threshold runs from -vague to 255 + vague. At the start every rule byte is at or above
    // pos + vague, so the mask is all 0; at the end every byte is at or below pos - vague, so it
    // is all 255. With vague 32, the tween runs from -32 to 287.
    auto tween = std::make_shared<TTween<int>>([this](int threshold) { m_threshold = threshold; }, -m_vague,
                                               255 + m_vague, msec, 0);
    tween->SetCompletion(std::move(done));
    Register(tween);
    return false;
}

void CTransition::End() {
    if (m_tween != 0) {
        // Ending from the tween's own completion leaves nothing to stop.
        CTweenRegistry::GetInstance().Stop(m_tween);
        m_tween = 0;
    }
    m_mode = MODE_NONE;
    m_stale = true;
}

void CTransition::Finish() {
    if (m_tween != 0) CTweenRegistry::GetInstance().Finish(m_tween);
}

void CTransition::Reset() {
    End();
    // Full alpha is left for the next use.
    m_alpha = 255;
}

void CTransition::TileRule(ISurface& rule, ISurface& target) {
    const int rw = rule.GetWidth(), rh = rule.GetHeight();
    rule.Lock();
    target.Lock();
    for (int y = 0; y < target.GetHeight(); ++y) {
        const uint8_t* in = rule.GetLine(y % rh);
        uint8_t* out = target.GetLine(y);
        if (!in || !out) break;
        // Each row is copied in chunks of the rule width, with the last chunk clipped: an 800-wide
        // target and a 300-wide rule take 300, 300 and 200 bytes. Rows wrap through y % rh.
        for (int x = 0; x < target.GetWidth(); x += rw)
            std::memcpy(out + x, in, static_cast<size_t>(std::min(rw, target.GetWidth() - x)));
    }
    target.Unlock();
    rule.Unlock();
}

void CTransition::BuildMaskTable(int pos, int vague, uint8_t table[256]) {
    const int low = pos - vague, high = pos + vague;
    for (int r = 0; r < 256; ++r) {
        if (r <= low)
            table[r] = 255;
        else if (r >= high)
            table[r] = 0;
        else // low < r < high, so vague > 0 and the quotient is below 256
            table[r] = static_cast<uint8_t>((high - r) * 256 / (2 * vague));
    }
}

void CTransition::ApplyMaskTable(const uint8_t* rule, uint8_t* mask, size_t count, const uint8_t table[256]) {
    for (size_t i = 0; i < count; ++i)
        mask[i] = table[rule[i]];
}

void CTransition::UpdateMask() {
    // Skips the per-pixel pass on frames where the tween has not moved the threshold.
    if (m_maskThreshold == m_threshold) return;
    m_maskThreshold = m_threshold;
    uint8_t table[256];
    BuildMaskTable(m_threshold, m_vague, table);
    const bool grey = m_mask->GetPixelBits() == ISurface::PIXEL_BITS_8;
    m_rule->Lock();
    m_mask->Lock();
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* rule = m_rule->GetLine(y);
        uint8_t* mask = m_mask->GetLine(y);
        if (!rule || !mask) break;
        if (grey) {
            ApplyMaskTable(rule, mask, static_cast<size_t>(m_width), table);
        } else {
            for (int x = 0; x < m_width; ++x)
                mask[x * 4 + 3] = table[rule[x]];
        }
    }
    m_mask->Unlock();
    m_rule->Unlock();
    m_mask->OnDecoded();
}

void CTransition::Draw(IGraphicRenderer& renderer, const CDrawMatrix& screen, ISurface* screenTarget) {
    if (m_mode == MODE_NONE || !m_snapshot) return;
    // The snapshot is redrawn only when marked stale or when the root reports a change.
    if (m_stale || m_layers.GetRoot().IsChanged()) {
        m_snapshot->Fill(0xff000000);
        // The target is switched to the snapshot for the tree's draw and back to screenTarget, so
        // the rest of the frame draws to the screen.
        renderer.SetRenderTarget(m_snapshot.get());
        m_layers.GetRoot().DrawPending(CMatrix2D(), 255.0f);
        renderer.SetRenderTarget(screenTarget);
        m_stale = false;
    }
    CDrawCommand command;
    command.surface = m_snapshot.get();
    command.matrix = screen;
    if (m_mode == MODE_RULE) {
        UpdateMask();
        command.mask = m_mask.get();
    } else {
        command.alpha = m_alpha;
    }
    // A crossfade at alpha 0 draws nothing.
    if (command.alpha > 0) renderer.DrawSurface(command);
}

} // namespace velmora
