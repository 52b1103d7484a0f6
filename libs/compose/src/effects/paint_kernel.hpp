// The per-pixel step of the effect painters: a colour blended at an alpha onto one pixel of the
// accumulator (or the Dissolve choice), and the colour painter over any mask expression, which
// lets the composite paint a plane scaled on the fly without building the scaled plane.
#pragma once

#include <cstddef>

#include "pixel_loop.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/rgba_image.hpp"

namespace velmora::compose::fx {

/// Blends colour `c` at alpha `a` onto pixel i of `acc` (`w` pixels per row), or applies the
/// Dissolve rule: Normal at full strength where `a` exceeds the pixel's dissolve threshold.
inline void put(RgbaImage& acc, std::size_t i, std::size_t w, const Rgb& c, float a,
                BlendMode mode) {
    Rgba& px = acc.pixels[i];
    if (mode == BlendMode::Dissolve) {
        const auto x = acc.rect.x0 + static_cast<std::int32_t>(i % w);
        const auto y = acc.rect.y0 + static_cast<std::int32_t>(i / w);
        if (a > dissolve_hash(x, y))
            px = blend_rgba_over(BlendMode::Normal, px, {c[0], c[1], c[2], 1.0f}, 1.0f);
        return;
    }
    px = blend_rgba_over(mode, px, {c[0], c[1], c[2], a}, 1.0f);
}

/// Paints `color` over the first `count` pixels with amount mask(i) x opacity.
template <class Mask>
void paint_color_by(RgbaImage& acc, std::size_t count, Mask&& mask, const Rgb& color,
                    BlendMode mode, float opacity) {
    const std::size_t w = acc.width() == 0 ? 1 : acc.width();
    for_each_pixel_index(count, w, [&](std::size_t i) {
        const float amount = mask(i) * opacity;
        if (amount > 0.0f)
            put(acc, i, w, color, amount, mode);
    });
}

}  // namespace velmora::compose::fx
