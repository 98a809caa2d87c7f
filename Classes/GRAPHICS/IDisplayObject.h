// Everything the engine shows is a display object: a node with position, anchor, scale, rotation,
// mirroring, alpha, clip, blend mode and visibility, drawn through a 2D affine matrix.
//
// Units: positions and anchors in pixels, scales in 16.16 fixed point (65536 = 100 %), rotation in
// whole degrees, alpha 0-255.
#pragma once

#include <memory>

#include "GRAPHICS/CMatrix2D.h"
#include "GRAPHICS/ISize.h"

namespace velmora {

// x, y, width, height; an empty rectangle (zero width or height) means "none" for a clip.
struct CRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool IsEmpty() const { return width == 0 || height == 0; }
    bool operator==(const CRect& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const CRect& o) const { return !(*this == o); }
};

// The common part of two rectangles (empty when they do not meet).
inline CRect Intersect(const CRect& a, const CRect& b) {
    const int x0 = a.x > b.x ? a.x : b.x, y0 = a.y > b.y ? a.y : b.y;
    const int ax1 = a.x + a.width, bx1 = b.x + b.width, ay1 = a.y + a.height, by1 = b.y + b.height;
    const int x1 = ax1 < bx1 ? ax1 : bx1, y1 = ay1 < by1 ? ay1 : by1;
    if (x1 <= x0 || y1 <= y0) return CRect();
    return CRect{x0, y0, x1 - x0, y1 - y0};
}

// The smallest rectangle holding both; an empty one adds nothing.
inline CRect Union(const CRect& a, const CRect& b) {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    const int x0 = a.x < b.x ? a.x : b.x, y0 = a.y < b.y ? a.y : b.y;
    const int ax1 = a.x + a.width, bx1 = b.x + b.width, ay1 = a.y + a.height, by1 = b.y + b.height;
    return CRect{x0, y0, (ax1 > bx1 ? ax1 : bx1) - x0, (ay1 > by1 ? ay1 : by1) - y0};
}

// Right and bottom are inclusive: right = left + width - 1.
class IRect : public virtual ISize {
public:
    virtual int GetLeft() const = 0;
    virtual int GetTop() const = 0;
    virtual int GetRight() const = 0;
    virtual int GetBottom() const = 0;
};

// Blend modes of a layer.
enum LayerMode : int {
    LAYER_MODE_NORMAL = 0,   // source-over with alpha
    LAYER_MODE_ADD = 1,      // d + s·alpha, saturated
    LAYER_MODE_MULTIPLY = 2, // d·s, faded toward white by 1 - alpha
    LAYER_MODE_KEY = 3,      // colour key: the key colour is transparent, the rest opaque
    LAYER_MODE_SCREEN = 4,   // 1 - (1 - d)(1 - s·alpha)
};

class IDisplayObject : public virtual IRect {
public:
    // Change flags.
    enum : int {
        CHANGE_MATRIX = 1,   // the local matrix must be rebuilt
        CHANGE_CONTENT = 2,  // what the object shows changed (scale, rotation, mirroring, clip, image)
        CHANGE_KEY_MODE = 4, // the colour key must be applied to the image again
    };

    // A new object of the same kind: with `copyProperties` a full copy sharing images, else a
    // fresh one with default properties and no content.
    virtual std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const = 0;
    // The non-drawing pass (layer events) and the drawing pass; `alpha` is the parent's effective
    // alpha, 0-255.
    virtual void Update(const CMatrix2D& parent, float alpha) = 0;
    virtual void Draw(const CMatrix2D& parent, float alpha) = 0;

    virtual int GetAlpha() const = 0;
    virtual int GetAnchorX() const = 0;
    virtual int GetAnchorY() const = 0;
    virtual int GetXScale() const = 0;
    virtual int GetYScale() const = 0;
    virtual int GetRotate() const = 0;
    virtual bool GetReverseX() const = 0;
    virtual bool GetReverseY() const = 0;
    virtual CRect GetClip() const = 0;
    virtual int GetLayerMode() const = 0;
    virtual bool GetVisible() const = 0;
    // The change flags while the object can show anything (both scales and alpha above 0,
    // visible), else 0.
    virtual int GetChangeFlags() const = 0;

    // Each setter does nothing when the value is unchanged.
    virtual void SetLeft(int v) = 0;
    virtual void SetTop(int v) = 0;
    virtual void SetAlpha(int v) = 0;
    virtual void SetAnchorX(int v) = 0;
    virtual void SetAnchorY(int v) = 0;
    virtual void SetXScale(int v) = 0;
    virtual void SetYScale(int v) = 0;
    // Stored as the remainder of a signed division by 360 (-370 becomes -10).
    virtual void SetRotate(int v) = 0;
    virtual void SetReverseX(bool v) = 0;
    virtual void SetReverseY(bool v) = 0;
    virtual void SetClip(const CRect& v) = 0;
    virtual void SetLayerMode(int v) = 0;
    virtual void SetVisible(bool v) = 0;
};

} // namespace velmora
