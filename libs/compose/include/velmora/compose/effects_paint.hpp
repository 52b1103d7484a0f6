// Paint of layer effects: the lookup tables through which contours and the glow range reshape
// coverage, the source of the patterns effects tile (converted once per render by the shared
// pattern code), gradient geometry, and the painters that blend a colour, gradient or pattern
// through a coverage plane into an RGBA accumulator with a blend mode and opacity.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/pattern.hpp"
#include "velmora/compose/rgba_image.hpp"

namespace velmora::doc {
struct Contour;
struct CurvePoint;
struct FxPaint;
struct Glow;
struct Gradient;
struct Pattern;
enum class GradientStyle : std::uint8_t;
}  // namespace velmora::doc

namespace velmora::compose {

// ---- Lookup tables -------------------------------------------------------------------------

/// A curve on 0..1: entry k stands for input k / (n - 1).
using Lut = std::vector<float>;
inline constexpr std::size_t kLutSize = 4096;

/// 4096 entries of the natural cubic spline through the points (sorted, near-equal inputs
/// merged), clamped to 0..1; the identity for fewer than two points.
Lut curve_lut_from_points(std::span<const doc::CurvePoint> points);
/// The table of a contour: none for a linear one; corner points cut the curve into smooth arcs.
std::optional<Lut> contour_lut(const doc::Contour& contour);
/// clamp(v, 0, 1) read through the table with linear interpolation; no table: unchanged.
float lut_eval_clamped(const Lut& table, float v);
void apply_lut(std::span<float> plane, const Lut* table);
/// The glow range stretched below `range` (at least 0.01) and passed through the contour.
std::optional<Lut> glow_range_table(const doc::Contour& contour, float range);
/// The contour read backwards and measured from its last value.
std::optional<Lut> satin_contour_table(const doc::Contour& contour);

// ---- Patterns ------------------------------------------------------------------------------

/// Patterns are converted and sampled by the shared pattern code; effects place them with a
/// `PatternTransform`: document (x, y) reads pattern (u, v) with
/// u = ((x - ox) cos - (y - oy) sin) e, v = ((y - oy) cos + (x - ox) sin) e.
using patterns::ConvertedPattern;
using patterns::sample_pattern_at;
using PatternTransform = patterns::PatternPlacement;

/// 1 / scale when finite and above 0.001, else 1.
double pattern_inverse_scale(float scale);
/// The placement of a pattern fill over `box`: origin = phase (+ the box's corner when `link`
/// and the box is not empty), rotation `angle` degrees.
PatternTransform pattern_transform(const Rect& box, bool link, std::array<float, 2> phase,
                                   float scale, float angle);

/// The pattern source of one render: the document's patterns, converted on first use and
/// shared by every effect and thread of the render. Either owns its store of conversions or
/// borrows the render's.
class EffectPatterns {
public:
    EffectPatterns(std::span<const doc::Pattern> patterns, ColorMode render_mode);
    explicit EffectPatterns(const patterns::PatternConversions& store);
    EffectPatterns(const EffectPatterns&) = delete;
    EffectPatterns& operator=(const EffectPatterns&) = delete;

    /// The pattern found by id, then name; none when missing, empty or too large.
    std::shared_ptr<const ConvertedPattern> get(std::string_view id, std::string_view name) const {
        return store_->get(id, name);
    }

private:
    std::unique_ptr<const patterns::PatternConversions> owned_;
    const patterns::PatternConversions* store_;
};

// ---- Gradients -----------------------------------------------------------------------------

/// Colour stops in RGB and opacity stops of an effect gradient, in list order.
struct GradientRamp {
    std::vector<std::array<float, 4>> colors;     // position, r, g, b
    std::vector<std::array<float, 2>> opacities;  // position, opacity

    static GradientRamp from_gradient(const doc::Gradient& gradient);
    /// Colour and alpha at position t.
    Rgba eval(float t) const;
};

struct GradientGeometry {
    float angle, scale, offset_x, offset_y;
};
/// Linear and Reflected gradients get their end points moved onto pixel corners; other styles,
/// non-finite values and degenerate lines come back unchanged.
GradientGeometry snap_gradient_geometry(doc::GradientStyle style, float angle, float scale,
                                        float offset_x, float offset_y, const Rect& box);
/// Position 0..1 of a sample centre along a gradient laid over `box`.
float gradient_position(doc::GradientStyle style, float angle, float scale, bool reverse,
                        float offset_x, float offset_y, float cx, float cy, const Rect& box);

// ---- Painters ------------------------------------------------------------------------------
// The accumulator and the mask cover the same rectangle, one mask value per pixel. A sample's
// amount is mask x opacity; samples with amount 0 or less stay as they are. Dissolve paints a
// sample in Normal at full strength when its amount exceeds the pixel's dissolve threshold.

void paint_color_through_mask(RgbaImage& acc, std::span<const float> mask, const Rgb& color,
                              BlendMode mode, float opacity);
void paint_pattern_through_mask(RgbaImage& acc, std::span<const float> mask,
                                const EffectPatterns& patterns, std::string_view id,
                                std::string_view name, const PatternTransform& transform,
                                BlendMode mode, float opacity);
void paint_fx_through_mask(RgbaImage& acc, std::span<const float> mask, const doc::FxPaint& paint,
                           const Rect& gradient_box, Point reference, BlendMode mode, float opacity,
                           const EffectPatterns& patterns);
/// An outer or inner glow plane in the glow's paint, blend mode and opacity.
void paint_glow(RgbaImage& acc, std::span<const float> plane, const doc::Glow& glow,
                const Rect& gradient_box, Point reference, const EffectPatterns& patterns);

}  // namespace velmora::compose
