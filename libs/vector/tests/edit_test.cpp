#include <gtest/gtest.h>

#include <cmath>

#include "test_paths.hpp"
#include "velmora/vector/edit.hpp"

using namespace velmora;
using namespace velmora::vector;
using namespace velmora::vector::testing;

namespace {

void expect_near(Point a, Point b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

doc::Path open_line() {
    return path_of({polygon({{0, 0}, {100, 0}}, false)});
}

}  // namespace

TEST(PathEdit, AddAnchor) {
    doc::Path p = open_line();
    for (double bad : {0.0, 1.0, std::nan(""), HUGE_VAL}) {
        EXPECT_EQ(add_anchor(p, {0, 0}, bad).error(), "`t` must be strictly between 0 and 1");
    }
    EXPECT_EQ(add_anchor(p, {3, 0}, 0.5).error(), "no subpath 3");
    EXPECT_EQ(add_anchor(p, {0, 1}, 0.5).error(), "no segment leaves knot 1 of subpath 0");
    EXPECT_EQ(add_anchor(p, {0, 7}, 0.5).error(), "no segment leaves knot 7 of subpath 0");
    EXPECT_EQ(p, open_line());
    ASSERT_EQ(*add_anchor(p, {0, 0}, 0.25), (KnotRef{0, 1}));
    expect_near(p.subpaths[0].knots[1].anchor, {15.625, 0});
    EXPECT_FALSE(p.subpaths[0].knots[1].smooth);
    // The closing segment of a closed subpath: the new knot becomes the last.
    doc::Path sq = path_of({square(0, 0, 10)});
    ASSERT_EQ(*add_anchor(sq, {0, 3}, 0.5), (KnotRef{0, 4}));
    expect_near(sq.subpaths[0].knots[4].anchor, {0, 5});
    // On a curve the shape stays and the new knot is smooth.
    doc::Path c = path_of({circle(0, 0, 10)});
    const doc::Path before = c;
    const auto seg = before.subpaths[0].cubic_segments()[1];
    ASSERT_TRUE(add_anchor(c, {0, 1}, 0.3));
    EXPECT_TRUE(c.subpaths[0].knots[2].smooth);
    const auto left = c.subpaths[0].cubic_segments()[1], right = c.subpaths[0].cubic_segments()[2];
    for (double t : {0.1, 0.2, 0.5, 0.9}) {
        expect_near(cubic_point(left[0], left[1], left[2], left[3], t),
                    cubic_point(seg[0], seg[1], seg[2], seg[3], 0.3 * t));
        expect_near(cubic_point(right[0], right[1], right[2], right[3], t),
                    cubic_point(seg[0], seg[1], seg[2], seg[3], 0.3 + 0.7 * t));
    }
}

TEST(PathEdit, MoveHandle) {
    doc::Path p = path_of({circle(0, 0, 10)});
    EXPECT_EQ(move_handle(p, {0, 9}, HandleSide::In, {0, 0}, false).error(),
              "no knot 9 in subpath 0");
    ASSERT_TRUE(move_handle(p, {0, 0}, HandleSide::Out, {0, -20}, false));
    const doc::Knot& k = p.subpaths[0].knots[0];
    EXPECT_EQ(k.out_ctrl, (Point{0, -20}));
    // The in-handle turns to stay collinear and keeps its length.
    expect_near(k.in_ctrl, {0, -10 + 5.522847498307935});
    ASSERT_TRUE(move_handle(p, {0, 0}, HandleSide::In, {-3, -10}, true));
    EXPECT_FALSE(p.subpaths[0].knots[0].smooth);
    EXPECT_EQ(p.subpaths[0].knots[0].out_ctrl, (Point{0, -20}));
    // A smooth knot with a retracted other handle keeps it retracted.
    doc::Path q = open_line();
    q.subpaths[0].knots[0].smooth = true;
    ASSERT_TRUE(move_handle(q, {0, 0}, HandleSide::Out, {5, 5}, false));
    EXPECT_EQ(q.subpaths[0].knots[0].in_ctrl, (Point{0, 0}));
}

TEST(PathEdit, BendSegment) {
    doc::Path p = open_line();
    ASSERT_TRUE(bend_segment(p, {0, 0}, 0.3, {0, 5}));  // straight: the anchors move
    EXPECT_EQ(p.subpaths[0].knots[0].anchor, (Point{0, 5}));
    EXPECT_EQ(p.subpaths[0].knots[1].anchor, (Point{100, 5}));
    EXPECT_EQ(bend_segment(p, {0, 1}, 0.5, {1, 1}).error(),
              "no segment leaves knot 1 of subpath 0");
    doc::Path c = path_of({circle(0, 0, 10)});
    const auto seg = c.subpaths[0].cubic_segments()[0];
    for (double t : {0.0, 0.4}) {
        doc::Path d = c;
        ASSERT_TRUE(bend_segment(d, {0, 0}, t, {2, -3}));
        const double w = std::max(t, 0.05);
        const auto s2 = d.subpaths[0].cubic_segments()[0];
        const Point was = cubic_point(seg[0], seg[1], seg[2], seg[3], w);
        expect_near(cubic_point(s2[0], s2[1], s2[2], s2[3], w), {was.x + 2, was.y - 3});
        EXPECT_EQ(s2[0], seg[0]);
    }
}

TEST(PathEdit, MoveAnchors) {
    doc::Path p = path_of({square(0, 0, 10), square(20, 0, 10)});
    const doc::Path before = p;
    EXPECT_EQ(move_anchors(p, {{0, 0}, {1, 9}, {0, 1}}, {1, 1}).error(), "no knot 9 in subpath 1");
    EXPECT_EQ(p, before);
    ASSERT_TRUE(move_anchors(p, {{1, 2}, {1, 2}, {1, 2}}, {1, 0}));
    EXPECT_EQ(p.subpaths[1].knots[2].anchor, (Point{31, 10}));
    EXPECT_TRUE(move_anchors(p, {}, {5, 5}));
}

TEST(PathEdit, CurvatureAndConversion) {
    doc::Path p = path_of({polygon({{0, 0}, {10, 10}, {20, 0}}, false)});
    for (auto& k : p.subpaths[0].knots) {
        k.smooth = true;
    }
    ASSERT_TRUE(move_anchors_curvature(p, {{0, 1}}, {0, 0}));
    const auto& ks = p.subpaths[0].knots;
    expect_near(ks[1].in_ctrl, {10 - 10 * std::sqrt(2.0) / 3, 10});
    expect_near(ks[1].out_ctrl, {10 + 10 * std::sqrt(2.0) / 3, 10});
    EXPECT_NE(ks[0].out_ctrl, ks[0].anchor);  // open ends get one handle
    EXPECT_EQ(ks[0].in_ctrl, ks[0].anchor);
    // Two knots: smooth knots get retracted handles.
    doc::Path two = path_of({polygon({{0, 0}, {10, 0}}, false)});
    two.subpaths[0].knots[0] = {{0, 0}, {-3, 0}, {3, 1}, true};
    ASSERT_TRUE(move_anchors_curvature(two, {{0, 0}}, {0, 0}));
    EXPECT_EQ(two.subpaths[0].knots[0].out_ctrl, (Point{0, 0}));
    // Toggling a corner makes it smooth with curvature handles; toggling back retracts.
    doc::Path t = path_of({polygon({{0, 0}, {10, 10}, {20, 0}}, false)});
    ASSERT_TRUE(toggle_point_curvature(t, {0, 1}));
    EXPECT_TRUE(t.subpaths[0].knots[1].smooth);
    EXPECT_NE(t.subpaths[0].knots[1].out_ctrl, t.subpaths[0].knots[1].anchor);
    ASSERT_TRUE(toggle_point_curvature(t, {0, 1}));
    EXPECT_EQ(t.subpaths[0].knots[1], doc::Knot::corner({10, 10}));
    ASSERT_TRUE(convert_point(t, {0, 1}, Point{13, 12}));
    EXPECT_EQ(t.subpaths[0].knots[1].in_ctrl, (Point{7, 8}));
    ASSERT_TRUE(convert_point(t, {0, 1}, std::nullopt));
    EXPECT_EQ(t.subpaths[0].knots[1], doc::Knot::corner({10, 10}));
    EXPECT_EQ(convert_point(t, {1, 0}, std::nullopt).error(), "no knot 0 in subpath 1");
}

TEST(PathEdit, DeleteAnchor) {
    doc::Path one = path_of({polygon({{1, 1}}, false)});
    EXPECT_EQ(delete_anchor(one, {0, 0}).error(),
              "can't delete the path's only anchor point; delete the path instead");
    doc::Path two = path_of({polygon({{1, 1}}, false), polygon({{2, 2}}, false)});
    EXPECT_EQ(*delete_anchor(two, {1, 0}), true);
    EXPECT_EQ(two.subpaths.size(), 1u);
    doc::Path sq = path_of({square(0, 0, 10)});
    EXPECT_EQ(*delete_anchor(sq, {0, 2}), false);
    EXPECT_EQ(sq.subpaths[0].knots.size(), 3u);
    EXPECT_EQ(delete_anchor(sq, {0, 3}).error(), "no knot 3 in subpath 0");
}
