// The row blend that every compositing road ends in: a vectorised Normal source-over for the
// common case, Dissolve by the ordered hash, and the general per-pixel blend otherwise.
#include <algorithm>

#include "velmora/compose/blend.hpp"

namespace velmora::compose {

namespace {

// Normal at gamma 1 outside Lab renders: l = src alpha x opacity, m = (1 - l) x dst alpha.
// One reciprocal per pixel stands for the three divisions (within one ulp of them).
// Every value is computed and then selected, with loads and stores unconditional, so that the
// compiler vectorises across pixels; the selects give exactly the per-pixel rule (l <= 0 keeps
// the pixel, s <= 0 clears it).
// With a coverage list the source alpha is multiplied by it first (the same rounding as
// multiplying the row beforehand).
template <bool Covered>
void normal_row(float* __restrict__ dst, const float* __restrict__ src,
                const float* __restrict__ cov, std::size_t n, float opacity) {
    for (std::size_t i = 0; i < n; ++i) {
        float a = src[4 * i + 3];
        if constexpr (Covered)
            a *= cov[i];
        const float l = a * opacity;
        const float da = dst[4 * i + 3];
        const float m = (1.0f - l) * da;
        const float s = l + m;
        const bool keep = !(l > 0.0f);
        const bool clear = !(s > 0.0f);
        const float inv = 1.0f / (clear ? 1.0f : s);
        const float d0 = dst[4 * i], d1 = dst[4 * i + 1], d2 = dst[4 * i + 2];
        const float r0 = (src[4 * i] * l + d0 * m) * inv;
        const float r1 = (src[4 * i + 1] * l + d1 * m) * inv;
        const float r2 = (src[4 * i + 2] * l + d2 * m) * inv;
        const float o0 = keep ? d0 : (clear ? 0.0f : r0);
        const float o1 = keep ? d1 : (clear ? 0.0f : r1);
        const float o2 = keep ? d2 : (clear ? 0.0f : r2);
        const float o3 = keep ? da : (clear ? 0.0f : s);
        dst[4 * i] = o0;
        dst[4 * i + 1] = o1;
        dst[4 * i + 2] = o2;
        dst[4 * i + 3] = o3;
    }
}

}  // namespace

void blend_row(std::span<Rgba> dst, std::span<const Rgba> src, std::int32_t x0, std::int32_t y,
               BlendMode mode, float opacity, float gamma) {
    const std::size_t n = std::min(dst.size(), src.size());
    if (n == 0)
        return;
    if (mode == BlendMode::Normal && gamma == 1.0f && !thread_render_lab()) {
        normal_row<false>(dst.data()->data(), src.data()->data(), nullptr, n, opacity);
        return;
    }
    if (mode == BlendMode::Dissolve) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!(src[i][3] > 0.0f))
                continue;
            const auto x = static_cast<std::int32_t>(x0 + static_cast<std::int64_t>(i));
            Rgba s = src[i];
            s[3] = dissolve_hash(x, y) < src[i][3] * opacity ? 1.0f : 0.0f;
            dst[i] = blend_rgba_over(BlendMode::Normal, dst[i], s, 1.0f);
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (src[i][3] > 0.0f)
            dst[i] = blend_rgba_opacity(mode, dst[i], src[i], opacity, gamma);
}

void blend_normal_row_covered(std::span<Rgba> dst, std::span<const Rgba> src, const float* coverage,
                              float opacity) {
    const std::size_t n = std::min(dst.size(), src.size());
    if (n != 0)
        normal_row<true>(dst.data()->data(), src.data()->data(), coverage, n, opacity);
}

}  // namespace velmora::compose
