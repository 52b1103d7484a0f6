// Tone tables: Brightness/Contrast curves and their inverse, Color Balance levels and toe, and
// the application in RGB, Lab and CMYK (changes applied as differences, untouched pixels exact).
#include <gtest/gtest.h>

#include <cmath>

#include "velmora/color/tone_table.hpp"

namespace velmora::color {
namespace {

float eval(const std::vector<float>& t, float x) {
    return lut_eval_clamped(t, x);
}

TEST(BrightnessContrast, IdentityKneeAndInverse) {
    const auto id = brightness_contrast_table(0.0f, 0.0f);
    ASSERT_EQ(id.size(), 4096u);
    for (std::size_t i = 0; i < id.size(); ++i)
        ASSERT_EQ(id[i], static_cast<float>(i) / 4095.0f);
    EXPECT_EQ(brightness_contrast_table(NAN, 0.0f), id);

    const auto up = brightness_contrast_table(50.0f, 0.0f);
    EXPECT_EQ(up.front(), 0.0f);
    EXPECT_FLOAT_EQ(up.back(), 1.0f);
    EXPECT_NEAR(up[100] / (100 / 4095.0f), 1.375f, 1e-4f);  // slope 1.375 below the knee
    const float knee = (126.0f / 255.0f) / 1.375f;
    EXPECT_NEAR(eval(up, knee), 126.0f / 255.0f, 1e-3f);
    for (std::size_t i = 1; i < up.size(); ++i)
        ASSERT_GE(up[i], up[i - 1]);

    const auto down = brightness_contrast_table(-50.0f, 0.0f);
    for (float x : {0.05f, 0.2f, 0.45f, 0.7f, 0.95f})
        EXPECT_NEAR(eval(down, eval(up, x)), x, 2e-3f) << x;
}

TEST(BrightnessContrast, ContrastSlopes) {
    const auto hi = brightness_contrast_table(0.0f, 128.0f);
    const auto lo = brightness_contrast_table(0.0f, -128.0f);
    const float d = 1.0f / 4095.0f;
    EXPECT_NEAR((eval(hi, 0.5f + d) - eval(hi, 0.5f - d)) / (2 * d), 2.0f, 0.01f);
    EXPECT_NEAR((eval(hi, 2 * d) - eval(hi, 0.0f)) / (2 * d), 0.0f, 0.01f);
    EXPECT_NEAR((eval(lo, 0.5f + d) - eval(lo, 0.5f - d)) / (2 * d), 0.0f, 0.01f);
    EXPECT_NEAR(eval(hi, 0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(eval(lo, 0.5f), 0.5f, 1e-6f);
}

TEST(ColorBalance, NeutralAndBrightenedMidtones) {
    for (int c = 0; c < 3; ++c) {
        const auto l = color_balance_levels({}, false, c);
        EXPECT_EQ(l.low, 0.0f);
        EXPECT_EQ(l.high, 1.0f);
        EXPECT_EQ(l.gamma, 1.0f);
        EXPECT_FALSE(l.toe);
    }
    ColorBalanceSettings s;
    s.midtones = {100.0f, 0.0f, 0.0f};
    const auto r = color_balance_levels(s, false, 0);
    EXPECT_FLOAT_EQ(r.gamma, 0.5f);
    EXPECT_FLOAT_EQ(r.toe_start_slope, 4.0f);
    EXPECT_FLOAT_EQ(r.toe_end, 0.125f);
    EXPECT_TRUE(r.toe);
    EXPECT_NEAR(r.apply(0.125f), std::sqrt(0.125f), 1e-6f);  // toe joins the power curve
    EXPECT_NEAR(r.apply(0.5f), std::sqrt(0.5f), 1e-6f);
    s = {};
    s.shadows = {-300.0f, NAN, 0.0f};  // clamped to -100; NaN counts 0
    s.highlights = {0.0f, 0.0f, 51.0f};
    EXPECT_FLOAT_EQ(color_balance_levels(s, false, 0).low, 100.0f / 255.0f);
    EXPECT_FLOAT_EQ(color_balance_levels(s, false, 2).high, 0.8f);
    EXPECT_FLOAT_EQ(color_balance_levels(s, true, 1).low, 0.0f);
    EXPECT_FLOAT_EQ(color_balance_levels(s, true, 3).high, 1.0f);
}

TEST(ApplyToneValues, RgbLabCmyk) {
    const std::vector<float> id = brightness_contrast_table(0, 0);
    std::vector<float> half(4096);
    for (std::size_t i = 0; i < half.size(); ++i)
        half[i] = 0.5f * static_cast<float>(i) / 4095.0f;
    std::vector<float> px{0.8f, 0.6f, 0.4f, 1.0f, 0.8f, 0.6f, 0.4f, 0.0f};
    apply_tone_values(px, ToneSpace::Rgb, {half, half, half, id}, {false, true, true}, false);
    EXPECT_FLOAT_EQ(px[0], 0.4f);  // only red changes
    EXPECT_EQ(px[1], 0.6f);
    EXPECT_EQ(px[4], 0.8f);  // alpha 0 is never touched

    std::vector<float> ext{1.5f, -0.5f, 0.5f, 1.0f};
    apply_tone_values(ext, ToneSpace::Rgb, {half, half, half, id}, {}, true);
    EXPECT_NEAR(ext[0], 0.75f, 1e-5f);
    EXPECT_NEAR(ext[1], -0.25f, 1e-5f);

    // Identity tables through Lab and CMYK: only the (tiny) change of the tables is applied,
    // never the error of the colour round trip.
    for (const auto space : {ToneSpace::Lab, ToneSpace::Cmyk}) {
        std::vector<float> p{0.25f, 0.5f, 0.75f, 1.0f};
        const auto before = p;
        apply_tone_values(p, space, {id, id, id, id}, {}, false);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(p[c], before[c], 1e-4f);
    }
    // Lab: halving L darkens; the change is applied as a difference, clamped.
    std::vector<float> p{0.5f, 0.5f, 0.5f, 1.0f};
    apply_tone_values(p, ToneSpace::Lab, {half, id, id, id}, {}, false);
    EXPECT_LT(p[0], 0.3f);
    EXPECT_NEAR(p[0], p[1], 1e-4f);
    // CMYK: a black table at half brightness adds ink.
    std::vector<float> q{0.9f, 0.9f, 0.9f, 1.0f};
    apply_tone_values(q, ToneSpace::Cmyk, {id, id, id, half}, {}, false);
    EXPECT_LT(q[0], 0.9f);
}

}  // namespace
}  // namespace velmora::color
