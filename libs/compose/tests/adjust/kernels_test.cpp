// Edge behaviour of the adjustment kernels: pivots, thresholds, posterize levels, the ink and
// Lab forms, the Lab pixel kernels, the brightness curve, colour lookup bounds, and the
// compositor entry with prepared tables.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"
#include "velmora/color/cmyk.hpp"
#include "velmora/color/color.hpp"
#include "velmora/compose/adjust.hpp"
#include "velmora/compose/adjust_kernels.hpp"
#include "velmora/compose/adjust_luts.hpp"

namespace velmora::compose {
namespace {

using A = doc::Adjustment;
constexpr float k128 = 128.0f / 255.0f;
constexpr float k127 = 127.0f / 255.0f;

RgbaImage one_row(std::vector<Rgba> px) {
    RgbaImage img;
    img.rect = Rect{0, 0, static_cast<std::int32_t>(px.size()), 1};
    img.pixels.assign(px.begin(), px.end());
    return img;
}

TEST(AdjustPivot, TablePivotIsTheFloatJustBelow127Over255) {
    EXPECT_LT(kPivotTable, k127);
    EXPECT_EQ(std::nextafter(kPivotTable, 1.0f), k127);
    EXPECT_NEAR(kPivotTable, 0.49803919f, 1e-9f);
    const std::vector<float> t = brightness_contrast_table(0.0f, 50.0f, true);
    ASSERT_EQ(t.size(), 4096u);
    for (std::size_t i : {0u, 1000u, 2040u, 2041u, 4095u}) {
        const float v = static_cast<float>(i) / 4095.0f;
        EXPECT_EQ(t[i], std::clamp((v - kPivotTable) * 2.0f + kPivotTable, 0.0f, 1.0f));
    }
    // Contrast turns about 127/255 in the table.
    EXPECT_NEAR(color::lut_eval_clamped(t, k127), k127, 1e-6f);
}

TEST(AdjustPivot, LegacyRowsKeepTheirPivotFixed) {
    const struct {
        std::uint8_t depth;
        float pivot;
    } cases[] = {{kDepthU8, k128}, {kDepthU16, k128}, {kDepthF32, k127}};
    for (const auto& c : cases) {
        RgbaImage img = one_row({{c.pivot, c.pivot, c.pivot, 1}, {0.9f, 0.1f, 0.6f, 1}});
        apply_rgba_rows(A(A::BrightnessContrast{0, 60, true}), img, {std::nullopt, c.depth});
        EXPECT_NEAR(img.pixels[0][0], c.pivot, 1e-6f);
        if (c.depth == kDepthF32)
            EXPECT_GT(img.pixels[1][0], 1.0f);  // float documents are not clamped
        else
            EXPECT_EQ(img.pixels[1][0], 1.0f);
    }
}

TEST(AdjustPivot, ContrastLimits) {
    EXPECT_EQ(legacy_contrast(10, 100).factor, legacy_contrast(10, 99).factor);
    EXPECT_NEAR(legacy_contrast(10, 100).factor, 100.0f, 1e-3f);
    // Contrast -100: every channel becomes 128/255 + brightness/255.
    RgbaImage img = one_row({{0.0f, 0.3f, 1.0f, 1}});
    apply_rgba_rows(A(A::BrightnessContrast{20, -100, true}), img, {std::nullopt, kDepthU8});
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(img.pixels[0][k], (128.0f + 20.0f) / 255.0f, 1e-6f);
}

TEST(AdjustThreshold, DepthRules) {
    const struct {
        float v;
        float level;
        std::uint8_t depth;
        bool white;
    } cases[] = {
        {k128, 0.5f, kDepthU8, true},     // 12800 > 12750
        {k127, 0.5f, kDepthU8, false},    // 12700
        {k128, 0.5f, kDepthOther, true},  // unknown depths behave like 8-bit
        {0.5f, 0.5f, kDepthU16, false},   // 16384 * 100 < 100 * round(128 * 32768 / 255)
        {k128, 0.5f, kDepthU16, true},    {2.0f, 0.5f, kDepthF32, true},
        {0.501f, 0.5f, kDepthF32, false},  // 127.755 < 128
    };
    for (const auto& c : cases)
        EXPECT_EQ(threshold_value(c.v, c.v, c.v, c.level, c.depth), c.white)
            << c.v << " depth " << int(c.depth);
}

TEST(AdjustPosterize, LevelsAreLimitedTo2Through255) {
    EXPECT_EQ(posterize_value(0.49f, 2, kDepthU8), 0.0f);
    EXPECT_EQ(posterize_value(0.5f, 2, kDepthU8), 1.0f);  // q = 128 gives k = 1
    for (float v : {0.0f, 0.2f, 0.5f, 0.77f, 1.0f}) {
        EXPECT_EQ(posterize_value(v, 0, kDepthU8), posterize_value(v, 2, kDepthU8));
        EXPECT_EQ(posterize_value(v, 1, kDepthU16), posterize_value(v, 2, kDepthU16));
        EXPECT_EQ(posterize_value(v, 300, kDepthU8), posterize_value(v, 255, kDepthU8));
    }
}

TEST(AdjustPixels, LabAndInkForms) {
    std::array<float, 3> lab{0.3f, k128, k128};
    apply_to_pixels(A(A::Invert{}), ColorMode::Lab, kDepthU16, lab);
    EXPECT_NEAR(lab[0], 0.7f, 1e-6f);
    EXPECT_NEAR(lab[1], k128, 1e-6f);
    lab = {0.3f, k128, k128};
    apply_to_pixels(A(A::Invert{}), ColorMode::Lab, kDepthU8, lab);
    EXPECT_NEAR(lab[1], k127, 1e-6f);
    std::array<float, 4> inks{0.2f, 0.3f, 0.4f, 0.1f};
    apply_to_pixels(A(A::Invert{}), ColorMode::Cmyk, kDepthU8, inks);
    EXPECT_NEAR(inks[3], 0.9f, 1e-6f);
    // Threshold of inks: a dark pixel becomes pure black ink, a light one no ink.
    inks = {0.9f, 0.9f, 0.9f, 0.5f};
    apply_to_pixels(A(A::Threshold{0.5f}), ColorMode::Cmyk, kDepthU8, inks);
    EXPECT_EQ(inks, (std::array<float, 4>{0, 0, 0, 1}));
    inks = {0.05f, 0.0f, 0.0f, 0.0f};
    apply_to_pixels(A(A::Threshold{0.5f}), ColorMode::Cmyk, kDepthU8, inks);
    EXPECT_EQ(inks, (std::array<float, 4>{0, 0, 0, 0}));
    // Posterize of inks works on 1 - ink.
    inks = {0.3f, 0.3f, 0.3f, 0.3f};
    apply_to_pixels(A(A::Posterize{2}), ColorMode::Cmyk, kDepthU8, inks);
    EXPECT_EQ(inks[0], 0.0f);  // 1 - 0.3 = 0.7 posterizes to 1
}

TEST(AdjustLabKernel, KernelsPerKind) {
    float px[3] = {0.5f, 0.2f, 0.9f};
    pixel_kernel(A(A::Threshold{k128}), kDepthU8)->apply(px);  // 127.5 rounds to 128
    EXPECT_EQ(px[0], 1.0f);
    EXPECT_EQ(px[1], k128);
    float same[3] = {0.37f, 0.4f, 0.6f};
    pixel_kernel(A(A::BrightnessContrast{0, 0, false}), kDepthU8)->apply(same);
    EXPECT_EQ(same[0], 0.37f);
    float piv[3] = {k128, 0.4f, 0.6f};
    pixel_kernel(A(A::BrightnessContrast{0, 70, true}), kDepthU8)->apply(piv);
    EXPECT_NEAR(piv[0], k128, 1e-6f);
    // Lab-space Levels ignore the master.
    A::Levels lv;
    lv.space = doc::AdjustmentSpace::Lab;
    lv.master = {0.2f, 0.8f, 1.0f, 0.0f, 1.0f};
    float lab[3] = {0.3f, 0.6f, 0.7f};
    pixel_kernel(A(lv), kDepthF32)->apply(lab);
    EXPECT_NEAR(lab[0], 0.3f, 1e-6f);
    EXPECT_NEAR(lab[2], 0.7f, 1e-6f);
    lv.space = doc::AdjustmentSpace::Rgb;
    EXPECT_FALSE(pixel_kernel(A(lv), kDepthF32));
    EXPECT_FALSE(pixel_kernel(A(A::Vibrance{}), kDepthU8));
    EXPECT_TRUE(pixel_kernel(A(A::Posterize{3}), kDepthU8));
}

TEST(AdjustLabKernel, BrightnessCurve) {
    EXPECT_EQ(brightness_curve(1.7f, 0.0f), 1.7f);
    EXPECT_EQ(brightness_curve(1.7f, NAN), 1.7f);
    EXPECT_NEAR(brightness_curve(0.1f, 50.0f), 0.1375f, 1e-6f);
    float prev = -1.0f;
    for (int i = 0; i <= 100; ++i) {
        const float x = i / 100.0f, y = brightness_curve(x, 50.0f);
        EXPECT_GE(y, prev);
        prev = y;
        EXPECT_NEAR(brightness_curve(y, -50.0f), x, 1e-5f);
    }
}

TEST(AdjustLuts, CurveTables) {
    using P = std::vector<doc::CurvePoint>;
    const auto id = identity_tone_table();
    EXPECT_EQ(curve_lut_spline(P{{0, 0}, {1, 1}}), id);
    EXPECT_EQ(curve_lut_spline(P{{0.4f, 0.9f}}), id);
    const auto flat = curve_lut_linear(P{{0.4f, 0.9f}});
    EXPECT_EQ(flat.front(), 0.9f);
    EXPECT_EQ(flat.back(), 0.9f);
    const auto line = curve_lut_spline(P{{0, 0.2f}, {0.5f, 0.5f}, {1, 0.8f}});
    EXPECT_NEAR(line[1024], 0.2f + 0.6f * 1024 / 4095.0f, 1e-6f);
    const auto arch = curve_lut_spline(P{{0, 0}, {0.5f, 1}, {1, 0}});
    EXPECT_NEAR(*std::max_element(arch.begin(), arch.end()), 1.0f, 1e-6f);
    const auto ends = curve_lut_spline(P{{0.3f, 0.1f}, {0.7f, 0.9f}});
    EXPECT_EQ(ends[0], 0.1f);
    EXPECT_EQ(ends[4095], 0.9f);
    // Inputs closer than 1e-6 count once: the first given wins.
    EXPECT_EQ(curve_lut_linear(P{{0.5f, 0.2f}, {0.5000001f, 0.9f}})[4095], 0.2f);
    // Points that are not numbers are left out instead of disturbing the sort.
    EXPECT_EQ(curve_lut_spline(P{{0, 0}, {NAN, 0.5f}, {1, 1}}), id);
    EXPECT_EQ(curve_lut_linear(P{{NAN, NAN}}), id);
}

TEST(AdjustLuts, AdjustmentTablesBySpaceAndDepth) {
    A::Curves c;
    c.master = {{0, 0.5f}, {1, 0.5f}};
    c.black = {{0, 1}, {1, 1}};
    c.space = doc::AdjustmentSpace::Lab;
    EXPECT_EQ(build_adjustment_lut(A(c), SampleFormat::U8)[0], identity_tone_table());
    c.space = doc::AdjustmentSpace::Cmyk;
    const auto cmyk = build_adjustment_lut(A(c), SampleFormat::U8);
    EXPECT_NEAR(cmyk[3][0], 0.5f, 1e-6f);  // black curve, then the master
    A::Levels lv;
    lv.master = {0.1f, 0.9f, 0.7f, 0.0f, 1.0f};
    const auto u16 = build_adjustment_lut(A(lv), SampleFormat::U16);
    for (float v : u16[0])
        EXPECT_EQ(v * 32768.0f, std::round(v * 32768.0f));
    // Levels with a collapsed input range: below the point out_black, above it out_white.
    A::Levels step;
    step.space = doc::AdjustmentSpace::Lab;
    step.per_channel[0] = {0.5f, 0.5f, 1.0f, 0.1f, 0.9f};
    const auto t = build_adjustment_lut(A(step), SampleFormat::F32)[0];
    EXPECT_NEAR(t[1000], 0.1f, 1e-6f);
    EXPECT_NEAR(t[2100], 0.9f, 1e-6f);
    A::Curves red;
    red.per_channel[0] = {{0, 0.2f}, {1, 1}};
    const auto flags = adjustment_identity_flags(A(red), SampleFormat::F32);
    EXPECT_EQ(flags, (std::array<bool, 3>{false, true, true}));
    EXPECT_EQ(pack_identity_flags(flags), 0x010100u);
    EXPECT_EQ(adjustment_identity_flags(A(red), SampleFormat::U8),
              (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(levels_identity_flags({}, step.per_channel[0], {}), 0x010001u);
}

TEST(AdjustLookup, BoundsAndCorners) {
    const Rgb3 c0{0.1f, 0.2f, 0.3f};
    EXPECT_EQ(tetrahedral_blend({TetraCorner{1, c0}, TetraCorner{0, {9, 9, 9}},
                                 TetraCorner{0, {9, 9, 9}}, TetraCorner{0, {9, 9, 9}}}),
              c0);
    const std::uint32_t n = 33;
    std::vector<float> t(std::size_t(n) * n * n * 3);
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = float(i % 7) / 7.0f;
    const std::size_t last = t.size() - 3;
    for (bool tetra : {false, true})
        EXPECT_EQ(color_lookup_sample(t, n, {1, 1, 1}, tetra),
                  (Rgb3{t[last], t[last + 1], t[last + 2]}));
    A::ColorLookup cl;
    cl.size = n;
    cl.lut = doc::SharedFloats(std::vector<float>(t.begin(), t.end() - 1));
    RgbaImage img = one_row({{0.3f, 0.6f, 0.9f, 1}});
    apply_rgba_rows(A(cl), img, {});
    EXPECT_EQ(img.pixels[0], (Rgba{0.3f, 0.6f, 0.9f, 1}));
}

TEST(AdjustRows, ColourKindEdges) {
    // Vibrance's saturation ignores blue: pure blue scales by 1 + s.
    RgbaImage blue = one_row({{0, 0, 0.5f, 1}});
    apply_rgba_rows(A(A::Vibrance{0, 50}), blue, {1.0f, kDepthF32});
    EXPECT_NEAR(blue.pixels[0][2], 0.75f, 1e-6f);
    // Hue/Saturation -100 on float documents gives gray.
    RgbaImage hs = one_row({{0.8f, 0.2f, 0.4f, 1}});
    A::HueSaturation h;
    h.saturation = -100;
    apply_rgba_rows(A(h), hs, {std::nullopt, kDepthF32});
    EXPECT_NEAR(hs.pixels[0][0], hs.pixels[0][1], 1e-6f);
    // Channel mixer constant 1.0: +1 at integer depths (clamped), +255/512 in float.
    A::ChannelMixer m;
    m.matrix[0][3] = 1.0f;
    RgbaImage mix = one_row({{0.0f, 0.0f, 0.0f, 1}});
    apply_rgba_rows(A(m), mix, {std::nullopt, kDepthF32});
    EXPECT_NEAR(mix.pixels[0][0], 255.0f / 512.0f, 1e-7f);
    // Black & White clamps gray to 16 in float documents.
    A::BlackWhite bw;
    bw.weights = {400, 400, 400, 400, 400, 400};
    RgbaImage big = one_row({{8.0f, 1.0f, 0.0f, 1}});
    apply_rgba_rows(A(bw), big, {std::nullopt, kDepthF32});
    EXPECT_EQ(big.pixels[0][0], 16.0f);
    // Gradient map stops at equal locations take the earlier colour.
    A::GradientMap g;
    g.stops = {{0.5f, {0.1f, 0.1f, 0.1f}}, {0.5f, {0.9f, 0.9f, 0.9f}}};
    RgbaImage gm = one_row({{0.6f, 0.6f, 0.6f, 1}, {0.2f, 0.2f, 0.2f, 1}});
    apply_rgba_rows(A(g), gm, {});
    EXPECT_NEAR(gm.pixels[0][0], 0.9f, 1e-6f);
    EXPECT_NEAR(gm.pixels[1][0], 0.1f, 1e-6f);
    // Identical inks blended Normal come back bit for bit.
    const std::array<float, 4> ink{0.123f, 0.456f, 0.789f, 0.321f};
    EXPECT_EQ(blend_color_values(BlendMode::Normal, ink, ink), ink);
}

TEST(AdjustRows, FloatLevelsAndExposureEdges) {
    A::Levels lv;
    RgbaImage img = one_row({{1.5f, -0.25f, 0.5f, 1}});
    apply_rgba_rows(A(lv), img, {std::nullopt, kDepthF32});
    EXPECT_EQ(img.pixels[0], (Rgba{1.5f, -0.25f, 0.5f, 1}));
    RgbaImage ex = one_row({{1.5f, -0.25f, 0.5f, 1}});
    apply_rgba_rows(A(A::Exposure{}), ex, {std::nullopt, kDepthU8});
    EXPECT_EQ(ex.pixels[0][0], 1.0f);
    EXPECT_EQ(ex.pixels[0][1], 0.0f);
    EXPECT_NEAR(ex.pixels[0][2], 0.5f, 1e-6f);
}

/// Plain CMYK formulas, so ink tests do not depend on the built-in profile.
struct PlainCmyk : color::CmykConversion {
    std::array<float, 3> cmyk_to_rgb(const std::array<float, 4>& c) const override {
        return color::plain_cmyk_to_rgb(c);
    }
    std::array<float, 4> rgb_to_cmyk(const std::array<float, 3>& c) const override {
        return color::plain_rgb_to_cmyk(c);
    }
};

TEST(AdjustNative, CmykDocumentsAdjustInks) {
    color::ThreadCmykGuard guard(std::make_shared<PlainCmyk>());
    RgbaImage img = one_row({{0.8f, 0.4f, 0.2f, 1}, {0.3f, 0.3f, 0.3f, 0}});
    apply_tone_rows(A(A::Invert{}), img, {std::nullopt, kDepthU8, ColorMode::Cmyk});
    // Inks (0, 0.5, 0.75, 0.2) invert to (1, 0.5, 0.25, 0.8): black is inverted too.
    EXPECT_NEAR(img.pixels[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(img.pixels[0][1], 0.1f, 1e-6f);
    EXPECT_NEAR(img.pixels[0][2], 0.15f, 1e-6f);
    EXPECT_EQ(img.pixels[1], (Rgba{0.3f, 0.3f, 0.3f, 0}));
    std::vector<float> inks{0.2f, 0.3f, 0.4f, 0.5f};
    apply_adjustment_to_cmyk_values(A(A::Invert{}), inks);
    EXPECT_NEAR(inks[0], 0.8f, 1e-6f);
    EXPECT_EQ(inks[3], 0.5f);
}

TEST(AdjustNative, LabDocumentsAdjustLightness) {
    RgbaImage img = one_row({{0.9f, 0.2f, 0.3f, 1}});
    apply_tone_rows(A(A::Threshold{0.5f}), img, {std::nullopt, kDepthU8, ColorMode::Lab});
    const float l = color::srgb_to_lab({0.9f, 0.2f, 0.3f})[0];
    const float white = std::round(l / 100.0f * 255.0f) >= 128.0f ? 1.0f : 0.0f;
    EXPECT_EQ(img.pixels[0], (Rgba{white, white, white, 1}));
    RgbaImage inv = one_row({{0.5f, 0.5f, 0.5f, 1}});
    apply_tone_rows(A(A::Invert{}), inv, {std::nullopt, kDepthU16, ColorMode::Lab});
    const float l2 = color::srgb_to_lab({inv.pixels[0][0], inv.pixels[0][1], inv.pixels[0][2]})[0];
    EXPECT_NEAR(l2, 100.0f - color::srgb_to_lab({0.5f, 0.5f, 0.5f})[0], 0.05f);
}

TEST(AdjustRows, ResultDoesNotDependOnTheSplit) {
    // Over 16384 pixels the work is split across the pool; the dither still follows the rect.
    A::GradientMap g;
    g.dither = true;
    RgbaImage big;
    big.rect = Rect{-7, 11, 293, 111};
    big.pixels.resize(pixel_count(big.rect));
    for (std::size_t i = 0; i < big.pixels.size(); ++i)
        big.pixels[i] = {float(i % 251) / 250.0f, float(i % 13) / 12.0f, 0.3f, 1.0f};
    RgbaImage copy = big;
    apply_rgba_rows(A(g), big, {});
    const std::size_t w = big.width();
    for (std::size_t i = 0; i < copy.pixels.size(); i += 997) {
        RgbaImage one;
        one.rect =
            Rect{copy.rect.x0 + std::int32_t(i % w), copy.rect.y0 + std::int32_t(i / w), 0, 0};
        one.rect.x1 = one.rect.x0 + 1, one.rect.y1 = one.rect.y0 + 1;
        one.pixels.assign(1, copy.pixels[i]);
        apply_rgba_rows(A(g), one, {});
        EXPECT_EQ(one.pixels[0], big.pixels[i]) << i;
    }
}

TEST(AdjustLayer, PreparedTablesAndTheFloatRoads) {
    doc::Doc d = test::make_doc(4, 4, ColorMode::Rgb, SampleFormat::F32);
    A::Curves identity;
    A::Levels lv;
    lv.master = {0.0f, 0.5f, 1.0f, 0.0f, 1.0f};
    d.layers.push_back(test::adjustment_layer(A(identity)));
    d.layers.push_back(test::adjustment_layer(A(lv)));
    const PatternStore store(d.patterns, d.mode);
    const Compositor comp(d, store);
    const AdjustmentTables tables(slot_adjustments(comp), comp.sample_format());
    const A& curves_adj = *d.layers[0].content.adjustment();
    const A& levels_adj = *d.layers[1].content.adjustment();
    ASSERT_NE(tables.find(curves_adj), nullptr);
    EXPECT_EQ(tables.find(A(identity)), nullptr);  // an equal record is not the same record
    RgbaImage img = one_row({{1.5f, -0.2f, 0.25f, 1}});
    apply_adjustment_rows(comp, curves_adj, img, &tables);
    EXPECT_EQ(img.pixels[0], (Rgba{1.5f, -0.2f, 0.25f, 1}));
    // Float Rgb Levels keep values above 1 (no table, which would clamp).
    apply_adjustment_rows(comp, levels_adj, img, &tables);
    EXPECT_NEAR(img.pixels[0][0], 3.0f, 1e-6f);
    EXPECT_NEAR(img.pixels[0][2], 0.5f, 1e-6f);
}

TEST(AdjustLayer, TablesGiveTheSameResultAsTheToneRoad) {
    doc::Doc d = test::make_doc(4, 4);
    A::Curves c;
    c.per_channel[1] = {{0, 0.2f}, {0.5f, 0.4f}, {1, 0.9f}};
    d.layers.push_back(test::adjustment_layer(A(c)));
    const PatternStore store(d.patterns, d.mode);
    const Compositor comp(d, store);
    const AdjustmentTables tables(slot_adjustments(comp), comp.sample_format());
    const A& adj = *d.layers[0].content.adjustment();
    RgbaImage a = one_row({{0.1f, 0.3f, 0.7f, 1}, {0.9f, 0.6f, 0.2f, 0.5f}});
    RgbaImage b = a;
    apply_adjustment_rows(comp, adj, a, &tables);
    apply_adjustment_rows(comp, adj, b, nullptr);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_NE(a.pixels[0][1], 0.3f);
}

TEST(AdjustRegion, FlattenOverWhite) {
    const RgbaImage img = one_row({{0.2f, 0.9f, 0.4f, 0}, {0.2f, 0.4f, 0.6f, 0.5f}});
    const RgbaImage f = flatten_colors_over(img, {1, 1, 1});
    EXPECT_EQ(f.pixels[0], (Rgba{1, 1, 1, 1}));
    EXPECT_NEAR(f.pixels[1][0], 0.6f, 1e-6f);
    EXPECT_EQ(f.rect, img.rect);
}

}  // namespace
}  // namespace velmora::compose

namespace velmora::compose {
namespace {

TEST(AdjustPosterize, RowsEqualTheFormulaForEveryLevel) {
    for (std::uint8_t depth : {kDepthU8, kDepthU16, kDepthF32}) {
        RgbaImage img;
        img.rect = Rect{0, 0, 4097, 1};
        for (int i = 0; i <= 4096; ++i) {
            const float v = static_cast<float>(i) / 4096.0f;
            img.pixels.push_back({v, std::nextafter(v, 1.0f), std::nextafter(v, 0.0f), 1});
        }
        const RgbaImage before = img;
        apply_rgba_rows(doc::Adjustment(doc::Adjustment::Posterize{7}), img, {std::nullopt, depth});
        for (std::size_t i = 0; i < img.pixels.size(); ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(img.pixels[i][k], posterize_value(before.pixels[i][k], 7, depth)) << i;
    }
}

}  // namespace
}  // namespace velmora::compose

namespace velmora::compose {
namespace {

TEST(AdjustHostile, OversizedLookupAndDegenerateRanges) {
    // Sizes whose n^3 * 3 overflows 64 bits, or just exceeds the table, change nothing.
    for (std::uint32_t n : {1000000u, 2000000u, 2642246u, 4294967295u}) {
        doc::Adjustment::ColorLookup cl;
        cl.size = n;
        cl.lut = doc::SharedFloats(std::vector<float>(81, 0.5f));
        RgbaImage img;
        img.rect = Rect{0, 0, 1, 1};
        img.pixels.assign(1, Rgba{0.3f, 0.6f, 0.9f, 1});
        apply_rgba_rows(doc::Adjustment(cl), img, {});
        EXPECT_EQ(img.pixels[0], (Rgba{0.3f, 0.6f, 0.9f, 1})) << n;
    }
    // A hue range whose bounds are all equal weighs only the hue b0 itself.
    std::array<doc::HueRange, 6> r{};
    for (auto& x : r)
        x = doc::HueRange{0, 0, 0, {0, 0, 0, 0}};
    r[0] = doc::HueRange{30, 0, 0, {0, 0, 0, 0}};
    const HueRangeTables t = hue_range_tables(r);
    EXPECT_EQ(t.hue[0], 30.0f);
    EXPECT_EQ(t.hue[1], 0.0f);
    EXPECT_EQ(t.hue[4095], 30.0f);  // 360 degrees is hue 0 again
    // Non-finite bounds count as 0 instead of spreading NaN through the table.
    r[0].bounds = {NAN, INFINITY, 10, 20};
    for (float v : hue_range_tables(r).hue)
        ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace velmora::compose
