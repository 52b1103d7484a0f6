// Blend-mode formulas: the guard cases as given, and properties over a grid of values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velmora/color/blend.hpp"

namespace velmora::color {
namespace {

constexpr float kBig = std::numeric_limits<float>::max();

TEST(BlendChannel, GuardCases) {
    struct Case {
        BlendMode mode;
        float b, s, max, want;
    } cases[] = {
        {BlendMode::Normal, 0.3f, 0.7f, 1, 0.7f},
        {BlendMode::Dissolve, 0.3f, 0.7f, 1, 0.7f},
        {BlendMode::PassThrough, 0.3f, 0.7f, 1, 0.7f},
        {BlendMode::ColorBurn, 1, 0, 1, 1},
        {BlendMode::PaintNetColorBurn, 1, 0, 1, 0},
        {BlendMode::ColorDodge, 0, 1, 1, 0},
        {BlendMode::PaintNetColorDodge, 0, 1, 1, 1},
        {BlendMode::Divide, 0.3f, 0, 1, 1},
        {BlendMode::Divide, 0, 0, 1, 0},
        {BlendMode::Divide, 0.5f, 0.25f, 1, 1},
        {BlendMode::Divide, 0.5f, 0.25f, kBig, 2},
        {BlendMode::LinearDodge, 0.7f, 0.6f, kBig, 1.3f},
        {BlendMode::LinearDodge, 0.7f, 0.6f, 1, 1},
        {BlendMode::HardMix, 0.5f, 0.5f, 1, 1},
        {BlendMode::HardMix, 0.49f, 0.5f, 1, 0},
        {BlendMode::HardMix, 0.9999f, 0.0f, 1, 1},   // guard b >= 0.9999 for s <= 0.5
        {BlendMode::HardMix, 0.0001f, 0.99f, 1, 0},  // guard b <= 0.0001 for s > 0.5
        {BlendMode::Xor, 1, 1, 1, 0},
        {BlendMode::Xor, 1, 0, 1, 1},
        {BlendMode::Xor, 0.5f, 0.5f, 1, 0},
        {BlendMode::Xor, 0.2f, 0.6f, 1, static_cast<float>(51 ^ 153) / 255.0f},
        {BlendMode::SoftLight, 0.25f, 1, 1, 0.5f},
        {BlendMode::VividLight, 0.5f, 0, 1, 0},
        {BlendMode::VividLight, 0.5f, 1, 1, 1},
        {BlendMode::VividLight, 1, 0, 1, 0},  // the source guard comes first
        {BlendMode::HardMix, 0, 1, 1, 0},
        {BlendMode::Reflect, 0.5f, 1, 1, 1},
        {BlendMode::Reflect, 0.5f, 0.5f, 1, 0.5f},
        {BlendMode::Glow, 1, 0.2f, 1, 1},
        {BlendMode::Glow, 0.5f, 0.5f, 1, 0.5f},
        {BlendMode::Negation, 0.8f, 0.6f, 1, 0.6f},
        {BlendMode::Subtract, 0.2f, 0.6f, 1, 0},
        {BlendMode::Darken, 0.4f, NAN, 1, 0.4f},
        {BlendMode::Lighten, 0.4f, NAN, 1, 0.4f},
        {BlendMode::PinLight, 0.4f, NAN, 1, 0.4f},
        {BlendMode::Hue, 0.4f, 0.9f, 1, 0.9f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(blend_channel(c.mode, c.b, c.s, c.max), c.want)
            << name(c.mode) << " b=" << c.b << " s=" << c.s;
}

TEST(BlendChannel, SoftLightWithHalfSourceReturnsBackdrop) {
    for (int i = 0; i <= 20; ++i) {
        const float b = static_cast<float>(i) / 20.0f;
        EXPECT_FLOAT_EQ(blend_channel(BlendMode::SoftLight, b, 0.5f, 1), b);
    }
}

// Over a grid of in-range values every mode gives finite results in 0..1.
TEST(BlendChannel, GridStaysFiniteAndInRange) {
    for (std::size_t m = 0; m < kBlendModeCount; ++m) {
        const auto mode = static_cast<BlendMode>(m);
        for (int i = 0; i <= 64; ++i) {
            for (int j = 0; j <= 64; ++j) {
                const float b = static_cast<float>(i) / 64.0f, s = static_cast<float>(j) / 64.0f;
                const float v = blend_channel(mode, b, s, 1.0f);
                ASSERT_TRUE(std::isfinite(v)) << name(mode) << " " << b << " " << s;
                ASSERT_GE(v, -1e-6f) << name(mode) << " " << b << " " << s;
                ASSERT_LE(v, 1.0f + 1e-6f) << name(mode) << " " << b << " " << s;
            }
        }
    }
}

TEST(BlendRgb, SeparableModesIgnoreTheCallersBound) {
    const Rgb r = blend_rgb(BlendMode::LinearDodge, {0.7f, 0.1f, 0.5f}, {0.6f, 0.2f, 0.9f}, kBig);
    EXPECT_FLOAT_EQ(r[0], 1.0f);
    EXPECT_FLOAT_EQ(r[1], 0.3f);
    EXPECT_FLOAT_EQ(r[2], 1.0f);
}

TEST(BlendRgb, NonSeparableModes) {
    const Rgb a{0.3f, 0.5f, 0.2f}, same_lum{0.5f, blend_lum(a) / 0.59f - 0.3f * 0.5f / 0.59f, 0};
    ASSERT_FLOAT_EQ(blend_lum(same_lum), blend_lum(a));
    EXPECT_EQ(blend_rgb(BlendMode::DarkerColor, a, same_lum, 1), a);
    EXPECT_EQ(blend_rgb(BlendMode::LighterColor, a, same_lum, 1), a);
    EXPECT_EQ(blend_rgb(BlendMode::DarkerColor, a, Rgb{0, 0, 0}, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(blend_rgb(BlendMode::LighterColor, a, Rgb{1, 1, 1}, 1), (Rgb{1, 1, 1}));
    for (float v : blend_rgb(BlendMode::Luminosity, a, Rgb{0, 0, 0}, 1))
        EXPECT_NEAR(v, 0.0f, 1e-7);
    const Rgb col = blend_rgb(BlendMode::Color, {0.5f, 0.5f, 0.5f}, {0.9f, 0.2f, 0.4f}, 1);
    EXPECT_NEAR(blend_lum(col), 0.5f, 1e-6);
    // Hue and Saturation of a gray source or backdrop give a gray of the backdrop's luminosity.
    const Rgb h = blend_rgb(BlendMode::Saturation, a, {0.4f, 0.4f, 0.4f}, 1);
    EXPECT_NEAR(h[0], blend_lum(a), 1e-6);
    EXPECT_NEAR(h[1], h[2], 1e-6);
    const Rgb hue = blend_rgb(BlendMode::Hue, {0.2f, 0.6f, 0.4f}, {1.0f, 0.0f, 0.0f}, 1);
    EXPECT_GT(hue[0], hue[1]);  // red hue, backdrop saturation
    EXPECT_NEAR(hue[1], hue[2], 1e-6);
    EXPECT_NEAR(blend_lum(hue), blend_lum({0.2f, 0.6f, 0.4f}), 1e-6);
}

TEST(SetLum, StaysWithinZeroAndMaxOverAGrid) {
    for (float max : {1.0f, 2.0f}) {
        for (int r = 0; r <= 8; ++r)
            for (int g = 0; g <= 8; ++g)
                for (int b = 0; b <= 8; ++b)
                    for (int l = 0; l <= 8; ++l) {
                        const Rgb c{r / 8.0f, g / 8.0f, b / 8.0f};
                        const float lum = max * static_cast<float>(l) / 8.0f;
                        const Rgb out = set_lum(c, lum, max);
                        for (float v : out) {
                            ASSERT_GE(v, -1e-5f);
                            ASSERT_LE(v, max + 1e-5f);
                        }
                        ASSERT_NEAR(blend_lum(out), lum, 1e-5f);
                    }
    }
}

}  // namespace
}  // namespace velmora::color
