// Prepared vector data turned into pixels: shapes drawn into new surfaces strip by strip on the
// thread pool (only the calling thread writes the surface), and the coverage of vector masks
// with their density.
#pragma once

#include <functional>
#include <variant>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/doc/path.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/vector/flatten.hpp"
#include "velmora/vector/shape_render.hpp"

namespace velmora::doc {
struct ShapeContent;
}

namespace velmora::vector {

/// The drawing view of a shape layer's content (its path, fill, stroke, density and feather).
ShapeSource shape_source(const doc::ShapeContent& content);

/// A shared, read-only function from a strip to the blocks it draws.
using StripRenderer = std::function<std::vector<SampleBlock>(const Rect& strip)>;

/// Prepares the shape at the fill tolerance with `rect` as clip and canvas, then draws it.
raster::Surface shape_to_surface(const ShapeSource& shape, const PixelFormat& format,
                                 const Rect& rect);
raster::Surface shape_to_surface(const doc::ShapeContent& content, const PixelFormat& format,
                                 const Rect& rect);
/// A new all-zero surface with the shape drawn over the part of `rect` inside its bounds.
raster::Surface render_shape_surface(const ShapeRender& render, const PixelFormat& format,
                                     const Rect& rect);
/// Cuts `rect` into strips along 256-row tile rows, renders batches of at most twice the pool's
/// threads in parallel, and writes the blocks in strip order on the calling thread.
void render_strips(raster::Surface& surface, const Rect& rect, const StripRenderer& renderer);

/// A vector mask ready for repeated coverage queries.
struct PreparedMask {
    std::variant<float, EdgeTable> source{1.0f};
    bool apply_density = false;
    float density = 1.0f;  // each value v becomes 1 − (1 − v)·density when applied

    /// Coverage of the rectangle; large rectangles in bands on the pool.
    std::vector<float> coverage(const Rect& rect) const;
    /// The same values on the calling thread, for callers already running in parallel.
    std::vector<float> coverage_serial(const Rect& rect) const;
};

/// Disabled masks and masks without knots are constant; density applies to enabled masks
/// below 1 (negative taken as 0). The feather is not applied here.
PreparedMask prepare_vector_mask(const doc::VectorMask& mask);
std::vector<float> vector_mask_coverage(const doc::VectorMask& mask, const Rect& rect);

}  // namespace velmora::vector
