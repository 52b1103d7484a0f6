// Blend-mode formulas: the colour that blending a source onto a backdrop gives for each of the
// 34 blend modes, before any opacity or alpha is applied. Pure functions on f32 values; every
// division is guarded, so finite inputs give finite results.
#pragma once

#include <array>

#include "velmora/base/types.hpp"

namespace velmora::color {

using Rgb = std::array<float, 3>;

/// Blend luminosity: (0.3 r + 0.59 g) + 0.11 b.
constexpr float blend_lum(const Rgb& c) {
    return (0.3f * c[0] + 0.59f * c[1]) + 0.11f * c[2];
}

/// One channel by the mode's per-channel formula; `max` bounds LinearDodge and Divide. The
/// non-separable modes (DarkerColor, LighterColor, Hue, Saturation, Color, Luminosity) return s.
float blend_channel(BlendMode mode, float b, float s, float max);

/// A whole colour: the non-separable modes use the whole colours with `max` as the upper clip of
/// `set_lum`; the others call `blend_channel` per channel with the bound 1.0.
Rgb blend_rgb(BlendMode mode, const Rgb& cb, const Rgb& cs, float max);

/// `c` shifted to luminosity `l` and clipped into 0..`max`, keeping its luminosity and hue.
Rgb set_lum(const Rgb& c, float l, float max);

}  // namespace velmora::color
