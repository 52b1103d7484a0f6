// Path flattening: cubic Bezier subpaths become polylines within a tolerance, and polylines
// become the edge table that the coverage rasterizer scans. Work is bounded by a point budget
// that coarsens curves rather than failing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/doc/path.hpp"

namespace velmora::vector {

/// Flattening tolerance of shape fills, vector masks and path fills, in pixels.
inline constexpr double kFillTolerance = 0.01;
/// Most steps one cubic is cut into, and the point budget of one path.
inline constexpr std::uint64_t kMaxCubicSteps = 65536;
inline constexpr std::uint64_t kPathPointBudget = 1u << 20;

/// One flattened subpath. `vertex_flags` is 1 at knot anchors and segment ends, 0 at the
/// intermediate points of a curve. A closed polyline does not repeat its first point.
struct FlatSubpath {
    std::vector<Point> points;
    std::vector<std::uint8_t> vertex_flags;
    bool closed = false;
};

/// One non-horizontal line segment: x at its upper end, its y range (y_top < y_bottom), its
/// slope, +1 when it runs downward in polyline order, and its winding group.
struct Edge {
    double x_top = 0.0;
    double y_top = 0.0;
    double y_bottom = 0.0;
    double dx_dy = 0.0;
    std::int32_t winding = 1;
    std::uint32_t group = 0;
};

/// One winding counter of the rasterizer: a subpath with the Join subpaths that follow it.
struct WindingGroup {
    doc::FillRule fill_rule = doc::FillRule::NonZero;
    doc::PathOp op = doc::PathOp::Combine;
};

/// A path ready for scan conversion; edges sorted by `y_top`, every coordinate finite and
/// within ±1e15, every group index valid.
struct EdgeTable {
    /// Box of every added segment end (min x, min y, max x, max y), horizontal ones included.
    std::optional<std::array<double, 4>> bounds;
    std::vector<Edge> edges;
    std::vector<WindingGroup> groups;
    bool inverted = false;
    /// True while no group after the first combines other than by union.
    bool all_combine = true;
};

/// Cubic step count for the tolerance (1..65536), as the budget and the shape limits use it.
std::uint64_t cubic_step_count(const doc::CubicSegment& c, double tolerance);
/// The straight-segment test: both handles on the chord within 1e-9.
bool is_straight_cubic(const doc::CubicSegment& c);

/// One polyline per subpath, in order; never fails.
std::vector<FlatSubpath> flatten_subpaths(const doc::Path& path, double tolerance);
/// The complete, sorted edge table of a path.
EdgeTable flatten_path(const doc::Path& path, double tolerance);
/// Appends a winding group and the edges of the polylines, each taken as closed. Does not sort.
void add_edge_group(EdgeTable& table, const std::vector<std::vector<Point>>& polylines,
                    doc::PathOp op, doc::FillRule rule);
/// Stable sort of the edges by `y_top` under the IEEE total order.
void sort_edges(EdgeTable& table);

}  // namespace velmora::vector
