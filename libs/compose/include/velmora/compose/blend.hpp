// Per-pixel layer blending: the colour of each blend mode with its guards, source-over of
// straight-alpha pixels with an amount, the blend gamma of text layers, the fill-opacity rule of
// the eight fill-sensitive modes, and the row blend that every compositing road ends in. Pure
// functions of their arguments and of the calling thread's two render flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "velmora/base/types.hpp"
#include "velmora/compose/rgba_image.hpp"

namespace velmora::compose {

using Rgb = std::array<float, 3>;

// ---- Per-thread render flags --------------------------------------------------------------

/// The calling thread renders a Lab document: Normal mixing runs through CIE Lab.
bool thread_render_lab();
/// The calling thread renders a 32-bit float document: blend results are not clamped to 1.
bool thread_render_float();

/// Sets both flags for its lifetime and restores the previous values afterwards.
class RenderFlagsGuard {
public:
    RenderFlagsGuard(bool lab, bool is_float);
    ~RenderFlagsGuard();
    RenderFlagsGuard(const RenderFlagsGuard&) = delete;
    RenderFlagsGuard& operator=(const RenderFlagsGuard&) = delete;

private:
    bool lab_;
    bool float_;
};

// ---- Process-wide text blend gamma ------------------------------------------------------------

/// The blend gamma of text layers: 1.45 until set; limited to 1..2.2, non-finite gives 1.45.
float blend_text_gamma();
void set_blend_text_gamma(float gamma);

// ---- Mode classes -------------------------------------------------------------------------------

/// ColorBurn, LinearBurn, ColorDodge, LinearDodge, VividLight, LinearLight, HardMix, Difference.
bool is_special_eight(BlendMode mode);

/// Ordered threshold of Dissolve at canvas pixel (x, y), in [0, 1).
float dissolve_hash(std::int32_t x, std::int32_t y);

// ---- Pixel operations ---------------------------------------------------------------------------

/// The mode's colour of source `s` over backdrop `b`, with the guards of the burn, dodge,
/// vivid-light and hard-mix modes; unclamped separable modes while the float flag is on.
Rgb blend_mode_color(BlendMode mode, const Rgb& b, const Rgb& s);
/// Source over backdrop with the mode, the source alpha scaled by `amount`. An amount or
/// source alpha of 0 returns the backdrop bit for bit.
Rgba blend_rgba_over(BlendMode mode, const Rgba& b, const Rgba& s, float amount);
/// As `blend_rgba_over` for gamma exactly 1; otherwise mixes in sRGB-linear light raised to
/// 1/gamma (no Lab mixing).
Rgba blend_rgba_opacity(BlendMode mode, const Rgba& b, const Rgba& s, float amount, float gamma);
/// Fill opacity of the special eight weakens the mode through the source colour; every other
/// case is `blend_rgba_opacity` with amount opacity x fill.
Rgba blend_pixel_with_fill(BlendMode mode, const Rgba& b, const Rgba& s, float opacity, float fill,
                           float gamma);
/// The mode's colour with the source moved toward the mode's neutral value by 1 - amount.
Rgb blend_rgba_amount(BlendMode mode, const Rgb& b, const Rgb& s, float amount);
/// Plain source-over without amount or Lab mixing.
Rgba blend_normal_over(const Rgba& b, const Rgba& s);

/// Moves `p` toward `q` by weight t in premultiplied form; colour clamped to 0..1 (NaN gives 0),
/// alpha at most 1; a result alpha of 0 or below gives all zero.
Rgba mix_premultiplied(const Rgba& p, const Rgba& q, float t);

/// Blends `src` into `dst` in place over the shorter of the two rows; x0, y are the canvas
/// position of the first pixel (for Dissolve). Normal at gamma 1 outside Lab renders takes the
/// fast path; a source pixel with alpha 0 never changes the accumulator.
void blend_row(std::span<Rgba> dst, std::span<const Rgba> src, std::int32_t x0, std::int32_t y,
               BlendMode mode, float opacity, float gamma);
/// Normal at gamma 1 outside Lab renders with the source alpha first multiplied by `coverage`
/// (one value per pixel): exactly blend_row of the source with alpha a x coverage, in one pass.
void blend_normal_row_covered(std::span<Rgba> dst, std::span<const Rgba> src, const float* coverage,
                              float opacity);

}  // namespace velmora::compose
