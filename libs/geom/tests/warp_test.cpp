#include <gtest/gtest.h>

#include <cmath>

#include "velmora/geom/warp.hpp"

using velmora::Point;
using namespace velmora::geom;

namespace {

void expect_near(Point a, Point b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

Warp parametric(WarpStyle s, double bend, const WarpBounds& b, double h = 0, double v = 0) {
    Warp w;
    w.style = s;
    w.bend = bend;
    w.h_distort = h;
    w.v_distort = v;
    w.bounds = b;
    return w;
}

}  // namespace

TEST(WarpStyle, NamesAndParsing) {
    for (std::size_t i = 0; i < kWarpStyleCount; ++i) {
        const auto s = static_cast<WarpStyle>(i);
        EXPECT_EQ(parse_warp_style(name(s)), s);
        EXPECT_EQ(parse_warp_style(psd_name(s)), s);
    }
    EXPECT_EQ(parse_warp_style("Arc Lower"), WarpStyle::ArcLower);
    EXPECT_EQ(parse_warp_style("ARCLOWER"), WarpStyle::ArcLower);
    EXPECT_EQ(parse_warp_style("warp arc lower"), WarpStyle::ArcLower);
    EXPECT_EQ(parse_warp_style("  warp Twist\t"), WarpStyle::Twist);
    EXPECT_EQ(parse_warp_style("TWIST\xc2\xa0"), WarpStyle::Twist);
    EXPECT_EQ(parse_warp_style(""), std::nullopt);
    EXPECT_EQ(parse_warp_style("swirl"), std::nullopt);
}

// Where each style sends the four corners of a 100 × 100 box at bend 100 (unit coordinates
// times 100): TL, TR, BL, BR.
TEST(Warp, EveryStyleMapsTheBoxCorners) {
    const WarpBounds box{0, 0, 100, 100};
    BezierMesh custom_mesh = BezierMesh::identity({0, 0}, {100, 100}, 1, 1);
    custom_mesh.points.back() = {130, 90};
    struct Case {
        WarpStyle style;
        Point tl, tr, bl, br;
    };
    const Point TL{0, 0}, TR{100, 0}, BL{0, 100}, BR{100, 100};
    const Case cases[] = {
        {WarpStyle::None, TL, TR, BL, BR},
        {WarpStyle::Custom, TL, TR, BL, {130, 90}},
        {WarpStyle::Arc, {-100, 100}, {200, 100}, BL, BR},
        {WarpStyle::ArcLower, TL, TR, BL, BR},
        {WarpStyle::ArcUpper, TL, TR, BL, BR},
        {WarpStyle::Arch, TL, TR, BL, BR},
        {WarpStyle::Bulge, TL, TR, BL, BR},
        {WarpStyle::ShellLower, TL, TR, {-100, 0}, {200, 0}},
        {WarpStyle::ShellUpper, {-100, 100}, {200, 100}, BL, BR},
        {WarpStyle::Flag, TL, TR, BL, BR},
        {WarpStyle::Wave, TL, TR, BL, BR},
        {WarpStyle::Fish, TL, TR, BL, BR},
        {WarpStyle::Rise, {0, 200}, TR, {0, 300}, BR},
        {WarpStyle::Fisheye, TL, TR, BL, BR},
        {WarpStyle::Inflate, TL, TR, BL, BR},
        {WarpStyle::Squeeze, TL, TR, BL, BR},
        {WarpStyle::Twist, TL, TR, BL, BR},
        {WarpStyle::Cylinder, TL, TR, BL, BR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.style)));
        Warp w = parametric(c.style, 100, box);
        if (c.style == WarpStyle::Custom) {
            w.mesh = custom_mesh;
        } else if (c.style == WarpStyle::Cylinder) {
            w = *Warp::cylinder({0, 100, 100, 0, 0.2, 0.2, 0.5}, box);
        }
        expect_near(w.map_point({0, 0}), c.tl);
        expect_near(w.map_point({100, 0}), c.tr);
        expect_near(w.map_point({0, 100}), c.bl);
        expect_near(w.map_point({100, 100}), c.br);
    }
}

TEST(Warp, ArcGridAndWaveGrid) {
    const auto arc = warp_envelope(WarpStyle::Arc, 100, 0, 0, false, {0, 0, 10, 10});
    ASSERT_TRUE(arc);
    const Point bottom[4] = {{0, 1}, {0, 1.0 / 3}, {1, 1.0 / 3}, {1, 1}};
    const Point top[4] = {{-1, 1}, {-1, -1}, {2, -1}, {2, 1}};
    for (int i = 0; i < 4; ++i) {
        expect_near(arc->grid[3][i], bottom[i], 1e-12);
        expect_near(arc->grid[0][i], top[i], 1e-12);
    }
    const auto wave = warp_envelope(WarpStyle::Wave, 50, 0, 0, false, {0, 0, 30, 10});
    expect_near(wave->grid[1][1], {1.0 / 3, 1});
    expect_near(wave->grid[1][2], {2.0 / 3, -1.0 / 3});
    expect_near(wave->grid[2][1], {1.0 / 3, 4.0 / 3});
    expect_near(wave->grid[2][2], {2.0 / 3, 0});
    const auto vwave = warp_envelope(WarpStyle::Wave, 50, 0, 0, true, {0, 0, 30, 10});
    expect_near(vwave->grid[1][1], {1, 1.0 / 3});
    expect_near(vwave->grid[1][2], {4.0 / 3, 1.0 / 3});
    expect_near(vwave->grid[2][1], {-1.0 / 3, 2.0 / 3});
    expect_near(vwave->grid[2][2], {0, 2.0 / 3});
}

