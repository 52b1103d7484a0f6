#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "test_paths.hpp"
#include "velmora/vector/raster.hpp"
#include "velmora/vector/stroke.hpp"

using namespace velmora;
using namespace velmora::vector;
using namespace velmora::vector::testing;
using doc::LineCap;
using doc::LineJoin;

namespace {

FlatSubpath flat(std::vector<Point> pts, bool closed = false) {
    FlatSubpath f;
    f.vertex_flags.assign(pts.size(), 1);
    f.points = std::move(pts);
    f.closed = closed;
    return f;
}

StrokeStyle style(double width, LineCap cap = LineCap::Butt, LineJoin join = LineJoin::Miter,
                  double miter = 4.0) {
    StrokeStyle s;
    s.width = width;
    s.cap = cap;
    s.join = join;
    s.miter_limit = miter;
    return s;
}

double area(const Polygon& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        a += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
    }
    return a / 2;
}

double painted_area(const doc::Path& path, const StrokeStyle& s, const Rect& r) {
    return sum(coverage_for_rect(stroke_edge_table(path, s, 0.01), r));
}

}  // namespace

TEST(Stroke, CapsOfAnOpenSegment) {
    const std::vector<FlatSubpath> line{flat({{10, 10}, {20, 10}})};
    struct Case {
        LineCap cap;
        std::size_t polygons;
        double area;
    };
    const Case cases[] = {{LineCap::Butt, 1, 20.0},
                          {LineCap::Square, 3, 24.0},
                          {LineCap::Round, 3, 20.0 + std::numbers::pi}};
    for (const Case& c : cases) {
        const auto outline = stroke_outline(line, style(2, c.cap), 0.01);
        EXPECT_EQ(outline.size(), c.polygons);
        for (const Polygon& p : outline) {
            EXPECT_GT(area(p), 1e-12);
        }
        const doc::Path path = path_of({polygon({{10, 10}, {20, 10}}, false)});
        EXPECT_NEAR(painted_area(path, style(2, c.cap), {0, 0, 32, 32}), c.area, 1e-3);
    }
}

TEST(Stroke, Dots) {
    const std::vector<FlatSubpath> dot{flat({{5, 5}})};
    EXPECT_TRUE(stroke_outline(dot, style(4, LineCap::Butt), 0.01).empty());
    const auto round = stroke_outline(dot, style(4, LineCap::Round), 0.01);
    ASSERT_EQ(round.size(), 1u);
    EXPECT_NEAR(area(round[0]), std::numbers::pi * 4, 1e-9);  // the area of the circle
    const auto sq = stroke_outline(dot, style(4, LineCap::Square), 0.01);
    ASSERT_EQ(sq.size(), 1u);
    EXPECT_NEAR(area(sq[0]), 16.0, 1e-12);
    StrokeStyle dashed = style(4, LineCap::Round);
    dashed.dashes = {1, 1};
    EXPECT_TRUE(stroke_outline(dot, dashed, 0.01).empty());
}

