#include <gtest/gtest.h>

#include <cmath>

#include "velmora/geom/affine.hpp"

using velmora::Point;
using velmora::Rect;
using velmora::geom::Affine;
using velmora::geom::rect_union;

TEST(Affine, ThenAppliesSelfFirst) {
    const Affine t = Affine::translate(10, 0).then(Affine::scale(2, 2));
    EXPECT_EQ(t.apply({0, 0}), (Point{20, 0}));
    const Affine rot{{0, 1, -1, 0, 3, 4}};  // quarter turn plus a shift
    const Affine both = rot.then(t);
    for (Point p : {Point{1, 2}, Point{-5, 7}}) {
        const Point want = t.apply(rot.apply(p));
        EXPECT_DOUBLE_EQ(both.apply(p).x, want.x);
        EXPECT_DOUBLE_EQ(both.apply(p).y, want.y);
    }
}

TEST(Affine, InverseAndSingular) {
    const auto inv = Affine{{2, 0, 0, 4, 10, 20}}.inverse();
    ASSERT_TRUE(inv);
    EXPECT_EQ(*inv, (Affine{{0.5, -0.0, -0.0, 0.25, -5, -5}}));
    const Affine skew{{1.5, 0.25, -0.75, 2, 3, -8}};
    const Affine round = skew.then(*skew.inverse());
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(round.m[i], Affine::identity().m[i], 1e-12);
    }
    EXPECT_FALSE((Affine{{1e-7, 0, 0, 1e-7, 0, 0}}.inverse()));
    EXPECT_FALSE((Affine{{std::nan(""), 0, 0, 1, 0, 0}}.inverse()));
    EXPECT_FALSE((Affine{{1e-300, 0, 0, 1e300, 1e300, 0}}.inverse()));  // e' overflows
}

TEST(RectUnion, EmptySidesAndBoundingBox) {
    const Rect a{0, 0, 10, 10}, b{5, -5, 20, 3}, empty{3, 3, 3, 9}, empty2{1, 1, 0, 0};
    EXPECT_EQ(rect_union(a, b), (Rect{0, -5, 20, 10}));
    EXPECT_EQ(rect_union(empty, a), a);
    EXPECT_EQ(rect_union(a, empty), a);
    EXPECT_EQ(rect_union(empty, empty2), empty2);
}