TEST(Warp, DistortionsActOnEveryParametricStyle) {
    for (int s = 2; s <= 16; ++s) {
        const auto style = static_cast<WarpStyle>(s);
        SCOPED_TRACE(std::string(name(style)));
        const auto h = warp_envelope(style, 0, 50, 0, false, {0, 0, 40, 20});
        ASSERT_TRUE(h);
        expect_near(h->grid[0][0], {0, 0.25});
        expect_near(h->grid[3][0], {0, 0.75});
        expect_near(h->grid[0][3], {1, -0.25});
        expect_near(h->grid[3][3], {1, 1.25});
        const auto v = warp_envelope(style, 0, 0, 50, false, {0, 0, 40, 20});
        expect_near(v->grid[0][0], {0.25, 0});
        expect_near(v->grid[0][3], {0.75, 0});
        expect_near(v->grid[3][0], {-0.25, 1});
        expect_near(v->grid[3][3], {1.25, 1});
    }
}

TEST(Warp, NoEffectCases) {
    const WarpBounds box{0, 0, 40, 20};
    EXPECT_FALSE(warp_envelope(WarpStyle::Arc, 0, 0, 0, false, box));
    EXPECT_FALSE(warp_envelope(WarpStyle::Arc, NAN, NAN, NAN, false, box));
    EXPECT_FALSE(warp_envelope(WarpStyle::Arc, 50, 0, 0, false, {0, 0, 0, 20}));
    EXPECT_FALSE(warp_envelope(WarpStyle::Arc, 50, 0, 0, false, {0, 0, 40, NAN}));
    EXPECT_FALSE(warp_envelope(WarpStyle::Custom, 50, 0, 0, false, box));
    // Bend beyond 100 acts as 100; tiny bends use straight arcs without dividing by zero.
    EXPECT_EQ(warp_envelope(WarpStyle::Arc, 150, 0, 0, false, box)->grid,
              warp_envelope(WarpStyle::Arc, 100, 0, 0, false, box)->grid);
    for (auto s : {WarpStyle::ArcLower, WarpStyle::ArcUpper, WarpStyle::Arch, WarpStyle::Bulge}) {
        const auto e = warp_envelope(s, 1e-8, 30, 0, false, box);
        ASSERT_TRUE(e);
        for (const auto& row : e->grid) {
            for (Point p : row) {
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            }
        }
    }
    EXPECT_TRUE(parametric(WarpStyle::Flag, 0, box).is_identity());
    EXPECT_FALSE(parametric(WarpStyle::Flag, 10, box).is_identity());
    expect_near(parametric(WarpStyle::Flag, NAN, box).map_point({3, 4}), {3, 4}, 0);
}

TEST(Warp, CylinderMesh) {
    const auto m0 = cylinder_mesh({0, 10, 20, 0, 0.1, 0.1, 0});
    ASSERT_TRUE(m0);
    EXPECT_DOUBLE_EQ(m0->us[1], 0.166169);
    EXPECT_EQ(m0->points.size(), 52u);
    EXPECT_TRUE(m0->is_valid());
    EXPECT_DOUBLE_EQ(cylinder_mesh({0, 10, 20, 0, 0.1, 0.1, 1})->us[1], 0.005686);
    EXPECT_EQ(cylinder_mesh({0, 10, 20, 0, 0.1, 0.1, -3})->us, m0->us);
    EXPECT_DOUBLE_EQ(cylinder_mesh({0, 10, 20, 0, 0.1, 0.1, 7})->us[1], 0.005686);
    EXPECT_FALSE(cylinder_mesh({0, 10, 20, 0, 0.1, 0.1}));
    EXPECT_FALSE(cylinder_mesh({0, 10, 20, 0, 0.1, 0.1, 0, 0}));
    EXPECT_FALSE(cylinder_mesh({0, 10, 20, NAN, 0.1, 0.1, 0}));
    EXPECT_FALSE(cylinder_mesh({5, 10, 5, 0, 0.1, 0.1, 0}));
    EXPECT_FALSE(Warp::cylinder({5, 10, 5, 0, 0.1, 0.1, 0}, {0, 0, 1, 1}));
}

TEST(Warp, CustomMappingAndIdentity) {
    Warp w;
    w.style = WarpStyle::Custom;
    w.bounds = {0, 0, 100, 50};
    EXPECT_TRUE(w.is_identity());  // no mesh
    w.mesh = BezierMesh::identity({0, 0}, {100, 50}, 2, 3);
    EXPECT_TRUE(w.is_identity());
    w.mesh->points[5].x += 1e-10;
    EXPECT_TRUE(w.is_identity());
    w.mesh->points[5].x += 2e-6;
    EXPECT_FALSE(w.is_identity());
    expect_near(w.map_point({-500, 25}), w.mesh->eval(0, 0.5), 0);  // clamped onto the border
    w.bounds = {0, 0, 0, 50};
    expect_near(w.map_point({7, 8}), {7, 8}, 0);
}

TEST(Warp, ToMeshReproducesTheEnvelope) {
    const Warp w = parametric(WarpStyle::Arc, 50, {10, 20, 110, 70});
    const BezierMesh m = w.to_mesh(4, 2);
    EXPECT_EQ(m.us, (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(m.vs, (std::vector<double>{0, 0.5, 1}));
    for (double u = 0; u <= 1.0; u += 0.125) {
        for (double v = 0; v <= 1.0; v += 0.25) {
            expect_near(m.eval(u, v), w.map_point({10 + 100 * u, 20 + 50 * v}), 1e-9);
        }
    }
    const BezierMesh id = parametric(WarpStyle::None, 0, {0, 0, 30, 10}).to_mesh(0, 3);
    EXPECT_EQ(id.us.size(), 2u);
    EXPECT_EQ(id.vs.size(), 4u);
    expect_near(id.eval(0.3, 0.6), {9, 6});
}
