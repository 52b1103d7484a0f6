#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "test_paths.hpp"
#include "velmora/vector/raster.hpp"

using namespace velmora;
using namespace velmora::vector;
using namespace velmora::vector::testing;
using doc::FillRule;
using doc::PathOp;

namespace {

float at(const std::vector<float>& cov, const Rect& r, int x, int y) {
    return cov[static_cast<std::size_t>(y - r.y0) * r.width() + static_cast<std::size_t>(x - r.x0)];
}

}  // namespace

TEST(Coverage, AxisAlignedSquares) {
    const Rect r{0, 0, 30, 30};
    const auto cov = path_coverage(path_of({square(10, 10, 10)}), r);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            const bool in = x >= 10 && x < 20 && y >= 10 && y < 20;
            ASSERT_EQ(at(cov, r, x, y), in ? 1.0f : 0.0f) << x << "," << y;
        }
    }
    const auto half = path_coverage(path_of({square(10.5, 10.5, 10)}), r);
    EXPECT_FLOAT_EQ(at(half, r, 10, 10), 0.25f);
    EXPECT_FLOAT_EQ(at(half, r, 20, 20), 0.25f);
    EXPECT_FLOAT_EQ(at(half, r, 15, 10), 0.5f);
    EXPECT_FLOAT_EQ(at(half, r, 20, 15), 0.5f);
    EXPECT_FLOAT_EQ(at(half, r, 15, 15), 1.0f);
    EXPECT_NEAR(sum(half), 100.0, 1e-4);
}

TEST(Coverage, CircleAreaIsExact) {
    const Rect r{0, 0, 128, 128};
    for (double radius : {3.3, 20.0, 47.25}) {
        const doc::Path p = path_of({circle(64.3, 63.9, radius)});
        const double area = sum(path_coverage(p, r));
        // Exact against the flattened polygon's own area...
        const auto pts = flatten_subpaths(p, kFillTolerance)[0].points;
        double shoelace = 0;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const Point a = pts[i], b = pts[(i + 1) % pts.size()];
            shoelace += a.x * b.y - b.x * a.y;
        }
        EXPECT_NEAR(area, std::abs(shoelace) / 2, 2e-5 * area) << radius;
        // ...and within 1e-3 of the circle once the radius dwarfs the flattening tolerance.
        if (radius >= 20) {
            EXPECT_NEAR(area / (std::numbers::pi * radius * radius), 1.0, 1e-3) << radius;
        }
    }
}

TEST(Coverage, EdgesOutsideTheRectangle) {
    // The square's left edge lies left of the rectangle: rows are covered from column 0.
    const Rect r{5, 0, 15, 5};
    const auto cov = path_coverage(path_of({square(0, 0, 10)}), r);
    EXPECT_EQ(at(cov, r, 5, 2), 1.0f);
    EXPECT_EQ(at(cov, r, 9, 4), 1.0f);
    EXPECT_EQ(at(cov, r, 10, 2), 0.0f);
    // Edges right of the rectangle change nothing.
    EXPECT_EQ(sum(path_coverage(path_of({square(40, 0, 10)}), r)), 0.0);
    EXPECT_TRUE(path_coverage(path_of({square(0, 0, 10)}), {3, 3, 3, 9}).empty());
}

TEST(Coverage, FillRulesAndOperations) {
    const Rect r{0, 0, 20, 20};
    struct Case {
        const char* name;
        doc::Path path;
        float overlap, only_first, only_second;
    };
    const Case cases[] = {
        {"join same direction nonzero",
         path_of({square(0, 0, 10), square(5, 5, 10, true, PathOp::Join)}), 1, 1, 1},
        {"join same direction evenodd",
         path_of({square(0, 0, 10), square(5, 5, 10, true, PathOp::Join)}, FillRule::EvenOdd), 0, 1,
         1},
        {"join opposite nonzero",
         path_of({square(0, 0, 10), square(5, 5, 10, false, PathOp::Join)}), 0, 1, 1},
        {"combine evenodd", path_of({square(0, 0, 10), square(5, 5, 10)}, FillRule::EvenOdd), 1, 1,
         1},
        {"subtract", path_of({square(0, 0, 10), square(5, 5, 10, true, PathOp::Subtract)}), 0, 1,
         0},
        {"intersect", path_of({square(0, 0, 10), square(5, 5, 10, true, PathOp::Intersect)}), 1, 0,
         0},
        {"exclude", path_of({square(0, 0, 10), square(5, 5, 10, false, PathOp::Exclude)}), 0, 1, 1},
        {"first op ignored", path_of({square(0, 0, 10, true, PathOp::Subtract), square(5, 5, 10)}),
         1, 1, 1},
    };
    for (const Case& c : cases) {
        const auto cov = path_coverage(c.path, r);
        EXPECT_EQ(at(cov, r, 7, 7), c.overlap) << c.name;
        EXPECT_EQ(at(cov, r, 2, 2), c.only_first) << c.name;
        EXPECT_EQ(at(cov, r, 12, 12), c.only_second) << c.name;
        EXPECT_EQ(at(cov, r, 17, 2), 0.0f) << c.name;
    }
}

