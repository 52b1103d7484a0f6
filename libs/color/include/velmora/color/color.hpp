// Colour values and their conversion between colour modes: what the components of a `Color`
// mean in each mode, display RGB, the CIE Lab formulas (D50) and the per-mode values of an RGB
// colour. Pure scalar functions; CMYK goes through the conversion in force (cmyk.hpp).
#pragma once

#include <array>
#include <span>

#include "velmora/base/types.hpp"

namespace velmora::color {

/// True for Indexed, Rgb and Multichannel: their colours are RGB colours.
constexpr bool is_rgb_like(ColorMode m) {
    return m == ColorMode::Indexed || m == ColorMode::Rgb || m == ColorMode::Multichannel;
}

/// Gray from RGB: (0.299 r + 0.587 g) + 0.114 b in single precision, unclamped.
constexpr float gray_from_rgb(float r, float g, float b) {
    return (0.299f * r + 0.587f * g) + 0.114f * b;
}

/// Display RGB of a colour (alpha is not part of it): gray replicated, RGB-like copied, CMYK
/// through `cmyk_to_rgb`, Lab through `lab_to_srgb` of the unscaled values. Never fails.
std::array<float, 3> to_rgb(const Color& c);

/// The same colour in `target`, alpha kept. The same mode, or two RGB-like modes, return the
/// colour unchanged (mode included); otherwise it passes through display RGB. RGB-like targets
/// give an Rgb colour; unused components are 0.
Color convert_to(const Color& c, ColorMode target);

/// Gamma-encoded sRGB to CIE L*a*b* relative to D50 (L 0..100, a and b unscaled). No clamping.
std::array<float, 3> srgb_to_lab(const std::array<float, 3>& rgb);

/// CIE L*a*b* (D50, unscaled) to gamma-encoded sRGB clamped to 0..1.
std::array<float, 3> lab_to_srgb(const std::array<float, 3>& lab);

/// Writes the component values of RGBA `rgba` in `mode` (1, 3 or 4 values), then the alpha when
/// `with_alpha`; returns the count written. `out` holds at least five values.
int rgb_to_mode_values(bool with_alpha, ColorMode mode, const std::array<float, 4>& rgba,
                       std::span<float> out);

}  // namespace velmora::color
