#include "velmora/doc/fill.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using namespace velmora::doc;

TEST(Gradient, DefaultValues) {
    Gradient g;
    ASSERT_EQ(g.stops.size(), 2u);
    EXPECT_EQ(g.stops[0], (ColorStop{0.0f, Color{ColorMode::Rgb, {0, 0, 0, 0}, 1.0f}}));
    EXPECT_EQ(g.stops[1], (ColorStop{1.0f, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1.0f}}));
    EXPECT_TRUE(g.opacity_stops.empty());
    EXPECT_EQ(g.style, GradientStyle::Linear);
    EXPECT_EQ(g.angle, 90.0f);
    EXPECT_EQ(g.scale, 1.0f);
    EXPECT_FALSE(g.reverse);
    EXPECT_TRUE(g.align);
    EXPECT_EQ(g.offset, (std::array<float, 2>{0, 0}));
}

TEST(FillEq, ExactFieldByFieldComparison) {
    GradientFill g;
    g.angle = NAN;
    Fill nan_fill{g};
    EXPECT_FALSE(nan_fill == nan_fill);

    Fill gray{Color{ColorMode::Grayscale, {0.5f, 0, 0, 0}, 1}};
    Fill dtone{Color{ColorMode::Duotone, {0.5f, 0, 0, 0}, 1}};
    EXPECT_NE(gray, dtone);

    GradientFill a;
    GradientFill b;
    b.midpoints = {0.5f};  // explicit centred midpoints differ from none
    EXPECT_NE(Fill{a}, Fill{b});
    GradientFill c;
    std::swap(c.stops[0], c.stops[1]);  // order matters
    EXPECT_NE(Fill{a}, Fill{c});
    GradientFill z;
    z.offset = {-0.0f, 0.0f};  // -0.0 equals 0.0
    EXPECT_EQ(Fill{a}, Fill{z});

    EXPECT_NE(Fill{PatternFill{}}, Fill{Color{}});
    PatternFill p;
    p.id = "a";
    PatternFill q = p;
    q.id = "A";
    EXPECT_NE(Fill{p}, Fill{q});
}

TEST(Fill, KindsAndDebugForm) {
    EXPECT_EQ(Fill{}.kind(), FillKind::Solid);
    EXPECT_EQ(Fill{GradientFill{}}.kind(), FillKind::Gradient);
    EXPECT_EQ(Fill{PatternFill{}}.kind(), FillKind::Pattern);
    EXPECT_EQ(to_debug_string(Fill{}),
              "Solid(Color { mode: Rgb, c: [0.0, 0.0, 0.0, 0.0], alpha: 1.0 })");
    PatternFill p;
    p.name = "Bubbles";
    EXPECT_EQ(to_debug_string(Fill{p}),
              "Pattern { name: \"Bubbles\", scale: 1.0, id: \"\", angle: 0.0, link: true, "
              "phase: (0.0, 0.0) }");
    EXPECT_EQ(parse_gradient_style("Diamond"), GradientStyle::Diamond);
    EXPECT_FALSE(parse_gradient_style("diamond").has_value());
}

TEST(Fill, MidpointRemap) {
    EXPECT_FLOAT_EQ(apply_midpoint(0.25f, 0.25f), 0.5f);  // half-and-half a quarter along
    EXPECT_FLOAT_EQ(apply_midpoint(0.05f, 0.01f), 0.5f);  // 0.01 is used as 0.05
    EXPECT_FLOAT_EQ(apply_midpoint(0.3f, 0.5000005f), 0.3f);
    EXPECT_FLOAT_EQ(apply_midpoint(1.0f, 0.25f), 1.0f);
    EXPECT_FLOAT_EQ(apply_midpoint(0.0f, 0.8f), 0.0f);
}

TEST(Fill, ConvertToChangesOnlyColours) {
    GradientFill g;
    g.stops = {{0.2f, Color{ColorMode::Rgb, {1, 0, 0, 0}, 0.5f}}, {0.9f, kRgbWhite}};
    g.opacity_stops = {{0.0f, 0.3f}};
    g.midpoints = {0.4f};
    Fill gray = Fill{g}.convert_to(ColorMode::Grayscale);
    const GradientFill* out = gray.gradient();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->stops[0].color.mode, ColorMode::Grayscale);
    EXPECT_NEAR(out->stops[0].color.c[0], 0.299f, 1e-5);
    EXPECT_EQ(out->stops[0].color.alpha, 0.5f);
    EXPECT_EQ(out->stops[0].position, 0.2f);
    EXPECT_EQ(out->opacity_stops, g.opacity_stops);
    EXPECT_EQ(out->midpoints, g.midpoints);
    PatternFill p;
    p.name = "Bubbles";
    EXPECT_EQ(Fill{p}.convert_to(ColorMode::Cmyk), Fill{p});
    Fill solid{Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 1}};
    EXPECT_EQ(solid.convert_to(ColorMode::Indexed), solid);  // RGB-like modes stay as they are
    EXPECT_EQ(solid.convert_to(ColorMode::Cmyk).solid()->mode, ColorMode::Cmyk);
}

TEST(Fill, CentredMidpointsNormaliseToNone) {
    GradientFill g;
    g.midpoints = {0.5f, 0.5000005f};
    g.normalize_midpoints();
    EXPECT_TRUE(g.midpoints.empty());
    EXPECT_EQ(Fill{g}, Fill{GradientFill{}});
    g.midpoints = {0.5f, 0.4f};
    g.normalize_midpoints();
    EXPECT_EQ(g.midpoints.size(), 2u);
}
