// Gradient paint evaluated per pixel: the position t of a pixel centre by style (linear, radial,
// angle, reflected, diamond), the colour ramp with midpoints, the opacity ramp, reverse and
// dither with optional quantisation; plus the geometry that turns a drag into angle, scale and
// offset and back. Plain values only, so every renderer (fill layers, CMYK fills, effects) uses
// the same evaluation; the parallel loops live with the renderers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"

namespace velmora::color {

/// Numbered as the document's gradient styles.
enum class GradientStyle : std::uint8_t {
    Linear = 0,
    Radial = 1,
    Angle = 2,
    Reflected = 3,
    Diamond = 4
};

/// Angle in degrees (counter-clockwise, y down), scale of the style's reference length, and the
/// centre's offset from the bounds' centre as fractions of the bounds' width and height.
struct GradientGeometry {
    float angle = 0.0f;
    float scale = 1.0f;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
};

/// A colour stop of the evaluation ramp: position and up to four colour channels then alpha at
/// index `channels` (the three-channel layout uses 3, the ink layout 4).
struct RampStop {
    float position = 0.0f;
    std::array<float, 5> value{};
};

/// Stops sorted by position (stable), one midpoint per segment (0.5 when missing), opacity stops
/// (position, opacity) sorted the same way.
struct GradientRamp {
    int channels = 3;
    std::vector<RampStop> stops;
    std::vector<float> midpoints;
    std::vector<std::array<float, 2>> opacity;

    /// Sorts both stop lists by position, stably, in IEEE total order.
    void sort_stops();
};

struct GradientSettings {
    GradientStyle style = GradientStyle::Linear;
    GradientGeometry geometry;  // the effective geometry
    Rect bounds;                // the reference bounds the geometry refers to
    bool reverse = false;
    bool dither = false;
    bool quantise = false;  // with dither: round colours to 1/levels
    float levels = 0.0f;    // 255 for 8-bit targets, 32768 for 16-bit ones
};

/// Per-pixel constants derived from the settings: cosine and sine of the angle, the angle in
/// radians, the gradient centre, the linear and radial lengths, and the reverse flag.
struct GradientFrame {
    float c = 1.0f, n = 0.0f, theta = 0.0f;
    float cx = 0.0f, cy = 0.0f;
    float lin = 1.0f, rad = 1.0f;
    bool reverse = false;
};

/// Everything per-pixel evaluation needs, derived once from the settings.
class GradientEvaluator {
public:
    GradientEvaluator(const GradientRamp& ramp, const GradientSettings& settings);

    int channels() const { return ramp_.channels; }
    /// The position t (clamped, reversed when asked) of pixel (x, y)'s centre.
    float position(std::int32_t x, std::int32_t y) const;
    /// Colour channels and alpha (times the opacity ramp) at t, before dither.
    void colour_at(float t, float* out) const;
    /// One row of `count` pixels starting at (x0, y): channels + 1 floats per pixel.
    void eval_row(std::int32_t x0, std::int32_t y, std::size_t count, float* out) const;

private:
    // Colour and alpha at t; `k` holds the segment found for the previous pixel.
    template <int C>
    void colour_from(float t, float* out, std::size_t& k) const;
    template <int C>
    void colour_row(const float* t, std::size_t n, float* out) const;
    float opacity_at(float t) const;

    // Segment k runs from stop k - 1 to stop k: start, length, midpoint, start value and change.
    struct Segment {
        float p0 = 0.0f, span = 0.0f, m = 0.5f;
        bool curved = false;
        std::array<float, 5> a{}, d{};
    };

    GradientRamp ramp_;
    GradientSettings settings_;
    GradientFrame frame_;
    std::vector<Segment> segments_;
    bool ordered_ = true;  // no stop position is NaN, so a segment can be reused
};

/// The dither noise of pixel (x, y): at most 0.5/255 in magnitude, a function of the absolute
/// coordinates only.
float gradient_dither_noise(std::int32_t x, std::int32_t y);

/// A drag from `start` to `end` as stored geometry; a drag shorter than 1e-4 keeps `current_angle`.
GradientGeometry gradient_geometry_from_points(GradientStyle style, Point start, Point end,
                                               const Rect& bounds, float current_angle);
/// The inverse: the drag's start and end points.
std::array<Point, 2> gradient_points_from_angle(GradientStyle style, const GradientGeometry& g,
                                                const Rect& bounds);
/// The geometry used per pixel: Linear and Reflected drags snapped to whole pixels (angle and
/// scale recomputed when the snapped drag is at least half a pixel long); others unchanged.
GradientGeometry gradient_effective_geometry(GradientStyle style, const GradientGeometry& g,
                                             const Rect& bounds);

}  // namespace velmora::color
