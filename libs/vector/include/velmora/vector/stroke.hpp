// Path stroking: dashes, offsets by half the width, joins and caps. The outline is a list of
// small, positively oriented polygons whose non-zero union is the painted area, so no polygon
// clipping is needed. Dash steps and round-arc points are budgeted per call.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/doc/path.hpp"
#include "velmora/vector/flatten.hpp"

namespace velmora::vector {

/// The stroker's style, in pixels.
struct StrokeStyle {
    std::vector<double> dashes;  // alternating dash and gap lengths; empty for solid
    double width = 1.0;
    double miter_limit = 4.0;  // largest ratio of miter length to half width
    double dash_offset = 0.0;
    doc::LineCap cap = doc::LineCap::Butt;
    doc::LineJoin join = doc::LineJoin::Miter;
};

using Polygon = std::vector<Point>;

inline constexpr std::size_t kDashStepBudget = 100000;
inline constexpr std::size_t kArcPointBudget = 1048576;
inline constexpr std::size_t kMaxDashEntries = 32;
inline constexpr double kMaxMiterLimit = 500.0;

/// The outline of the path's stroke as an edge table with one non-zero group. The path is
/// flattened at a tolerance derived from the width; arcs use `tolerance` itself.
EdgeTable stroke_edge_table(const doc::Path& path, const StrokeStyle& style, double tolerance);

/// Outline polygons of flattened subpaths; empty for an unusable style (width not a positive
/// finite number, miter limit below 1 or not finite). Subpaths with a non-finite point are
/// skipped.
std::vector<Polygon> stroke_outline(const std::vector<FlatSubpath>& subpaths,
                                    const StrokeStyle& style, double tolerance);

/// Appends the polygon with positive shoelace area; drops it when |area| < 1e-12.
void push_polygon(std::vector<Polygon>& outline, Polygon polygon);

/// A regular polygon with the area of the circle; at most `segment_cap` corners when given
/// (never fewer than 4).
Polygon circle_polygon(Point centre, double radius, double tolerance,
                       std::optional<std::size_t> segment_cap);

/// Appends the cap of an open end at `end`, facing the outward unit direction `dir`.
void stroke_cap(Point end, Point dir, double half_width, doc::LineCap cap, double tolerance,
                std::optional<std::size_t> segment_cap, std::vector<Polygon>& outline);

/// Angle of a chord of a circle of radius r whose sagitta is the tolerance, in [0.01, π/2].
double arc_step_angle(double radius, double tolerance);

}  // namespace velmora::vector
