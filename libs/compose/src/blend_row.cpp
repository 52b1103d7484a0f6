// The row blend that every compositing road ends in: a vectorised Normal source-over for the
// common case, Dissolve by the ordered hash, and the general per-pixel blend otherwise.
#include <algorithm>

#include "velmora/compose/blend.hpp"

namespace velmora::compose {

namespace {

// Normal at gamma 1 outside Lab renders: l = src alpha x opacity, m = (1 - l) x dst alpha.
// Written branch-free over whole pixels so the compiler vectorises it; the selects give exactly
// the per-pixel rule (l <= 0 keeps the pixel, s <= 0 clears it).
void normal_row(float* __restrict__ dst, const float* __restrict__ src, std::size_t n,
                float opacity) {
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) {
        const float l = src[4 * i + 3] * opacity;
        const float da = dst[4 * i + 3];
        const float m = (1.0f - l) * da;
        const float s = l + m;
        const bool keep = !(l > 0.0f);
        const bool clear = !(s > 0.0f);
        const float d = clear ? 1.0f : s;
        for (int c = 0; c < 3; ++c) {
            const float v = (src[4 * i + c] * l + dst[4 * i + c] * m) / d;
            dst[4 * i + c] = keep ? dst[4 * i + c] : (clear ? 0.0f : v);
        }
        dst[4 * i + 3] = keep ? da : (clear ? 0.0f : s);
    }
}

}  // namespace

void blend_row(std::span<Rgba> dst, std::span<const Rgba> src, std::int32_t x0, std::int32_t y,
               BlendMode mode, float opacity, float gamma) {
    const std::size_t n = std::min(dst.size(), src.size());
    if (n == 0)
        return;
    if (mode == BlendMode::Normal && gamma == 1.0f && !thread_render_lab()) {
        normal_row(dst.data()->data(), src.data()->data(), n, opacity);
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

}  // namespace velmora::compose
