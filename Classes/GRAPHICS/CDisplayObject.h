// The base display object: properties, change flags and the matrix rules. Subclasses draw in
// DrawSelf and react to the mouse in UpdateSelf; Render decides when those run.
#pragma once

#include <cstdint>

#include "GRAPHICS/IDisplayObject.h"

namespace velmora {

class CDisplayObject : public virtual IDisplayObject {
public:
    CDisplayObject() = default;
    ~CDisplayObject() override = default;

    int GetWidth() const override { return 0; }
    int GetHeight() const override { return 0; }
    int GetLeft() const override { return m_left; }
    int GetTop() const override { return m_top; }
    int GetRight() const override { return GetWidth() > 0 ? m_left + GetWidth() - 1 : 0; }
    int GetBottom() const override { return GetHeight() > 0 ? m_top + GetHeight() - 1 : 0; }

    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
    void Update(const CMatrix2D& parent, float alpha) override { Render(parent, alpha, false); }
    void Draw(const CMatrix2D& parent, float alpha) override { Render(parent, alpha, true); }

    int GetAlpha() const override { return m_alpha; }
    int GetAnchorX() const override { return m_anchorX; }
    int GetAnchorY() const override { return m_anchorY; }
    int GetXScale() const override { return m_xScale; }
    int GetYScale() const override { return m_yScale; }
    int GetRotate() const override { return m_rotate; }
    bool GetReverseX() const override { return m_reverseX; }
    bool GetReverseY() const override { return m_reverseY; }
    CRect GetClip() const override { return m_clip; }
    int GetLayerMode() const override { return m_layerMode; }
    bool GetVisible() const override { return m_visible; }
    int GetChangeFlags() const override;

    void SetLeft(int v) override;
    void SetTop(int v) override;
    void SetAlpha(int v) override;
    void SetAnchorX(int v) override;
    void SetAnchorY(int v) override;
    void SetXScale(int v) override;
    void SetYScale(int v) override;
    void SetRotate(int v) override;
    void SetReverseX(bool v) override;
    void SetReverseY(bool v) override;
    void SetClip(const CRect& v) override;
    void SetLayerMode(int v) override;
    void SetVisible(bool v) override;

    // Parent matrix times this object's transform, valid after a Render.
    const CMatrix2D& GetLocalMatrix() const { return m_local; }
    // Counts every change of anything that is drawn (properties, images, tree edits, commits), so
    // the frame composer can tell a static scene without walking it.
    static uint64_t GetSceneRevision() { return s_sceneRevision; }
    static void TouchScene() { ++s_sceneRevision; }

    // Both scales at least one 16.16 unit: below that nothing is drawn or updated.
    bool HasDrawableScale() const { return m_xScale >= 1 && m_yScale >= 1; }

protected:
    virtual void UpdateMatrix(CMatrix2D& m) const;
    virtual void Render(const CMatrix2D& parent, float alpha, bool draw);
    virtual void UpdateSelf(const CMatrix2D& /*m*/, float /*alpha*/, int /*flags*/) {}
    virtual void DrawSelf(const CMatrix2D& /*m*/, float /*alpha*/, int /*flags*/) {}

    // Copies the display properties (and matrices) of `o`, for Clone.
    void CopyPropertiesFrom(const CDisplayObject& o);
    void AddChangeFlags(int bits) { m_changeFlags |= bits; }
    void ClearChangeFlags(int bits) { m_changeFlags &= ~bits; }
    int GetRawChangeFlags() const { return m_changeFlags; }

private:
    int m_left = 0, m_top = 0;
    int m_alpha = 255;
    int m_anchorX = 0, m_anchorY = 0;
    int m_xScale = 0x10000, m_yScale = 0x10000;
    int m_rotate = 0;
    bool m_reverseX = false, m_reverseY = false;
    CRect m_clip;
    int m_layerMode = LAYER_MODE_NORMAL;
    bool m_visible = true;
    int m_changeFlags = CHANGE_MATRIX | CHANGE_CONTENT;
    static uint64_t s_sceneRevision;
    CMatrix2D m_local;
    CMatrix2D m_lastParent;
};

} // namespace velmora
