#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velmora/geom/bezier_mesh.hpp"

using velmora::Point;
using velmora::geom::BezierMesh;

namespace {

void expect_near(Point a, Point b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

// A curved mesh: the identity over 30 × 10 with two patch columns at 0.4, bent by a mapping.
BezierMesh curved() {
    const BezierMesh::Mapping f = [](double u, double v) {
        return Point{30 * u + 3 * v * v, 10 * v + 2 * std::sin(3 * u)};
    };
    return BezierMesh::fit(f, {0.0, 0.4, 1.0}, {0.0, 1.0});
}

}  // namespace

TEST(BezierMesh, IdentityMapsTheRectangle) {
    const BezierMesh m = BezierMesh::identity({0, 0}, {30, 10}, 2, 1);
    ASSERT_TRUE(m.is_valid());
    EXPECT_EQ(m.us, (std::vector<double>{0, 0.5, 1}));
    for (double u : {0.0, 0.13, 0.5, 0.77, 1.0}) {
        for (double v : {0.0, 0.31, 1.0}) {
            expect_near(m.eval(u, v), {30 * u, 10 * v});
        }
    }
}

TEST(BezierMesh, EvalClampsParameters) {
    const BezierMesh m = curved();
    const double inf = std::numeric_limits<double>::infinity();
    expect_near(m.eval(-3, 0.5), m.eval(0, 0.5), 0);
    expect_near(m.eval(7, 0.5), m.eval(1, 0.5), 0);
    expect_near(m.eval(std::nan(""), 0.5), m.eval(0, 0.5), 0);
    expect_near(m.eval(inf, -inf), m.eval(0, 0), 0);
    // u = 0.4 lies at the end of the first patch column: the shared boundary point.
    expect_near(m.eval(0.4, 0), m.points[3], 1e-12);
    BezierMesh one_slice = m;
    one_slice.vs = {0.0};
    EXPECT_EQ(one_slice.eval(0.5, 0.5), (Point{0, 0}));
    BezierMesh short_points = m;
    short_points.points.resize(10);
    EXPECT_EQ(short_points.eval(0.9, 0.9), (Point{0, 0}));
}

TEST(BezierMesh, SplitAndRemoveKeepTheSurface) {
    BezierMesh m = curved();
    const BezierMesh before = m;
    EXPECT_FALSE(m.split_u(0.405));  // 1% of the patch from the slice at 0.4
    EXPECT_FALSE(m.split_u(std::nan("")));
    ASSERT_TRUE(m.split_u(0.7));
    EXPECT_EQ(m.us, (std::vector<double>{0, 0.4, 0.7, 1}));
    EXPECT_TRUE(m.is_valid());
    for (double u = 0; u <= 1.0; u += 0.05) {
        for (double v : {0.0, 0.4, 1.0}) {
            expect_near(m.eval(u, v), before.eval(u, v));
        }
    }
    EXPECT_FALSE(m.remove_u_slice(0));
    EXPECT_FALSE(m.remove_u_slice(3));
    ASSERT_TRUE(m.remove_u_slice(2));
    ASSERT_EQ(m.points.size(), before.points.size());
    for (std::size_t i = 0; i < m.points.size(); ++i) {
        expect_near(m.points[i], before.points[i]);
    }
}

TEST(BezierMesh, UniformSplitsAlwaysSucceed) {
    BezierMesh m = BezierMesh::identity({0, 0}, {1, 1}, 1, 1);
    for (int i = 1; i < 64; ++i) {
        ASSERT_TRUE(m.split_u(i / 64.0)) << i;
    }
    EXPECT_EQ(m.us.size(), 65u);
    EXPECT_TRUE(m.is_valid());
}

TEST(BezierMesh, TransposeTwiceRestores) {
    BezierMesh m = curved();
    const BezierMesh before = m;
    m.transpose();
    expect_near(m.eval(0.3, 0.8), before.eval(0.8, 0.3), 1e-12);
    m.transpose();
    EXPECT_EQ(m, before);
}

TEST(BezierMesh, ValidityRejections) {
    const BezierMesh good = BezierMesh::identity({0, 0}, {1, 1}, 1, 1);
    ASSERT_TRUE(good.is_valid());
    auto with = [&](auto change) {
        BezierMesh m = good;
        change(m);
        return m.is_valid();
    };
    EXPECT_FALSE(with([](BezierMesh& m) {  // 65 patch columns
        std::vector<double> s;
        for (int i = 0; i < 65; ++i) {
            s.push_back(i / 65.0);
        }
        s.push_back(1.0);
        m = BezierMesh::fit([](double u, double v) { return Point{u, v}; }, s, {0.0, 1.0});
    }));
    EXPECT_FALSE(with([](BezierMesh& m) { m.us.front() = 1e-300; }));
    EXPECT_FALSE(with([](BezierMesh& m) { m.us.back() = 0.9999999999999999; }));
    EXPECT_FALSE(with([](BezierMesh& m) { m.us = {0.0, 0.0, 1.0}; }));
    EXPECT_FALSE(with([](BezierMesh& m) { m.points.push_back({}); }));
    EXPECT_FALSE(with([](BezierMesh& m) { m.points[5].y = std::nan(""); }));
    EXPECT_FALSE(with([](BezierMesh& m) { m.points[5].x = INFINITY; }));
}

TEST(BezierMesh, InvertPoint) {
    const BezierMesh m = curved();
    for (Point uv : {Point{0.2, 0.3}, Point{0.65, 0.9}}) {
        const Point target = m.eval(uv.x, uv.y);
        const Point got = m.invert_point(target);
        expect_near(m.eval(got.x, got.y), target, 1e-6);
    }
    const Point far = m.invert_point({1e6, -1e6});
    EXPECT_TRUE(far.x == 0 || far.x == 1 || far.y == 0 || far.y == 1);
}