TEST(Stroke, JoinsOfAClosedSquare) {
    const doc::Path sq = path_of({square(10, 10, 10)});
    const Rect r{0, 0, 32, 32};
    // Width 2: the band 9..21 minus 11..19 is 80; each of the four outer corners adds
    // 1 (miter), 0.5 (bevel) or π/4 (round).
    struct Case {
        LineJoin join;
        double miter;
        double area;
    };
    const Case cases[] = {{LineJoin::Miter, 1.5, 144 - 64},
                          {LineJoin::Miter, 1.4, 144 - 64 - 4 * 0.5},
                          {LineJoin::Bevel, 10, 144 - 64 - 4 * 0.5},
                          {LineJoin::Round, 10, 144 - 64 - 4 * (1 - std::numbers::pi / 4)},
                          {LineJoin::Miter, 900, 144 - 64}};
    for (const Case& c : cases) {
        // Round joins: the end triangles of the arc fan sit at the half width, a hair inside.
        EXPECT_NEAR(painted_area(sq, style(2, LineCap::Butt, c.join, c.miter), r), c.area, 1e-2)
            << static_cast<int>(c.join) << " " << c.miter;
    }
    const auto outline =
        stroke_outline({flat({{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true)}, style(2), 0.01);
    EXPECT_EQ(outline.size(), 8u);  // four runs and four joins
    EXPECT_TRUE(stroke_outline({flat({{0, 0}, {5, 0}})},
                               style(2, LineCap::Butt, LineJoin::Miter, 0.5), 0.01)
                    .empty());
    EXPECT_TRUE(stroke_outline({flat({{0, 0}, {5, 0}})}, style(NAN), 0.01).empty());
}

TEST(Stroke, CurvesAreOneRunAndReversals) {
    // A gentle flattened curve is offset as one run through smooth vertices.
    FlatSubpath arc = flatten_subpaths(path_of({circle(50, 50, 30)}), 0.05)[0];
    arc.closed = false;
    arc.vertex_flags.assign(arc.points.size(), 0);
    arc.vertex_flags.front() = arc.vertex_flags.back() = 1;
    EXPECT_EQ(stroke_outline({arc}, style(2), 0.01).size(), 1u);
    // A reversal: a half circle with a round join, nothing with miter or bevel.
    const FlatSubpath back = flat({{0, 0}, {10, 0}, {0, 0}});
    EXPECT_EQ(stroke_outline({back}, style(2, LineCap::Butt, LineJoin::Round), 0.01).size(), 3u);
    EXPECT_EQ(stroke_outline({back}, style(2, LineCap::Butt, LineJoin::Miter), 0.01).size(), 2u);
    // A closed piece of two distinct points is stroked as open, with caps.
    EXPECT_EQ(
        stroke_outline({flat({{0, 0}, {10, 0}}, true)}, style(2, LineCap::Square), 0.01).size(),
        3u);
}

TEST(Stroke, Dashes) {
    const std::vector<FlatSubpath> line{flat({{0, 0}, {40, 0}})};
    StrokeStyle s = style(2);
    s.dashes = {4};  // dash 4, gap 4
    EXPECT_EQ(stroke_outline(line, s, 0.01).size(), 5u);
    s.dash_offset = -2;  // as 6: starts 2 into a gap
    const auto shifted = stroke_outline(line, s, 0.01);
    ASSERT_EQ(shifted.size(), 5u);
    double min_x = 1e9;
    for (Point p : shifted[0]) {
        min_x = std::min(min_x, p.x);
    }
    EXPECT_NEAR(min_x, 2.0, 1e-12);
    // Zero-length dashes give dots with round or square caps, none with butt caps.
    s.dash_offset = 0;
    s.dashes = {0, 10};
    EXPECT_TRUE(stroke_outline(line, s, 0.01).empty());
    s.cap = LineCap::Round;
    // Dots at 0, 10, 20 and 30; the dash opening exactly at the end has one point only.
    EXPECT_EQ(stroke_outline(line, s, 0.01).size(), 4u);
    // Unusable patterns yield nothing.
    for (std::vector<double> bad : {std::vector<double>{1, -1}, std::vector<double>(33, 1.0),
                                    std::vector<double>{0, 0}, std::vector<double>{NAN}}) {
        s.dashes = bad;
        EXPECT_TRUE(stroke_outline(line, s, 0.01).empty());
    }
}

TEST(Stroke, ClosedDashesWrapAroundTheStart) {
    const FlatSubpath sq = flat({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    StrokeStyle s = style(2);
    // 40 perimeter, dash 30 gap 5 from 0, then a dash from 35 that wraps to 40 = start: the
    // wrap joins the first dash, so two dashes become one piece.
    s.dashes = {30, 5};
    const auto merged = stroke_outline({sq}, s, 0.01);
    s.dashes = {100};
    const auto whole = stroke_outline({sq}, s, 0.01);
    EXPECT_EQ(whole.size(), 8u);  // one closed piece: four runs, four joins, no caps
    // Merged: one open piece (0,5)→(0,0)→(10,0)→(10,10)→(0,10): four runs and three joins.
    // Unmerged it would be six polygons.
    EXPECT_EQ(merged.size(), 7u);
}

TEST(Stroke, BudgetsMakeResultsCoarserNeverFail) {
    // A dash pattern needing more than 100000 steps draws the rest solid.
    const doc::Path long_line = path_of({polygon({{0, 5}, {300000, 5}}, false)});
    StrokeStyle s = style(2);
    s.dashes = {1, 1};
    EXPECT_NEAR(painted_area(long_line, s, {0, 0, 200, 10}), 200.0, 1e-3);          // dashed
    EXPECT_NEAR(painted_area(long_line, s, {250000, 0, 250100, 10}), 200.0, 1e-3);  // solid
    // A NaN subpath is skipped; the others are stroked.
    const std::vector<FlatSubpath> mixed{flat({{0, 0}, {NAN, 3}}), flat({{0, 0}, {10, 0}})};
    EXPECT_EQ(stroke_outline(mixed, style(2), 0.01).size(), 1u);
    // Many round joins share the arc budget: fewer segments, still at least 4 per circle.
    FlatSubpath zig;
    for (int i = 0; i < 200000; ++i) {
        zig.points.push_back({i * 0.5, (i & 1) ? 0.0 : 3.0});
    }
    zig.vertex_flags.assign(zig.points.size(), 1);
    const auto outline = stroke_outline({zig}, style(50, LineCap::Round, LineJoin::Round), 0.01);
    std::size_t points = 0;
    for (const Polygon& p : outline) {
        points += p.size();
    }
    EXPECT_LT(points, 3000000u);
}

TEST(Stroke, HostileGeometryStaysFinite) {
    StrokeStyle s = style(3, LineCap::Round, LineJoin::Round);
    s.dashes = {2, 1};
    const doc::Path p = path_of({polygon({{0, 0}, {1e300, 5}, {-1e300, 1e300}, {10, 10}}, false),
                                 polygon({{NAN, 0}, {5, 5}}), circle(20, 20, 1e200),
                                 polygon({{1, 1}, {INFINITY, 2}, {3, 3}})});
    const EdgeTable t = stroke_edge_table(p, s, 0.01);
    for (const Edge& e : t.edges) {
        ASSERT_TRUE(std::isfinite(e.x_top) && std::isfinite(e.y_top) && std::isfinite(e.dx_dy));
    }
    // The 10^5-step dash budget turns the first segment into ~65,000 dashes along y = 0; the
    // rows they cross cost about a second each within the row budgets, so stay below them.
    for (float v : coverage_for_rect(t, {0, 2, 16, 16})) {
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
    }
}
