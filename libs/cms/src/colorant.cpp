// Colorant matrices and Bradford adaptation, in double precision.
#include "colorant.hpp"

#include <cmath>

namespace velmora::cms {

namespace {

constexpr Matrix3 kBradford = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                               0.0367, 0.0389, -0.0685, 1.0296};
constexpr Matrix3 kBradfordInverse = {
    0.9869929054667123,    -0.14705425642099013, 0.15996265166373125,
    0.43230526972339456,   0.5183602715367776,   0.0492912282128556,
    -0.008528664575177328, 0.04004282165408487,  0.9684866957875502};

Xyz apply(const Matrix3& m, const Xyz& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

}  // namespace

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
        }
    }
    return r;
}

std::optional<Matrix3> colorant_matrix_from_primaries(Chromaticity r, Chromaticity g,
                                                      Chromaticity b, const Xyz& w) {
    const double xr = r.x / r.y, zr = (1 - r.x - r.y) / r.y;
    const double xg = g.x / g.y, zg = (1 - g.x - g.y) / g.y;
    const double xb = b.x / b.y, zb = (1 - b.x - b.y) / b.y;
    const double det = xr * (zb - zg) - xg * (zb - zr) + xb * (zg - zr);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return std::nullopt;
    // P = [[xr, xg, xb], [1, 1, 1], [zr, zg, zb]]; S = P^-1 W by cofactors.
    const Matrix3 p = {xr, xg, xb, 1, 1, 1, zr, zg, zb};
    const Matrix3 inv = {(p[4] * p[8] - p[5] * p[7]) / det, (p[2] * p[7] - p[1] * p[8]) / det,
                         (p[1] * p[5] - p[2] * p[4]) / det, (p[5] * p[6] - p[3] * p[8]) / det,
                         (p[0] * p[8] - p[2] * p[6]) / det, (p[2] * p[3] - p[0] * p[5]) / det,
                         (p[3] * p[7] - p[4] * p[6]) / det, (p[1] * p[6] - p[0] * p[7]) / det,
                         (p[0] * p[4] - p[1] * p[3]) / det};
    const Xyz s = apply(inv, w);
    return Matrix3{s[0] * xr, s[1] * xg, s[2] * xb, s[0],     s[1],
                   s[2],      s[0] * zr, s[1] * zg, s[2] * zb};
}

Matrix3 bradford_adaptation_matrix(const Xyz& src, const Xyz& dst) {
    const Xyz cs = apply(kBradford, src), cd = apply(kBradford, dst);
    const Matrix3 d = {cd[0] / cs[0], 0, 0, 0, cd[1] / cs[1], 0, 0, 0, cd[2] / cs[2]};
    return multiply(kBradfordInverse, multiply(d, kBradford));
}

}  // namespace velmora::cms
