/*
 * Each transform is applied in the matrix's local space, before the existing mapping, and the
 * result is flushed near zero. Invert works in double and refuses determinants under 1e-12.
 */
#include "GRAPHICS/CMatrix2D.h"

#include <cmath>

namespace velmora {

namespace {

inline float Flushed(float v) {
    return std::fabs(v) < CMatrix2D::EPSILON ? 0.0f : v;
}
inline bool Near(float x, float y) {
    return std::fabs(x - y) < CMatrix2D::EPSILON;
}

} // namespace

void CMatrix2D::Flush() {
    a = Flushed(a);
    b = Flushed(b);
    tx = Flushed(tx);
    c = Flushed(c);
    d = Flushed(d);
    ty = Flushed(ty);
}

void CMatrix2D::Translate(float x, float y) {
    // Because this is post-multiplication, Translate(10, 0) on a matrix already scaled by 2 moves
    // tx by 20.
    tx += a * x + b * y;
    ty += c * x + d * y;
    Flush();
}

void CMatrix2D::Scale(float sx, float sy) {
    a *= sx;
    c *= sx;
    b *= sy;
    d *= sy;
    Flush();
}

void CMatrix2D::Rotate(float radians) {
    const float cs = std::cos(radians), sn = std::sin(radians);
    // The new columns are the old ones combined through the rotation, so the result is the current
    // matrix times the rotation.
    const float na = a * cs + b * sn, nb = b * cs - a * sn;
    const float nc = c * cs + d * sn, nd = d * cs - c * sn;
    a = na;
    b = nb;
    c = nc;
    d = nd;
    Flush();
}

void CMatrix2D::Apply(float x, float y, float& outX, float& outY) const {
    outX = a * x + b * y + tx;
    outY = c * x + d * y + ty;
}

bool CMatrix2D::Invert(CMatrix2D& out) const {
    // For example, Scale(2, 2) gives det 4 and an inverse with a = d = 0.5.
    const double det = static_cast<double>(a) * d - static_cast<double>(b) * c;
    if (std::fabs(det) < 1e-12) return false;
    CMatrix2D r;
    r.a = static_cast<float>(d / det);
    r.b = static_cast<float>(-b / det);
    r.c = static_cast<float>(-c / det);
    r.d = static_cast<float>(a / det);
    r.tx = static_cast<float>((static_cast<double>(b) * ty - static_cast<double>(d) * tx) / det);
    r.ty = static_cast<float>((static_cast<double>(c) * tx - static_cast<double>(a) * ty) / det);
    r.Flush();
    out = r;
    return true;
}

bool CMatrix2D::operator==(const CMatrix2D& o) const {
    // All six elements are compared within EPSILON, not exactly.
    return IsSameLinear(o) && Near(tx, o.tx) && Near(ty, o.ty);
}

bool CMatrix2D::IsSameLinear(const CMatrix2D& o) const {
    return Near(a, o.a) && Near(b, o.b) && Near(c, o.c) && Near(d, o.d);
}

} // namespace velmora
