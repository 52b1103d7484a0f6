// Gradient evaluation: every style's position against an independent formula, stops with
// midpoints and hard edges, the opacity ramp, reverse, dither within its noise bound and with
// quantisation, and the drag geometry in both directions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "velmora/color/gradient.hpp"

namespace velmora::color {
namespace {

// Black to white in three channels: a pixel's colour is its t.
GradientRamp grey_ramp() {
    GradientRamp r;
    r.stops = {{0.0f, {0, 0, 0, 1, 0}}, {1.0f, {1, 1, 1, 1, 0}}};
    return r;
}

GradientSettings settings(GradientStyle style, Rect bounds, float angle = 0.0f) {
    GradientSettings s;
    s.style = style;
    s.bounds = bounds;
    s.geometry.angle = angle;
    return s;
}

float t_at(const GradientEvaluator& e, int x, int y) {
    float px[4];
    e.eval_row(x, y, 1, px);
    return px[0];
}

TEST(GradientStyles, PositionOfEveryStyle) {
    const Rect b{0, 0, 200, 100};
    struct Case {
        GradientStyle style;
        float angle;
        double (*expected)(double dx, double dy);
    };
    // Centre (100, 50); angle 0 unless stated. Linear: W/|c| = 200; radial length 0.5 * 200.
    const std::vector<Case> cases{
        {GradientStyle::Linear, 0.0f, [](double dx, double) { return (dx - 0.5) / 200 + 0.5; }},
        {GradientStyle::Radial, 0.0f,
         [](double dx, double dy) { return std::hypot(dx, dy) / 100; }},
        {GradientStyle::Angle, 0.0f,
         [](double dx, double dy) {
             double t = std::fmod(-std::atan2(-dy, dx) / (2 * M_PI), 1.0);
             return t < 0 ? t + 1 : t;
         }},
        {GradientStyle::Reflected, 0.0f,
         [](double dx, double) { return std::fabs(dx - 0.5) / 100; }},
        {GradientStyle::Diamond, 0.0f,
         [](double dx, double dy) { return (std::fabs(dx) + std::fabs(dy)) / 100; }},
        {GradientStyle::Linear, 90.0f, [](double, double dy) { return (-dy + 0.5) / 100 + 0.5; }},
    };
    for (const auto& c : cases) {
        const GradientEvaluator e(grey_ramp(), settings(c.style, b, c.angle));
        for (int y : {0, 17, 49, 50, 99})
            for (int x : {-20, 0, 33, 100, 150, 199, 260}) {
                const double want = std::clamp(c.expected(x + 0.5 - 100, y + 0.5 - 50), 0.0, 1.0);
                EXPECT_NEAR(t_at(e, x, y), want, 2e-5)
                    << static_cast<int>(c.style) << " at " << x << "," << y;
            }
    }
}

TEST(GradientStyles, LinearOverSquareBoundsIsXOver100) {
    const GradientEvaluator e(grey_ramp(), settings(GradientStyle::Linear, {0, 0, 100, 100}));
    std::vector<float> row(4 * 120);
    e.eval_row(-10, 3, 120, row.data());
    for (int x = -10; x < 110; ++x)
        EXPECT_NEAR(row[4 * (x + 10)], std::clamp(x / 100.0f, 0.0f, 1.0f), 1e-6f) << x;
    EXPECT_FLOAT_EQ(row[4 * 60], 0.5f);
}

TEST(GradientRamp, MidpointsHardEdgesOpacityAndReverse) {
    GradientRamp r;
    r.stops = {{0.0f, {0, 0, 0, 1, 0}},
               {0.5f, {1, 1, 1, 1, 0}},
               {0.5f, {0, 0, 1, 1, 0}},
               {1.0f, {0, 1, 0, 0.5f, 0}}};
    r.midpoints = {0.25f, 0.5f, 0.01f};
    r.opacity = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    const GradientEvaluator e(r, settings(GradientStyle::Linear, {0, 0, 100, 100}));
    float px[4];
    e.colour_at(0.125f, px);  // f = 0.25 at midpoint 0.25: half way
    EXPECT_FLOAT_EQ(px[0], 0.5f);
    EXPECT_FLOAT_EQ(px[3], 0.875f);
    e.colour_at(0.5f, px);  // up to the edge: the first of the two stops
    EXPECT_FLOAT_EQ(px[0], 1.0f);
    e.colour_at(0.50001f, px);  // beyond it: from the second
    EXPECT_NEAR(px[2], 1.0f, 1e-3f);
    EXPECT_NEAR(px[0], 0.0f, 1e-6f);
    e.colour_at(0.525f, px);  // midpoint 0.01 acts as 0.05: f = 0.05 gives half way
    EXPECT_NEAR(px[1], 0.5f, 1e-5f);
    e.colour_at(1.0f, px);
    EXPECT_FLOAT_EQ(px[3], 0.0f);  // alpha 0.5 times opacity 0

    GradientRamp none;
    const GradientEvaluator empty(none, settings(GradientStyle::Linear, {0, 0, 10, 10}));
    empty.colour_at(0.3f, px);
    EXPECT_EQ(px[0] + px[1] + px[2] + px[3], 0.0f);

    auto s = settings(GradientStyle::Linear, {0, 0, 100, 100});
    s.reverse = true;
    const GradientEvaluator rev(grey_ramp(), s);
    EXPECT_FLOAT_EQ(t_at(rev, 0, 0), 1.0f - 0.0f);
    EXPECT_FLOAT_EQ(t_at(rev, 99, 0), 1.0f - 0.99f);
}

TEST(GradientDither, NoiseBoundQuantisationAndSeams) {
    for (const bool quantise : {false, true}) {
        auto s = settings(GradientStyle::Radial, {0, 0, 300, 200}, 30.0f);
        const GradientEvaluator plain(grey_ramp(), s);
        s.dither = true;
        s.quantise = quantise;
        s.levels = 255.0f;
        const GradientEvaluator dith(grey_ramp(), s);
        std::vector<float> a(4 * 300), b(4 * 300);
        for (int y = 0; y < 200; y += 7) {
            plain.eval_row(0, y, 300, a.data());
            dith.eval_row(0, y, 300, b.data());
            for (int x = 0; x < 300; ++x) {
                const float bound = 0.5f / 255.0f + (quantise ? 0.5f / 255.0f : 0.0f) + 1e-6f;
                EXPECT_LE(std::fabs(a[4 * x] - b[4 * x]), bound);
                EXPECT_EQ(a[4 * x + 3], b[4 * x + 3]);  // alpha untouched
                if (quantise) {
                    const float k = b[4 * x] * 255.0f;
                    EXPECT_NEAR(k, std::round(k), 1e-3f);
                }
            }
        }
        // Tiles of one region agree at their seam: noise depends on absolute coordinates only.
        std::vector<float> left(4 * 10), whole(4 * 20);
        dith.eval_row(40, 5, 10, left.data());
        dith.eval_row(30, 5, 20, whole.data());
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(left[i], whole[40 + i]);
    }
    float lo = 1, hi = -1;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            lo = std::min(lo, gradient_dither_noise(x, y));
            hi = std::max(hi, gradient_dither_noise(x, y));
        }
    EXPECT_GE(lo, -0.5f / 255.0f);
    EXPECT_LE(hi, 0.5f / 255.0f);
    EXPECT_LT(lo, -0.4f / 255.0f);  // the noise spans its range
    EXPECT_GT(hi, 0.4f / 255.0f);
}

TEST(GradientGeometry, DragsAndTheirInverse) {
    const Rect b{0, 0, 100, 100};
    auto g = gradient_geometry_from_points(GradientStyle::Linear, {0, 50}, {100, 50}, b, 33.0f);
    EXPECT_FLOAT_EQ(g.angle, 0.0f);
    EXPECT_FLOAT_EQ(g.scale, 1.0f);
    EXPECT_FLOAT_EQ(g.offset_x, 0.0f);
    EXPECT_FLOAT_EQ(g.offset_y, 0.0f);
    auto pts = gradient_points_from_angle(GradientStyle::Linear, g, b);
    EXPECT_NEAR(pts[0].x, 0.0, 1e-4);
    EXPECT_NEAR(pts[0].y, 50.0, 1e-4);
    EXPECT_NEAR(pts[1].x, 100.0, 1e-4);
    EXPECT_NEAR(pts[1].y, 50.0, 1e-4);

    g = gradient_geometry_from_points(GradientStyle::Radial, {50, 50}, {100, 50}, b, 0.0f);
    EXPECT_FLOAT_EQ(g.scale, 1.0f);
    EXPECT_FLOAT_EQ(g.offset_x, 0.0f);

    g = gradient_geometry_from_points(GradientStyle::Linear, {10, 10}, {10, 10.00001}, b, 0.0f);
    EXPECT_FLOAT_EQ(g.angle, 0.0f);
    EXPECT_FLOAT_EQ(g.scale, 0.5f / 100.0f);

    // A drag upwards is 90 degrees; empty bounds count as one pixel.
    g = gradient_geometry_from_points(GradientStyle::Reflected, {0, 0}, {0, -1}, {5, 5, 5, 5}, 0);
    EXPECT_FLOAT_EQ(g.angle, 90.0f);
    EXPECT_FLOAT_EQ(g.scale, 1.0f / 0.5f);

    for (const auto style : {GradientStyle::Radial, GradientStyle::Angle, GradientStyle::Diamond,
                             GradientStyle::Reflected}) {
        const GradientGeometry in{30.0f, 0.7f, 0.1f, -0.2f};
        const auto p = gradient_points_from_angle(style, in, {0, 0, 80, 60});
        const auto out = gradient_geometry_from_points(style, p[0], p[1], {0, 0, 80, 60}, 0.0f);
        EXPECT_NEAR(out.angle, in.angle, 1e-3f);
        EXPECT_NEAR(out.scale, in.scale, 1e-5f);
        EXPECT_NEAR(out.offset_x, in.offset_x, 1e-5f);
        EXPECT_NEAR(out.offset_y, in.offset_y, 1e-5f);
    }
}

TEST(GradientGeometry, EffectiveGeometrySnapsLinearDrags) {
    const GradientGeometry g{10.0f, 0.9f, 0.0f, 0.0f};
    const auto radial = gradient_effective_geometry(GradientStyle::Radial, g, {0, 0, 100, 100});
    EXPECT_EQ(radial.angle, g.angle);
    const auto lin = gradient_effective_geometry(GradientStyle::Linear, g, {0, 0, 100, 100});
    const auto p = gradient_points_from_angle(GradientStyle::Linear, lin, {0, 0, 100, 100});
    // The snapped geometry's drag lands on whole pixels.
    EXPECT_NEAR(p[0].x, std::round(p[0].x), 2e-3);
    EXPECT_NEAR(p[1].y, std::round(p[1].y), 2e-3);
    EXPECT_NEAR(lin.angle, g.angle, 1.0f);
    const GradientGeometry aligned{0.0f, 1.0f, 0.0f, 0.0f};
    const auto same = gradient_effective_geometry(GradientStyle::Linear, aligned, {0, 0, 100, 100});
    EXPECT_FLOAT_EQ(same.angle, 0.0f);
    EXPECT_FLOAT_EQ(same.scale, 1.0f);
}

}  // namespace
}  // namespace velmora::color
