// A 2D affine matrix mapping (x, y) to (a·x + b·y + tx, c·x + d·y + ty). Every operation flushes
// elements below 2^-23 in magnitude to zero, so a rotation by 360 degrees compares equal to none
// and cached transforms are not rebuilt for rounding noise.
#pragma once

namespace velmora {

class CMatrix2D {
public:
    static constexpr float EPSILON = 1.1920929e-7f;

    float a = 1.0f, b = 0.0f, tx = 0.0f;
    float c = 0.0f, d = 1.0f, ty = 0.0f;

    void Translate(float x, float y);
    void Scale(float sx, float sy);
    // Clockwise on screen for positive angles.
    void Rotate(float radians);
    void Apply(float x, float y, float& outX, float& outY) const;
    // False when the matrix cannot be inverted (a zero scale); `out` is then unchanged.
    bool Invert(CMatrix2D& out) const;

    bool operator==(const CMatrix2D& o) const;
    bool operator!=(const CMatrix2D& o) const { return !(*this == o); }
    // True when a, b, c and d are within EPSILON of those of `o`.
    bool IsSameLinear(const CMatrix2D& o) const;
    // True when the linear part is exactly the identity (translation aside).
    bool IsLinearIdentity() const { return a == 1.0f && b == 0.0f && c == 0.0f && d == 1.0f; }

private:
    void Flush();
};

} // namespace velmora
