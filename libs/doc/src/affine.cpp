#include "velmora/doc/affine.hpp"

#include <cmath>

namespace velmora::doc {

Affine Affine::then(const Affine& o) const {
    const auto& n = m;
    const auto& k = o.m;
    return Affine{{n[0] * k[0] + n[1] * k[2], n[0] * k[1] + n[1] * k[3], n[2] * k[0] + n[3] * k[2],
                   n[2] * k[1] + n[3] * k[3], n[4] * k[0] + n[5] * k[2] + k[4],
                   n[4] * k[1] + n[5] * k[3] + k[5]}};
}

std::optional<Affine> Affine::inverse() const {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
    const double det = a * d - c * b;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return std::nullopt;
    const double r = 1.0 / det;
    Affine inv{{d * r, -b * r, -c * r, a * r, (c * f - d * e) * r, (b * e - a * f) * r}};
    for (double v : inv.m) {
        if (!std::isfinite(v))
            return std::nullopt;
    }
    return inv;
}

}  // namespace velmora::doc