TEST(Coverage, Inversion) {
    const Rect r{0, 0, 20, 20};
    const auto cov = path_coverage(path_of({square(5.5, 5, 10)}, FillRule::NonZero, true), r);
    EXPECT_EQ(at(cov, r, 0, 0), 1.0f);
    EXPECT_EQ(at(cov, r, 8, 8), 0.0f);
    EXPECT_FLOAT_EQ(at(cov, r, 5, 8), 0.5f);
    EXPECT_EQ(at(cov, r, 19, 19), 1.0f);  // row below every edge
    const auto all = path_coverage(path_of({}, FillRule::NonZero, true), r);
    EXPECT_EQ(sum(all), 400.0);
}

TEST(Coverage, CrossingEdgesSplitExactly) {
    // A bow tie whose edges cross inside pixel row 5.
    const Rect r{0, 0, 12, 12};
    const auto cov =
        path_coverage(path_of({polygon({{0, 0.5}, {10, 10.5}, {10, 0.5}, {0, 10.5}})}), r);
    EXPECT_NEAR(sum(cov), 50.0, 1e-4);
    for (int y = 0; y < 12; ++y) {  // mirror symmetric about x = 5
        for (int x = 0; x < 5; ++x) {
            EXPECT_NEAR(at(cov, r, x, y), at(cov, r, 9 - x, y), 1e-6);
        }
    }
}

TEST(Coverage, BandedEqualsSingleThread) {
    doc::Path p = path_of(
        {circle(150, 140, 120), circle(100, 90, 60.5), polygon({{10, 300}, {280, 5}, {290, 290}})},
        FillRule::EvenOdd);
    const Rect r{-3, -7, 297, 293};
    const EdgeTable t = flatten_path(p, 0.01);
    const auto banded = coverage_for_rect(t, r);
    std::vector<float> serial(banded.size(), -1.0f);
    scan_convert(t, r, serial.data(), serial.size());
    ASSERT_EQ(banded, serial);
    EXPECT_GT(sum(banded), 1000.0);
}

TEST(Coverage, HostileGeometryStaysBounded) {
    const Rect r{0, 0, 64, 64};
    auto check = [&](const doc::Path& p) {
        for (float v : path_coverage(p, r)) {
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
        }
    };
    check(path_of({polygon({{0, 0}, {NAN, 30}, {60, 60}, {0, 60}})}));
    check(path_of({polygon({{-1e300, 0}, {1e300, 1e-300}, {30, 1e300}, {5, 40}})}));
    check(path_of({polygon({{0, 0}, {INFINITY, 30}, {60, -INFINITY}})}));
    check(path_of({circle(30, 30, 1e300), circle(1e300, 1e300, 5)}));
    // A zigzag of 20,000 points whose edges overlap in every row: the split and crossing
    // budgets bound the work.
    doc::Subpath zig;
    zig.closed = true;
    for (int i = 0; i < 20000; ++i) {
        const double a = 2 * std::numbers::pi * i / 20000;
        const double rad = 30 + ((i & 1) ? 0.5 : 0.0);
        zig.knots.push_back(doc::Knot::corner({32 + rad * std::cos(a), 32 + rad * std::sin(a)}));
    }
    check(path_of({zig}));
    // A million-point polygon.
    doc::Subpath big;
    big.closed = true;
    constexpr int kPoints = 1000000;
    big.knots.reserve(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const double a = 2 * std::numbers::pi * i / kPoints;
        const double rad = 30;
        big.knots.push_back(doc::Knot::corner({32 + rad * std::cos(a), 32 + rad * std::sin(a)}));
    }
    const auto start = std::chrono::steady_clock::now();
    const auto cov = path_coverage(path_of({big}), r);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double total = 0;
    for (float v : cov) {
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
        total += v;
    }
    EXPECT_GT(total, 2700.0);
    EXPECT_LT(secs, 20.0);  // a guard against runaway work, not a speed target
}

TEST(Coverage, OpenSubpathsFillAsClosedAndHugeRectsRefuse) {
    const Rect r{0, 0, 16, 16};
    EXPECT_EQ(path_coverage(path_of({polygon({{1, 1}, {14, 2}, {6, 13}}, false)}), r),
              path_coverage(path_of({polygon({{1, 1}, {14, 2}, {6, 13}}, true)}), r));
    // A rectangle whose pixel count cannot be allocated is a crash-type failure, not a
    // wrapped-around small buffer.
    const Rect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    EXPECT_THROW(pixel_count(huge), std::length_error);
}

TEST(Coverage, HandBuiltTablesWithBadGroupsDoNotCrash) {
    EdgeTable t;  // no groups at all, and a group index far out of range
    t.edges = {{2, 0, 4, 0, 1, 0}, {6, 0, 4, 0, -1, 7}};
    t.bounds = std::array<double, 4>{2, 0, 6, 4};
    const auto cov = coverage_for_rect(t, {0, 0, 8, 4});
    EXPECT_EQ(cov[3], 1.0f);
    EXPECT_EQ(cov[0], 0.0f);
}
