// Live shapes: the paths of rectangles with corner radii, ellipses, polygons and stars with
// rounded corners, and lines of some weight; and the limits a shape's path and stroke must keep
// before the shape commands accept them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "velmora/base/types.hpp"
#include "velmora/doc/path.hpp"

namespace velmora::vector {

/// Handle length of a quarter-circle cubic per unit radius.
inline constexpr double kKappa = 0.5522847498307935;

inline constexpr std::size_t kMaxShapeKnots = 4096;
inline constexpr double kMaxShapeCoordinate = 1000000.0;
inline constexpr std::uint64_t kMaxShapePoints = 100000;

/// The path of a live shape: one closed Combine subpath, non-zero, not inverted. Never fails;
/// negative sizes are normalised for rectangles and mirror ellipses and polygons.
doc::Path to_path(const doc::LiveShape& shape);

/// Radii: top-left, top-right, bottom-right, bottom-left; scaled down so that neighbouring
/// corners never overlap. Falls back to `rect_path` when no radius stays positive.
doc::Path rounded_rect_path(double x, double y, double w, double h,
                            const std::array<double, 4>& radii);
doc::Path rect_path(double x, double y, double w, double h);
doc::Path ellipse_path(double x, double y, double w, double h);
/// 3 to 100 sides; a star when 0 < star_ratio < 1.
doc::Path polygon_path(double x, double y, double w, double h, std::uint32_t sides,
                       double star_ratio);
/// Fillets the corners of every closed subpath of at least three knots.
doc::Path round_corners(const doc::Path& path, double radius);
doc::Path line_path(Point from, Point to, double weight);

/// None when the shape is acceptable, else the first failing message: knot and subpath
/// counts, coordinate range, flattened point count, the stroke's ranges and its dash work.
std::optional<std::string> validate_shape_geometry(const doc::Path& path,
                                                   const doc::ShapeStroke* stroke);

}  // namespace velmora::vector
