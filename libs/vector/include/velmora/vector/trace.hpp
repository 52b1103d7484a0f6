// Tracing of coverage planes into vector paths: marching squares at the level 0.5 give the
// boundary as polygons through interpolated edge crossings; sharp turns become corners and the
// stretches between them are fitted with cubic Bezier curves by least squares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/doc/path.hpp"

namespace velmora::vector {

/// Closed outlines of the samples ≥ 0.5 of a plane over the rectangle (x0, y0)–(x1, y1), in
/// canvas coordinates. The first subpath combines, every later one excludes. Never fails: an
/// empty rectangle or a plane shorter than width × height gives a path without subpaths.
doc::Path trace_coverage_to_path(const float* plane, std::size_t len, const Rect& rect,
                                 float outside, double tolerance);

/// Boundary polygons at the level 0.5: outer ones counter-clockwise on the canvas, holes
/// clockwise, ordered by their smallest edge.
std::vector<std::vector<Point>> extract_contours(const float* plane, std::size_t len,
                                                 const Rect& rect, float outside);

/// One closed subpath fitted to a contour within the error E; corners are the sharpest turns
/// within `corner_reach` along the contour.
doc::Subpath fit_closed_contour(const std::vector<Point>& contour, double error,
                                double corner_reach);

/// The point at distance D from point i along the contour, walking at most 256 edges.
Point point_at_arc_length(const std::vector<Point>& contour, std::size_t i, double distance,
                          bool forward);

}  // namespace velmora::vector
