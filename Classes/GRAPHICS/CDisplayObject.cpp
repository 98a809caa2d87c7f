/*
 * Implements the base display object's setters, cloning and per-frame render step. Each setter
 * returns early when the value is unchanged. Otherwise it stores the value, bumps the shared scene
 * revision and raises the change flags (matrix, content or key mode) that Render consumes. Render
 * rebuilds the cached local matrix from the parent when those flags or a new parent call for it,
 * then hands the combined alpha to UpdateSelf or DrawSelf.
 */
#include "GRAPHICS/CDisplayObject.h"

#include "SCRIPT/ScriptNumbers.h"

namespace velmora {

namespace {
const float kPi = 3.1415927f;
// A draw pass whose effective alpha falls below this skips DrawSelf and leaves CHANGE_CONTENT
// raised.
const float kMinAlpha = 1.1920929e-7f;
} // namespace

// Shared by every display object; each setter that really changes a value increments it through
// TouchScene.
uint64_t CDisplayObject::s_sceneRevision = 0;

// Positions, anchors and clips are held to the geometry range: the matrix negates and adds them, a
// clip's end is its start plus its size, and a parent's offset is added to its children's.

void CDisplayObject::SetAlpha(int v) {
    if (v == m_alpha) return;
    m_alpha = v;
    TouchScene();
}

void CDisplayObject::SetVisible(bool v) {
    if (v == m_visible) return;
    m_visible = v;
    TouchScene();
}

std::shared_ptr<IDisplayObject> CDisplayObject::Clone(bool copyProperties) const {
    auto copy = std::make_shared<CDisplayObject>();
    // Without copyProperties the copy keeps the defaults: 1.0 scale (0x10000), alpha 255, visible,
    // and both matrix and content flags raised.
    if (copyProperties) copy->CopyPropertiesFrom(*this);
    return copy;
}

void CDisplayObject::CopyPropertiesFrom(const CDisplayObject& o) {
    m_left = o.m_left;
    m_top = o.m_top;
    m_alpha = o.m_alpha;
    m_anchorX = o.m_anchorX;
    m_anchorY = o.m_anchorY;
    m_xScale = o.m_xScale;
    m_yScale = o.m_yScale;
    m_rotate = o.m_rotate;
    m_reverseX = o.m_reverseX;
    m_reverseY = o.m_reverseY;
    m_clip = o.m_clip;
    m_layerMode = o.m_layerMode;
    m_visible = o.m_visible;
    // Copying the flags and both matrices means the clone's first Render under the same parent
    // rebuilds only what the original still owed.
    m_changeFlags = o.m_changeFlags;
    m_local = o.m_local;
    m_lastParent = o.m_lastParent;
}

int CDisplayObject::GetChangeFlags() const {
    // A hidden, fully transparent or non-positive-scale object reports no pending change, though
    // its stored flags are kept; alpha 0 gives 0.
    return m_xScale > 0 && m_yScale > 0 && m_alpha > 0 && m_visible ? m_changeFlags : 0;
}

void CDisplayObject::SetLeft(int v) {
    v = ClampGeometry(v);
    if (v == m_left) return;
    m_left = v;
    TouchScene();
    m_changeFlags |= CHANGE_MATRIX;
}

void CDisplayObject::SetTop(int v) {
    v = ClampGeometry(v);
    if (v == m_top) return;
    m_top = v;
    TouchScene();
    m_changeFlags |= CHANGE_MATRIX;
}

void CDisplayObject::SetAnchorX(int v) {
    v = ClampGeometry(v);
    if (v == m_anchorX) return;
    m_anchorX = v;
    TouchScene();
    m_changeFlags |= CHANGE_MATRIX;
}

void CDisplayObject::SetAnchorY(int v) {
    v = ClampGeometry(v);
    if (v == m_anchorY) return;
    m_anchorY = v;
    TouchScene();
    m_changeFlags |= CHANGE_MATRIX;
}

void CDisplayObject::SetXScale(int v) {
    if (v == m_xScale) return;
    m_xScale = v;
    TouchScene();
    m_changeFlags |= CHANGE_MATRIX | CHANGE_CONTENT;
}

void CDisplayObject::SetYScale(int v) {
    if (v == m_yScale) return;
    m_yScale = v;
    TouchScene();
    m_changeFlags |= CHANGE_MATRIX | CHANGE_CONTENT;
}

void CDisplayObject::SetRotate(int v) {
    // For example, -370 stores -10 (not 350) and 720 stores 0.
    v %= 360; // C++ keeps the sign of the dividend, as the stored rotation must
    if (v == m_rotate) return;
    m_rotate = v;
    TouchScene();
    m_changeFlags |= CHANGE_MATRIX | CHANGE_CONTENT;
}

void CDisplayObject::SetReverseX(bool v) {
    if (v == m_reverseX) return;
    m_reverseX = v;
    TouchScene();
    m_changeFlags |= CHANGE_MATRIX | CHANGE_CONTENT;
}

void CDisplayObject::SetReverseY(bool v) {
    if (v == m_reverseY) return;
    m_reverseY = v;
    TouchScene();
    m_changeFlags |= CHANGE_MATRIX | CHANGE_CONTENT;
}

void CDisplayObject::SetClip(const CRect& given) {
    const CRect v{ClampGeometry(given.x), ClampGeometry(given.y), ClampGeometry(given.width),
                  ClampGeometry(given.height)};
    if (v == m_clip) return;
    m_clip = v;
    TouchScene();
    m_changeFlags |= CHANGE_CONTENT;
}

void CDisplayObject::SetLayerMode(int v) {
    if (v == m_layerMode) return;
    m_layerMode = v;
    TouchScene();
    // Only entering key mode raises a flag; leaving it raises none.
    if (v == LAYER_MODE_KEY) m_changeFlags |= CHANGE_KEY_MODE;
}

void CDisplayObject::UpdateMatrix(CMatrix2D& m) const {
    // Appended after the parent: move to position plus anchor, rotate, scale, mirror, then undo
    // the anchor, so rotation, scale and mirroring pivot on the anchor.
    m.Translate(static_cast<float>(m_left), static_cast<float>(m_top));
    m.Translate(static_cast<float>(m_anchorX), static_cast<float>(m_anchorY));
    m.Rotate(static_cast<float>(m_rotate) * kPi / 180.0f);
    // Scales are 16.16 fixed point: 0x8000 gives 0.5.
    m.Scale(static_cast<float>(m_xScale) / 65536.0f, static_cast<float>(m_yScale) / 65536.0f);
    if (m_reverseX) m.Scale(-1.0f, 1.0f);
    if (m_reverseY) m.Scale(1.0f, -1.0f);
    m.Translate(static_cast<float>(-m_anchorX), static_cast<float>(-m_anchorY));
}

void CDisplayObject::Render(const CMatrix2D& parent, float alpha, bool draw) {
    if (!HasDrawableScale()) return;
    if (parent != m_lastParent) {
        // A parent that only moved needs just the matrix; a changed linear part also changes how
        // the content renders.
        m_changeFlags |= parent.IsSameLinear(m_lastParent) ? CHANGE_MATRIX : CHANGE_MATRIX | CHANGE_CONTENT;
        m_lastParent = parent;
    }
    if (m_changeFlags & CHANGE_MATRIX) {
        m_local = parent;
        UpdateMatrix(m_local);
        m_changeFlags &= ~CHANGE_MATRIX;
    }
    // The matrix is refreshed before this check, so a hidden object's local matrix stays current.
    if (!m_visible) return;
    // For example, m_alpha 128 under a parent alpha of 0.5 gives about 0.251.
    const float effective = static_cast<float>(m_alpha) * alpha / 255.0f;
    if (!draw) {
        // Update passes run even at zero effective alpha and clear no flags.
        UpdateSelf(m_local, effective, m_changeFlags);
    } else if (effective >= kMinAlpha) {
        DrawSelf(m_local, effective, m_changeFlags);
        // Content counts as shown only after a real draw, so a skipped faint frame still redraws
        // it later.
        m_changeFlags &= ~CHANGE_CONTENT;
    }
}

} // namespace velmora
