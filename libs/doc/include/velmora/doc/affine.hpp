// The plain 2D affine transform that paths, text placement and smart-object placement store.
// Warping and mesh code build on it; this header only holds the value and its algebra.
#pragma once

#include <array>
#include <optional>

#include "velmora/base/types.hpp"

namespace velmora::doc {

/// Six coefficients a, b, c, d, e, f mapping (x, y) to (a·x + c·y + e, b·x + d·y + f).
struct Affine {
    std::array<double, 6> m{1.0, 0.0, 0.0, 1.0, 0.0, 0.0};

    static constexpr Affine identity() { return Affine{}; }
    static constexpr Affine translate(double dx, double dy) {
        return Affine{{1.0, 0.0, 0.0, 1.0, dx, dy}};
    }
    static constexpr Affine scale(double sx, double sy) {
        return Affine{{sx, 0.0, 0.0, sy, 0.0, 0.0}};
    }

    constexpr Point apply(Point p) const {
        return Point{m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
    }
    /// The transform that applies this one first, then `other`.
    Affine then(const Affine& other) const;
    /// The inverse; none when the determinant is not finite, below 1e-12 in magnitude, or any
    /// coefficient of the result is not finite.
    std::optional<Affine> inverse() const;

    friend constexpr bool operator==(const Affine&, const Affine&) = default;
};

}  // namespace velmora::doc
