// Shared helpers of the adjustment kernels: clamping, the masked per-channel row loop the
// compiler vectorises, and the split of an image into pool tasks of whole pixel runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "velmora/compose/adjust_kernels.hpp"

namespace velmora::compose::detail {

inline float clamp01(float v) {
    return std::min(std::max(v, 0.0f), 1.0f);  // min/max keep NaN and vectorise
}

/// Every colour channel of every pixel with alpha > 0 becomes f(c); other pixels keep their
/// values bit for bit. Branch-free per pixel so the loop vectorises.
template <class F>
void map_rgb(std::span<float> rgba, F f) {
    const std::size_t n = rgba.size() / 4;
    float* __restrict__ p = rgba.data();
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) {
        const bool on = p[4 * i + 3] > 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float c = p[4 * i + k];
            const float r = f(c);
            p[4 * i + k] = on ? r : c;
        }
    }
}

/// Smallest run of pixels handed to one pool task.
inline constexpr std::size_t kMinTaskPixels = 16384;

/// Runs body(first_pixel, end_pixel) over [0, count) in tasks of at least kMinTaskPixels pixels
/// on the shared pool; inline for small counts. Each task owns its pixel range.
void parallel_pixels(std::size_t count, void (*body)(void*, std::size_t, std::size_t), void* ctx);

template <class F>
void for_pixel_runs(std::size_t count, F&& f) {
    if (count <= kMinTaskPixels) {
        if (count)
            f(std::size_t{0}, count);
        return;
    }
    parallel_pixels(
        count, [](void* c, std::size_t a, std::size_t b) { (*static_cast<F*>(c))(a, b); },
        static_cast<void*>(&f));
}

/// The colour of a Gradient Map at gray g (reversed when the map says so).
Rgb3 gradient_map_color(const doc::Adjustment::GradientMap& gm, float g);
/// Gradient Map rows; `lab_gray` takes g from L / 100 instead of the luminance weights.
void gradient_map_rows(const doc::Adjustment::GradientMap& gm, RgbaImage& img, bool lab_gray);

}  // namespace velmora::compose::detail
