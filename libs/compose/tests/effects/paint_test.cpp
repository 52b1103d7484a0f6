// Contour tables, gradient geometry, patterns and the painters of layer effects.
#include <cmath>

#include <gtest/gtest.h>

#include "velmora/compose/effects_paint.hpp"
#include "velmora/doc/effects.hpp"
#include "velmora/doc/pattern.hpp"

namespace velmora::compose {
namespace {

using doc::GradientStyle;

doc::Contour custom(std::vector<doc::CurvePoint> pts, std::vector<bool> corners = {}) {
    return doc::Contour{doc::Contour::Custom{"c", std::move(pts), std::move(corners)}};
}

float at(const Lut& t, float x) {
    return lut_eval_clamped(t, x);
}

TEST(ContourLut, SplinesAndCorners) {
    EXPECT_FALSE(contour_lut(doc::Contour{}).has_value());
    const Lut id = *contour_lut(custom({{0, 0}, {1, 1}}));
    EXPECT_FLOAT_EQ(at(id, 0.3f), 0.3f);
    const Lut line = *contour_lut(custom({{0, 0.2f}, {0.5f, 0.5f}, {1, 0.8f}}));
    EXPECT_NEAR(at(line, 0.25f), 0.35f, 1e-5);
    const Lut arch = *contour_lut(custom({{0, 0}, {0.5f, 1}, {1, 0}}));
    const Lut peak = *contour_lut(custom({{0, 0}, {0.5f, 1}, {1, 0}}, {false, true, false}));
    EXPECT_NEAR(at(arch, 0.5f), 1.0f, 1e-3);
    EXPECT_NEAR(at(peak, 0.5f), 1.0f, 1e-3);
    EXPECT_GT(at(arch, 0.25f), 0.6f);          // rounded
    EXPECT_NEAR(at(peak, 0.25f), 0.5f, 1e-3);  // straight to a sharp peak
    const Lut flat = *contour_lut(custom({{0.3f, 0.1f}, {0.7f, 0.9f}}));
    EXPECT_FLOAT_EQ(flat[0], 0.1f);
    EXPECT_FLOAT_EQ(flat[4095], 0.9f);
    // Inputs closer than 1e-6 count as one point; the first given wins.
    const Lut dup = *contour_lut(custom({{0, 0}, {0.5f, 0.25f}, {0.5000001f, 0.9f}, {1, 1}}));
    EXPECT_NEAR(at(dup, 0.5f), 0.25f, 1e-3);
}

TEST(ContourLut, GlowRangeAndSatinTables) {
    EXPECT_FALSE(glow_range_table(doc::Contour{}, 0.999f).has_value());
    const Lut r = *glow_range_table(doc::Contour{}, 0.998f);
    EXPECT_EQ(r.size(), 4096u);
    const Lut tiny = *glow_range_table(doc::Contour{}, 0.005f);  // counts as 0.01
    EXPECT_FLOAT_EQ(tiny[41], 1.0f);
    EXPECT_LT(tiny[40], 1.0f);
    const Lut half = *glow_range_table(doc::Contour{}, 0.5f);
    EXPECT_NEAR(at(half, 0.25f), 0.5f, 1e-3);
    const auto c = custom({{0, 0}, {1, 1}});
    const Lut satin = *satin_contour_table(c);
    EXPECT_NEAR(satin[0], 0.0f, 1e-6);  // |L[n-1] - L[n-1]|
    EXPECT_NEAR(satin[4095], 1.0f, 1e-6);
    EXPECT_FALSE(satin_contour_table(doc::Contour{}).has_value());
    std::vector<float> plane{-1.0f, 0.5f, 2.0f};
    apply_lut(plane, &half);
    EXPECT_FLOAT_EQ(plane[0], 0.0f);
    EXPECT_FLOAT_EQ(plane[2], 1.0f);
}

TEST(GradientGeometry, PositionsOverABox) {
    const Rect box{0, 0, 100, 100};
    const auto L = GradientStyle::Linear;
    EXPECT_NEAR(gradient_position(L, 0, 1, false, 0, 0, 0.5f, 50.5f, box), 0.0f, 1e-6);
    EXPECT_NEAR(gradient_position(L, 0, 1, false, 0, 0, 99.5f, 50.5f, box), 0.99f, 1e-5);
    EXPECT_NEAR(gradient_position(L, 90, 1, false, 0, 0, 50.5f, 99.5f, box), 0.01f, 1e-5);
    EXPECT_NEAR(gradient_position(L, 90, 1, false, 0, 0, 50.5f, 0.5f, box), 1.0f, 1e-5);
    EXPECT_NEAR(gradient_position(L, 0, 1, true, 0, 0, 0.5f, 50.5f, box), 1.0f, 1e-6);
    EXPECT_NEAR(gradient_position(GradientStyle::Radial, 0, 1, false, 0, 0, 75, 50, box), 0.5f,
                1e-6);
    EXPECT_FLOAT_EQ(gradient_position(GradientStyle::Radial, 0, 1, false, 0, 0, 100, 50, box), 1);
    // Scale 0 counts as 0.001: everything past the centre is at the end.
    EXPECT_FLOAT_EQ(gradient_position(L, 0, 0, false, 0, 0, 51.5f, 50, box), 1.0f);
    // An empty box measures one pixel wide.
    EXPECT_NEAR(gradient_position(L, 0, 1, false, 0, 0, 11.0f, 0.5f, Rect{10, 0, 10, 1}), 0.5f,
                1e-6);
}

TEST(GradientGeometry, SnapLeavesAlignedAndNonLinearGradients) {
    const Rect box{0, 0, 100, 100};
    const auto r = snap_gradient_geometry(GradientStyle::Radial, 33, 0.7f, 0.1f, 0, box);
    EXPECT_EQ(r.angle, 33.0f);
    EXPECT_EQ(r.scale, 0.7f);
    const auto l = snap_gradient_geometry(GradientStyle::Linear, 45, 1, 0, 0, box);
    EXPECT_NEAR(l.angle, 45.0f, 1e-4);
    EXPECT_NEAR(l.scale, 1.0f, 1e-5);
    EXPECT_NEAR(l.offset_x, 0.0f, 1e-6);
    const auto n = snap_gradient_geometry(GradientStyle::Linear, NAN, 1, 0, 0, box);
    EXPECT_TRUE(std::isnan(n.angle));
}

doc::Pattern make_pattern(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba) {
    doc::Pattern p;
    p.id = "p1";
    p.name = "Dots";
    p.width = w;
    p.height = h;
    const PixelFormat f{ColorMode::Rgb, SampleFormat::U8, true};
    p.surface =
        raster::Surface::from_samples(f, Rect{0, 0, std::int32_t(w), std::int32_t(h)}, rgba);
    return p;
}

TEST(EffectPatterns, SamplingWrapsAndMissingPatternsPaintNothing) {
    const std::vector<doc::Pattern> list{make_pattern(2, 1, {0, 0, 0, 255, 255, 255, 255, 255})};
    const EffectPatterns pats(list, ColorMode::Rgb);
    const auto p = pats.get("", "Dots");
    ASSERT_TRUE(p);
    EXPECT_EQ(pats.get("p1", "").get(), p.get());  // converted once, shared
    PatternTransform t;
    EXPECT_FLOAT_EQ(sample_pattern_at(*p, t, 0.5, 0.5)[0], 0.0f);
    EXPECT_FLOAT_EQ(sample_pattern_at(*p, t, 1.5, 0.5)[0], 1.0f);
    EXPECT_FLOAT_EQ(sample_pattern_at(*p, t, -0.5, 0.5)[0], 1.0f);  // x = -1 is the last column
    t.origin_x = 0.5;
    EXPECT_FLOAT_EQ(sample_pattern_at(*p, t, 1.5, 0.5)[0], 0.5f);
    t = PatternTransform{};
    t.e = 2.0;  // shown at half size: 2 x 2 sub-samples average both columns
    EXPECT_FLOAT_EQ(sample_pattern_at(*p, t, 0.5, 0.5)[0], 0.5f);

    RgbaImage acc = RgbaImage::transparent(Rect{0, 0, 4, 1});
    const std::vector<float> mask(4, 1.0f);
    paint_pattern_through_mask(acc, mask, pats, "nope", "missing", {}, BlendMode::Normal, 1.0f);
    EXPECT_EQ(acc.pixels[0][3], 0.0f);
    paint_pattern_through_mask(acc, mask, pats, "p1", "", {}, BlendMode::Normal, 1.0f);
    EXPECT_FLOAT_EQ(acc.pixels[0][0], 0.0f);
    EXPECT_FLOAT_EQ(acc.pixels[1][0], 1.0f);
    EXPECT_FLOAT_EQ(acc.pixels[3][3], 1.0f);
    // A gray render sees the pattern in gray.
    const std::vector<doc::Pattern> red{make_pattern(1, 1, {255, 0, 0, 255})};
    const EffectPatterns gray(red, ColorMode::Grayscale);
    EXPECT_NEAR(sample_pattern_at(*gray.get("p1", ""), {}, 3, 3)[1], 0.299f, 1e-3);
}

TEST(EffectPaint, AmountsAndDissolve) {
    RgbaImage acc = RgbaImage::transparent(Rect{0, 0, 3, 1});
    const std::vector<float> mask{0.5f, 2.0f, 0.0f};
    paint_color_through_mask(acc, mask, {1, 0, 0}, BlendMode::Normal, 0.5f);
    EXPECT_FLOAT_EQ(acc.pixels[0][3], 0.25f);
    EXPECT_FLOAT_EQ(acc.pixels[1][3], 1.0f);  // the product 1.0, not clamped first
    EXPECT_FLOAT_EQ(acc.pixels[0][0], 1.0f);
    EXPECT_EQ(acc.pixels[2][3], 0.0f);

    const Rect r{-50, 10, 150, 110};
    RgbaImage d = RgbaImage::transparent(r), d2 = RgbaImage::transparent(r);
    const std::vector<float> quarter(d.pixels.size(), 0.25f);
    paint_color_through_mask(d, quarter, {0, 0, 1}, BlendMode::Dissolve, 1.0f);
    paint_color_through_mask(d2, quarter, {0, 0, 1}, BlendMode::Dissolve, 1.0f);
    std::size_t painted = 0;
    for (std::size_t i = 0; i < d.pixels.size(); ++i) {
        EXPECT_TRUE(d.pixels[i][3] == 0.0f || d.pixels[i][3] == 1.0f);
        painted += d.pixels[i][3] == 1.0f;
        ASSERT_EQ(d.pixels[i], d2.pixels[i]);
    }
    EXPECT_NEAR(double(painted) / double(d.pixels.size()), 0.25, 0.02);
}

TEST(EffectPaint, GradientGlowReachesFullAmountAtTheRange) {
    doc::Glow glow;
    glow.common = {true, BlendMode::Normal, 1.0f};
    glow.range = 0.5f;
    doc::Gradient g;  // black to white
    glow.paint = doc::FxPaint{g};
    RgbaImage acc = RgbaImage::transparent(Rect{0, 0, 3, 1});
    const std::vector<float> plane{0.25f, 1.0f, 0.1f};
    paint_glow(acc, plane, glow, Rect{0, 0, 3, 1}, {}, EffectPatterns({}, ColorMode::Rgb));
    EXPECT_FLOAT_EQ(acc.pixels[0][3], 1.0f);
    EXPECT_FLOAT_EQ(acc.pixels[1][3], 1.0f);
    EXPECT_NEAR(acc.pixels[2][3], 0.4f, 1e-6);
    EXPECT_NEAR(acc.pixels[0][0], 0.75f, 1e-6);  // the ramp at 1 - v
    EXPECT_NEAR(acc.pixels[1][0], 0.0f, 1e-6);
}

}  // namespace
}  // namespace velmora::compose
