// Gradient fills of the document model as pixels: the prepared ramp of a gradient fill (stop
// colours as display RGB or as inks), the parallel region loop over rows, fill layers rendered as
// CMYK surfaces, and the plain RGB ramp that gradient-painting layer effects sample.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/color/gradient.hpp"
#include "velmora/compose/rgba_image.hpp"
#include "velmora/doc/fill.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::render {

/// The evaluation ramp: three channels (stop colours as display RGB) or four (inks, through the
/// calling thread's CMYK conversion); stops and opacity stops sorted stably, midpoints copied.
color::GradientRamp gradient_ramp(const doc::GradientFill& gradient, int channels);

/// The evaluator settings of a gradient over reference `bounds`, with the effective geometry.
color::GradientSettings gradient_settings(const doc::GradientFill& gradient, const Rect& bounds,
                                          bool quantise, float levels);

/// Quantisation levels of a target depth: U8 255, U16 32768, F32 none (0).
float gradient_levels(SampleFormat sample);

/// The gradient fill over `region` (three channels and alpha per pixel), laid out on `bounds`;
/// rows in parallel. Solid and pattern fills, and empty regions, give transparent pixels.
compose::RgbaImage render_gradient_pixels(const doc::Fill& fill, const Rect& region,
                                          const Rect& bounds, bool quantise, float levels);

/// The same into `out`, whose storage is reused (its rect becomes `region`).
void render_gradient_pixels_into(const doc::Fill& fill, const Rect& region, const Rect& bounds,
                                 bool quantise, float levels, compose::RgbaImage& out);

/// A fill layer's fill as inks: a new Cmyk surface with alpha in `sample`, all-zero default pixel,
/// `rect` written (solid colour converted to CMYK; gradient by the ink ramp without
/// quantisation), uniform tiles pruned. Pattern fills give none.
std::optional<raster::Surface> render_fill_surface(const doc::Fill& fill, const Rect& rect,
                                                   const Rect& bounds, SampleFormat sample);

/// The RGB ramp of a layer effect's gradient: stops in stored order, colours as display RGB.
struct EffectGradientRamp {
    std::vector<std::array<float, 4>> stops;    // position, red, green, blue
    std::vector<std::array<float, 2>> opacity;  // position, opacity

    static EffectGradientRamp from_gradient(const doc::Gradient& gradient);
    /// Red, green, blue, alpha at t: grey (t, t, t) without stops, alpha 1 without opacity stops.
    std::array<float, 4> sample(float t) const;
};

}  // namespace velmora::render
