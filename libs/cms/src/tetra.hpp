// Tetrahedral interpolation in one cell of a colour table: the six cases that pick the cell's
// corners and weights, and the blend of the four corners.
#pragma once

#include <cstddef>

namespace velmora::cms {

/// The two steps from the cell's first corner to its second and third corner, and the weights
/// of the three edges walked.
struct Tetra {
    std::size_t s1, s2;
    float w1, w2, w3;
};

/// The case of fractions f along axes with steps s, ties broken in a fixed order.
inline Tetra tetra_cell(const std::size_t* s, const float* f) {
    const float fx = f[0], fy = f[1], fz = f[2];
    if (fx >= fy && fy >= fz)
        return {s[0], s[1], fx, fy, fz};
    if (fx >= fz && fz > fy)
        return {s[0], s[2], fx, fz, fy};
    if (fz > fx && fx >= fy)
        return {s[2], s[0], fz, fx, fy};
    if (fy > fx && fx >= fz)
        return {s[1], s[0], fy, fx, fz};
    if (fy >= fz && fz > fx)
        return {s[1], s[2], fy, fz, fx};
    return {s[2], s[1], fz, fy, fx};
}

/// `outputs` values interpolated in the cell whose first corner starts at d + base. `Count` is
/// a run-time count or a std::integral_constant, so fixed sizes unroll.
template <class Count>
inline void tetra_interpolate(const float* __restrict__ d, std::size_t base, const std::size_t* s,
                              const float* f, float* __restrict__ out, Count outputs) {
    const Tetra t = tetra_cell(s, f);
    const float* c0 = d + base;
    const float* c1 = c0 + t.s1;
    const float* c2 = c1 + t.s2;
    const float* c3 = d + base + s[0] + s[1] + s[2];
    for (std::size_t j = 0; j < static_cast<std::size_t>(outputs); ++j) {
        out[j] = c0[j] + (c1[j] - c0[j]) * t.w1 + (c2[j] - c1[j]) * t.w2 + (c3[j] - c2[j]) * t.w3;
    }
}

}  // namespace velmora::cms
