// Shape layers prepared for drawing, and their pixels. Everything that does not depend on the
// pixel (fill coverage source with density and feather, stroke outline and alignment clip,
// paints with RGB colours and sorted stops, pixel bounds) is prepared once into a read-only
// `ShapeRender`; strips of it then become straight RGBA or samples of any pixel format.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/doc/fill.hpp"
#include "velmora/doc/path.hpp"
#include "velmora/vector/flatten.hpp"

namespace velmora::vector {

/// The parts of a shape layer's content that drawing reads.
struct ShapeSource {
    const doc::Path* path = nullptr;
    const doc::Fill* fill = nullptr;           // none: no fill
    const doc::ShapeStroke* stroke = nullptr;  // none: no stroke
    float density = 1.0f;                      // of the shape's mask
    float feather = 0.0f;                      // pixels
};

/// A rectangle that stands for every pixel: ±2^29 with exclusive upper ends.
inline constexpr Rect kEverything{-536870912, -536870912, 536870911, 536870911};

using Frame = std::array<double, 4>;  // x0, y0, x1, y1
using Rgba = std::array<float, 4>;    // straight, gamma-encoded display values

/// A fill or stroke paint ready for per-pixel evaluation.
struct PaintRender {
    struct Solid {
        std::array<float, 3> rgb{};
        float alpha = 1.0f;
    };
    struct Stop {
        float location = 0.0f;
        std::array<float, 3> rgb{};
        float alpha = 1.0f;
    };
    struct Gradient {
        std::vector<Stop> stops;                      // sorted by location
        std::vector<doc::OpacityStop> opacity_stops;  // sorted by position
        std::vector<float> midpoints;
        float angle = 0.0f;
        float scale = 1.0f;
        float offset_x = 0.0f;
        float offset_y = 0.0f;
        Frame frame{};
        bool reverse = false;
        bool dither = false;
        doc::GradientStyle style = doc::GradientStyle::Linear;
    };
    struct Pattern {};

    std::variant<Solid, Gradient, Pattern> value{Pattern{}};

    /// The paint at a pixel centre (x + 0.5, y + 0.5); a pattern is transparent black.
    Rgba color_at(double x, double y) const;
};

/// Where a fill's coverage comes from.
struct FillCoverage {
    struct Edges {
        EdgeTable table;
    };
    struct EdgesWithDensity {
        EdgeTable table;
        float density = 1.0f;  // each value v becomes 1 − (1 − v)·density
    };
    struct Feathered {
        std::shared_ptr<const float[]> values;  // row-major over `rect`
        std::size_t len = 0;
        Rect rect;
        float outside = 0.0f;  // coverage outside `rect`
    };
    std::variant<Edges, EdgesWithDensity, Feathered> value;
};

struct ShapeRender {
    struct Stroke {
        EdgeTable outline;
        PaintRender paint;
    };
    struct Fill {
        FillCoverage coverage;
        PaintRender paint;
    };
    std::optional<Stroke> stroke;
    float stroke_opacity = 0.0f;
    std::optional<EdgeTable> stroke_clip;  // the path's own table for Inside/Outside strokes
    bool clip_inside = false;
    std::optional<Fill> fill;
    std::optional<Rect> bounds;  // pixels the shape can change; kEverything for all
};

/// Prepares a shape at the flattening tolerance. `clip` limits a feathered fill's buffer;
/// `canvas` is the frame of gradients not aligned with the layer. Never fails.
ShapeRender prepare_shape_render(const ShapeSource& shape, double tolerance, const Rect& clip,
                                 const Rect& canvas);

/// Colours to RGB, stops sorted; linear and reflected gradients snapped to whole pixels.
PaintRender prepare_paint(const doc::Fill& fill, const Frame& layer_frame,
                          const Frame& canvas_frame);

/// Fill and stroke over `rect` as straight RGBA, row-major.
std::vector<Rgba> render_shape_rgba(const ShapeRender& render, const Rect& rect);

/// Samples of a rectangle in a pixel format, row-major, colour channels then alpha.
struct SampleBlock {
    Rect rect;
    std::vector<float> samples;
};

/// One strip converted to `format`, cut at 256-pixel tile columns; invisible blocks dropped.
std::vector<SampleBlock> shape_strip_blocks(const ShapeRender& render, int samples_per_pixel,
                                            const PixelFormat& format, const Rect& strip);

}  // namespace velmora::vector
