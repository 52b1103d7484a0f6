// A grid of bicubic Bezier patches mapping the unit parameter square onto the plane: what a
// custom warp stores and what every warp style converts to. Evaluation allocates nothing, so one
// mesh can be sampled from many threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "velmora/base/types.hpp"

namespace velmora::geom {

/// Slices along u (`us`) and v (`vs`) and the control points row by row: 3·(len(vs) − 1) + 1
/// rows of 3·(len(us) − 1) + 1 points; rows follow v and columns follow u.
struct BezierMesh {
    std::vector<double> us;
    std::vector<double> vs;
    std::vector<Point> points;

    /// Any callable from a parameter pair (u, v) to a point.
    using Mapping = std::function<Point(double u, double v)>;

    /// Each slice list has 2..65 entries, starts at exactly 0, ends at exactly 1 and strictly
    /// increases; the point count matches; every coordinate is finite.
    bool is_valid() const;
    /// The mapped point at (u, v); parameters are clamped to [0, 1] (non-finite ones become 0).
    /// (0, 0) when a slice list has fewer than two entries or the points are too few.
    Point eval(double u, double v) const;
    /// Splits the patch column holding `u` exactly (de Casteljau). Refused (false, unchanged)
    /// when the local parameter lies outside 0.01..0.99 or the mesh is malformed.
    bool split_u(double u);
    /// Removes interior slice `a`, merging its two patch columns into one cubic. The first and
    /// last slices cannot be removed.
    bool remove_u_slice(std::size_t a);
    /// Exchanges u and v.
    void transpose();
    /// The mesh with these slices whose every patch interpolates the mapping at the thirds.
    static BezierMesh fit(const Mapping& f, const std::vector<double>& us,
                          const std::vector<double>& vs);
    /// The identity mesh over the rectangle with cols × rows patches (each clamped to 1..64).
    static BezierMesh identity(Point p0, Point p1, std::uint32_t cols, std::uint32_t rows);
    /// The parameter (each in [0, 1]) whose evaluation lies nearest the target: a 49 × 49
    /// coarse search, then at most 12 Newton rounds.
    Point invert_point(Point target) const;

    std::size_t columns() const { return us.empty() ? 0 : 3 * (us.size() - 1) + 1; }
    std::size_t rows() const { return vs.empty() ? 0 : 3 * (vs.size() - 1) + 1; }

    friend bool operator==(const BezierMesh&, const BezierMesh&) = default;
};

/// Cubic Bernstein weights at t.
inline void bernstein(double t, double w[4]) {
    const double s = 1.0 - t;
    w[0] = s * s * s;
    w[1] = 3.0 * t * s * s;
    w[2] = 3.0 * t * t * s;
    w[3] = t * t * t;
}

}  // namespace velmora::geom
