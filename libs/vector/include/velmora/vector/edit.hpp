// Direct editing of a path: adding an anchor on a segment, dragging a handle, bending a segment,
// moving anchors (optionally with automatic curvature handles), converting points and deleting
// anchors. Every step checks all of its references before it changes the path, so a failed
// step leaves the path exactly as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/doc/path.hpp"

namespace velmora::vector {

/// A knot by subpath index and knot index, both from 0.
struct KnotRef {
    std::size_t subpath = 0;
    std::size_t knot = 0;
    friend bool operator==(const KnotRef&, const KnotRef&) = default;
};

enum class HandleSide : std::uint8_t { In, Out };

using EditResult = tl::expected<void, std::string>;

/// Splits the segment leaving `at` at parameter t (0 < t < 1) without changing the curve's
/// shape; the new knot goes after `at` and its reference is returned.
tl::expected<KnotRef, std::string> add_anchor(doc::Path& path, KnotRef at, double t);
/// Sets one handle; the other stays collinear on a smooth knot unless `independent`, which
/// makes the knot a corner.
EditResult move_handle(doc::Path& path, KnotRef at, HandleSide side, Point target,
                       bool independent);
/// Moves the curve's point at parameter t (held to 0.05..0.95) by `move`, anchors fixed; a
/// straight segment moves with its anchors instead.
EditResult bend_segment(doc::Path& path, KnotRef at, double t, Point move);
/// Moves each listed knot once, with its handles.
EditResult move_anchors(doc::Path& path, const std::vector<KnotRef>& refs, Point move);
/// `move_anchors`, then recomputes the curvature handles of the smooth knots of every touched
/// subpath.
EditResult move_anchors_curvature(doc::Path& path, const std::vector<KnotRef>& refs, Point move);
/// With an out point: smooth, with mirrored handles; without: a corner with retracted handles.
EditResult convert_point(doc::Path& path, KnotRef at, std::optional<Point> out);
/// A smooth knot becomes a corner, a corner smooth; then curvature handles are recomputed.
EditResult toggle_point_curvature(doc::Path& path, KnotRef at);
/// Removes a knot, or its whole subpath when it is the subpath's only knot (returns true then).
tl::expected<bool, std::string> delete_anchor(doc::Path& path, KnotRef at);

struct CurvatureHandles {
    Point anchor;
    Point in_ctrl;
    Point out_ctrl;
};

/// Handles of the curvature pen for one subpath's anchors; `corner[i]` marks knots that keep
/// retracted handles.
std::vector<CurvatureHandles> curvature_handles(const std::vector<Point>& anchors,
                                                const std::vector<bool>& corner, bool closed);

/// The cubic's point at t.
Point cubic_point(Point p0, Point p1, Point p2, Point p3, double t);

}  // namespace velmora::vector
