#include <gtest/gtest.h>

#include <cmath>

#include "test_paths.hpp"
#include "velmora/vector/flatten.hpp"

using namespace velmora;
using namespace velmora::vector;
using namespace velmora::vector::testing;

TEST(Flatten, StraightSubpaths) {
    const auto flat = flatten_subpaths(
        path_of({square(0, 0, 10), polygon({}), polygon({{3, 4}}),
                 polygon({{0, 0}, {5, 0}, {5, 0}, {0, 0}}, false), polygon({{1, 1}, {4, 1}})}),
        0.01);
    ASSERT_EQ(flat.size(), 5u);
    EXPECT_EQ(flat[0].points.size(), 4u);  // the closing duplicate is not kept
    EXPECT_EQ(flat[0].vertex_flags, (std::vector<std::uint8_t>{1, 1, 1, 1}));
    EXPECT_TRUE(flat[1].points.empty());
    EXPECT_EQ(flat[2].points, (std::vector<Point>{{3, 4}}));
    // A zero-length segment adds no point; an open subpath keeps its returning point.
    EXPECT_EQ(flat[3].points, (std::vector<Point>{{0, 0}, {5, 0}, {0, 0}}));
    EXPECT_EQ(flat[4].points.size(), 2u);
}

TEST(Flatten, StraightTestAndCurves) {
    using C = doc::CubicSegment;
    EXPECT_TRUE(is_straight_cubic(C{{{0, 0}, {3, 0}, {7, 0}, {100, 0}}}));
    EXPECT_FALSE(is_straight_cubic(C{{{0, 0}, {-1, 0}, {7, 0}, {100, 0}}}));  // beyond the start
    EXPECT_FALSE(is_straight_cubic(C{{{0, 0}, {3, 0}, {7, 0}, {NAN, 0}}}));
    EXPECT_TRUE(is_straight_cubic(C{{{1, 1}, {1, 1}, {1, 1 + 1e-10}, {1, 1}}}));
    // Curves: intermediate points flagged 0, the end flagged 1.
    const auto flat = flatten_subpaths(path_of({circle(0, 0, 10)}), 0.01);
    const auto& f = flat[0];
    ASSERT_GT(f.points.size(), 40u);
    int vertices = 0;
    for (auto v : f.vertex_flags) {
        vertices += v;
    }
    EXPECT_EQ(vertices, 4);
    for (Point p : f.points) {
        EXPECT_NEAR(std::hypot(p.x, p.y), 10.0, 0.01);
    }
    // A tiny circle flattens against a thousandth of its control polygon, not 0.01.
    const auto tiny = flatten_subpaths(path_of({circle(0, 0, 0.5)}), 0.01);
    EXPECT_GT(tiny[0].points.size(), 8u * 4u);
    // A non-finite knot gives a one-step curve.
    const auto bad = flatten_subpaths(path_of({circle(0, 0, NAN)}), 0.01);
    EXPECT_LE(bad[0].points.size(), 5u);
}

TEST(Flatten, BudgetScalesCurves) {
    doc::Subpath s;
    for (int i = 0; i < 100; ++i) {  // each curve wants 65536 steps
        s.knots.push_back({{i * 1e6, 0}, {i * 1e6, -1e9}, {i * 1e6, 1e9}, false});
    }
    const auto flat = flatten_subpaths(path_of({s}), 0.01);
    EXPECT_LE(flat[0].points.size(), (1u << 20) + 101);
    EXPECT_GT(flat[0].points.size(), 1000000u);
}

TEST(EdgeTable, GroupsAndFlags) {
    const auto t1 =
        flatten_path(path_of({square(0, 0, 10, true, doc::PathOp::Subtract),
                              square(5, 5, 10, true, doc::PathOp::Join), square(20, 0, 5)}),
                     0.01);
    ASSERT_EQ(t1.groups.size(), 2u);
    EXPECT_EQ(t1.groups[0].op, doc::PathOp::Combine);
    EXPECT_TRUE(t1.all_combine);
    EXPECT_EQ(t1.edges.size(), 6u);  // horizontal sides add none
    for (std::size_t i = 1; i < t1.edges.size(); ++i) {
        EXPECT_LE(t1.edges[i - 1].y_top, t1.edges[i].y_top);
    }
    EXPECT_EQ(*t1.bounds, (std::array<double, 4>{0, 0, 25, 15}));
    const auto t2 = flatten_path(
        path_of({square(0, 0, 10), square(5, 5, 10, true, doc::PathOp::Subtract)}), 0.01);
    EXPECT_FALSE(t2.all_combine);
    EXPECT_EQ(t2.groups[1].op, doc::PathOp::Subtract);
    const auto empty = flatten_path(path_of({}, doc::FillRule::NonZero, true), 0.01);
    EXPECT_TRUE(empty.inverted);
    EXPECT_FALSE(empty.bounds);
    EXPECT_TRUE(empty.edges.empty() && empty.groups.empty());
    // A closed two-point subpath: two edges of opposite winding.
    const auto two = flatten_path(path_of({polygon({{0, 0}, {3, 7}})}), 0.01);
    ASSERT_EQ(two.edges.size(), 2u);
    EXPECT_EQ(two.edges[0].winding + two.edges[1].winding, 0);
    // Segments touching non-finite points add neither edges nor bounds; huge ones are clamped.
    const auto hostile =
        flatten_path(path_of({polygon({{0, 0}, {NAN, 5}, {1e300, 1e300}, {0, 10}})}), 0.01);
    ASSERT_TRUE(hostile.bounds);
    EXPECT_EQ((*hostile.bounds)[2], 1e15);
    for (const Edge& e : hostile.edges) {
        EXPECT_TRUE(std::isfinite(e.x_top) && std::isfinite(e.dx_dy));
    }
}
