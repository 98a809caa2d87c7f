// The 2D affine matrix renderers draw with: x' = a·x + c·y + tx, y' = b·x + d·y + ty. Display
// objects keep their own matrix type and hand renderers this plain value.
#pragma once

namespace velmora {

struct CDrawMatrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static CDrawMatrix Translation(double x, double y) { return CDrawMatrix{1, 0, 0, 1, x, y}; }
    static CDrawMatrix Scaling(double sx, double sy) { return CDrawMatrix{sx, 0, 0, sy, 0, 0}; }

    // `first` applied, then `then`.
    static CDrawMatrix Concat(const CDrawMatrix& first, const CDrawMatrix& then) {
        return CDrawMatrix{first.a * then.a + first.b * then.c,
                           first.a * then.b + first.b * then.d,
                           first.c * then.a + first.d * then.c,
                           first.c * then.b + first.d * then.d,
                           first.tx * then.a + first.ty * then.c + then.tx,
                           first.tx * then.b + first.ty * then.d + then.ty};
    }
    void Map(double x, double y, double& outX, double& outY) const {
        outX = a * x + c * y + tx;
        outY = b * x + d * y + ty;
    }
    // Whether the linear part leaves sizes and directions alone: the renderers then sample without
    // filtering, whatever the translation.
    bool IsLinearIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1; }
    double Determinant() const { return a * d - b * c; }
    // False when the matrix cannot be inverted (a degenerate scale draws nothing).
    bool Invert(CDrawMatrix& out) const {
        double det = Determinant();
        if (det == 0) return false;
        out.a = d / det;
        out.b = -b / det;
        out.c = -c / det;
        out.d = a / det;
        out.tx = (c * ty - d * tx) / det;
        out.ty = (b * tx - a * ty) / det;
        return true;
    }
};

} // namespace velmora
