#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "test_paths.hpp"
#include "velmora/vector/edit.hpp"
#include "velmora/vector/raster.hpp"
#include "velmora/vector/trace.hpp"

using namespace velmora;
using namespace velmora::vector;
using namespace velmora::vector::testing;

namespace {

double signed_area(const std::vector<Point>& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        a += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
    }
    return a / 2;
}

}  // namespace

TEST(Trace, RasterizedCircleTracesBackWithinAPixel) {
    const Rect r{0, 0, 80, 80};
    const double cx = 40.3, cy = 39.6, radius = 25;
    const auto cov = path_coverage(path_of({circle(cx, cy, radius)}), r);
    const doc::Path traced = trace_coverage_to_path(cov.data(), cov.size(), r, 0.0f, 1.0);
    ASSERT_EQ(traced.subpaths.size(), 1u);
    const doc::Subpath& s = traced.subpaths[0];
    EXPECT_TRUE(s.closed);
    EXPECT_EQ(s.op, doc::PathOp::Combine);
    EXPECT_GE(s.knots.size(), 2u);
    for (const auto& seg : s.cubic_segments()) {
        for (double t = 0; t <= 1.0; t += 0.125) {
            const Point q = cubic_point(seg[0], seg[1], seg[2], seg[3], t);
            EXPECT_NEAR(std::hypot(q.x - cx, q.y - cy), radius, 1.0);
        }
    }
    // Filling the traced path gives back nearly the same coverage.
    const auto again = path_coverage(traced, r);
    EXPECT_NEAR(sum(again), std::numbers::pi * radius * radius, 0.01 * sum(cov));
}

TEST(Trace, FullPlaneFollowsTheBorderWithCutCorners) {
    std::vector<float> plane(6 * 4, 1.0f);
    const auto contours = extract_contours(plane.data(), plane.size(), {10, 20, 16, 24}, 0.0f);
    ASSERT_EQ(contours.size(), 1u);
    // Crossings lie on the rectangle's edges; each corner is cut by one diagonal step.
    EXPECT_EQ(contours[0].size(), 2u * (6 + 4));
    for (Point p : contours[0]) {
        const bool on_edge = p.x == 10 || p.x == 16 || p.y == 20 || p.y == 24;
        EXPECT_TRUE(on_edge) << p.x << "," << p.y;
    }
    EXPECT_LT(signed_area(contours[0]), 0);  // counter-clockwise on the canvas
    EXPECT_NEAR(signed_area(contours[0]), -(24 - 4 * 0.125), 1e-12);
    // The fitted outline starts at a corner.
    const doc::Path p = trace_coverage_to_path(plane.data(), plane.size(), {10, 20, 16, 24}, 0, 2);
    ASSERT_EQ(p.subpaths.size(), 1u);
    EXPECT_FALSE(p.subpaths[0].knots[0].smooth);
}

TEST(Trace, SaddlesRingsAndHoles) {
    // Diagonal pixels: 1 and 1 against 0 and 0 average 0.5, one region; 0.6 and 0.6 average
    // 0.3, two regions.
    for (auto [v, want] : {std::pair{1.0f, 1u}, std::pair{0.6f, 2u}}) {
        const std::vector<float> plane{v, 0, 0, v};
        EXPECT_EQ(extract_contours(plane.data(), 4, {0, 0, 2, 2}, 0.0f).size(), want) << v;
    }
    std::vector<float> ring(5 * 5, 1.0f);
    ring[2 * 5 + 2] = 0.0f;
    const auto contours = extract_contours(ring.data(), ring.size(), {0, 0, 5, 5}, 0.0f);
    ASSERT_EQ(contours.size(), 2u);
    EXPECT_LT(signed_area(contours[0]), 0);  // outer first, counter-clockwise
    EXPECT_GT(signed_area(contours[1]), 0);  // the hole, clockwise
    const doc::Path p = trace_coverage_to_path(ring.data(), ring.size(), {0, 0, 5, 5}, 0, 2);
    ASSERT_EQ(p.subpaths.size(), 2u);
    EXPECT_EQ(p.subpaths[1].op, doc::PathOp::Exclude);
}

TEST(Trace, DegenerateInputs) {
    const std::vector<float> plane(16, 0.2f);
    auto count = [&](const std::vector<float>& pl, const Rect& r, float outside) {
        return trace_coverage_to_path(pl.data(), pl.size(), r, outside, 2).subpaths.size();
    };
    EXPECT_EQ(count(plane, {0, 0, 4, 4}, 0.0f), 0u);
    EXPECT_EQ(count(plane, {0, 0, 0, 4}, 0.0f), 0u);
    EXPECT_EQ(count(plane, {0, 0, 5, 4}, 0.0f), 0u);  // plane too short
    EXPECT_EQ(count(plane, {0, 0, 4, 4}, NAN), 0u);   // the outside value reads as 0
    std::vector<float> odd(16, NAN);
    odd[5] = INFINITY;
    EXPECT_EQ(count(odd, {0, 0, 4, 4}, 0.0f), 0u);
    // Everything inside with an outside value above the level: no boundary at all.
    EXPECT_EQ(count(std::vector<float>(16, 1.0f), {0, 0, 4, 4}, 1.0f), 0u);
    // A huge tolerance or NaN still gives a closed outline.
    std::vector<float> blob(8 * 8, 0.0f);
    for (int y = 2; y < 6; ++y) {
        for (int x = 2; x < 6; ++x) {
            blob[y * 8 + x] = 1.0f;
        }
    }
    for (double tol : {1e9, std::nan("")}) {
        const doc::Path p = trace_coverage_to_path(blob.data(), blob.size(), {0, 0, 8, 8}, 0, tol);
        ASSERT_EQ(p.subpaths.size(), 1u);
        EXPECT_FALSE(p.subpaths[0].knots.empty());
    }
}
