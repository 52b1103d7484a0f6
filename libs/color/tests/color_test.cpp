// Colour values between modes and the Lab formulas.
#include <gtest/gtest.h>

#include <cmath>

#include "velmora/color/cmyk.hpp"
#include "velmora/color/color.hpp"

namespace velmora::color {
namespace {

Color make(ColorMode m, float a, float b = 0, float c = 0, float d = 0, float alpha = 1) {
    Color col;
    col.mode = m;
    col.c = {a, b, c, d};
    col.alpha = alpha;
    return col;
}

TEST(ColorConvert, SameModeAndRgbLikeModesReturnTheColourUnchanged) {
    const Color rgb = make(ColorMode::Rgb, 0.2f, 0.4f, 0.6f, 0.0f, 0.3f);
    EXPECT_EQ(convert_to(rgb, ColorMode::Indexed), rgb);
    EXPECT_EQ(convert_to(rgb, ColorMode::Multichannel), rgb);
    const Color cmyk = make(ColorMode::Cmyk, 2.0f, -1.0f, 0.5f, 0.25f);  // out of range kept
    EXPECT_EQ(convert_to(cmyk, ColorMode::Cmyk), cmyk);
}

TEST(ColorConvert, GrayToRgbLikeGivesRgbAndRgbToGrayUsesConversionLuma) {
    EXPECT_EQ(convert_to(make(ColorMode::Grayscale, 0.3f, 0, 0, 0, 0.5f), ColorMode::Multichannel),
              make(ColorMode::Rgb, 0.3f, 0.3f, 0.3f, 0.0f, 0.5f));
    const Color g = convert_to(make(ColorMode::Rgb, 1.0f, 0.0f, 0.0f), ColorMode::Duotone);
    EXPECT_EQ(g.mode, ColorMode::Duotone);
    EXPECT_EQ(g.c[0], 0.299f);
    // Unclamped: gray of an out-of-range colour passes through.
    EXPECT_FLOAT_EQ(convert_to(make(ColorMode::Rgb, 2, 2, 2), ColorMode::Grayscale).c[0], 2.0f);
}

TEST(ColorConvert, AlphaIsKeptByEveryConversion) {
    const Color src = make(ColorMode::Rgb, 0.1f, 0.7f, 0.3f, 0.0f, 0.42f);
    for (std::size_t m = 0; m < kColorModeCount; ++m) {
        const Color out = convert_to(src, static_cast<ColorMode>(m));
        EXPECT_EQ(out.alpha, 0.42f) << m;
        EXPECT_EQ(convert_to(out, ColorMode::Rgb).alpha, 0.42f) << m;
    }
}

TEST(ColorConvert, LabColourRoundTripsThroughRgb) {
    const Color lab = convert_to(make(ColorMode::Rgb, 0.8f, 0.3f, 0.1f), ColorMode::Lab);
    EXPECT_EQ(lab.mode, ColorMode::Lab);
    EXPECT_EQ(lab.c[3], 0.0f);
    const auto rgb = to_rgb(lab);
    EXPECT_NEAR(rgb[0], 0.8f, 1e-4);
    EXPECT_NEAR(rgb[1], 0.3f, 1e-4);
    EXPECT_NEAR(rgb[2], 0.1f, 1e-4);
}

TEST(Lab, WhiteAndKnownValues) {
    const auto lab = srgb_to_lab({1, 1, 1});
    EXPECT_NEAR(lab[0], 100.0f, 0.01f);
    EXPECT_NEAR(lab[1], 0.0f, 0.01f);
    EXPECT_NEAR(lab[2], 0.0f, 0.01f);
    const auto rgb = lab_to_srgb({100, 0, 0});
    for (float v : rgb)
        EXPECT_NEAR(v, 1.0f, 0.001f);
    // Sample encoding (0.5, 0.5, 0.5) means L 50, a -0.5, b -0.5.
    const auto mid = to_rgb(make(ColorMode::Lab, 0.5f, 0.5f, 0.5f));
    const auto direct = lab_to_srgb({50.0f, -0.5f, -0.5f});
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(mid[i], direct[i]);
    // Pure sRGB red: the D50 reference gives about L 54.3, a 80.8, b 69.9.
    const auto red = srgb_to_lab({1, 0, 0});
    EXPECT_NEAR(red[0], 54.29f, 0.05f);
    EXPECT_NEAR(red[1], 80.8f, 0.2f);
    EXPECT_NEAR(red[2], 69.9f, 0.2f);
}

TEST(Lab, OutOfGamutComesBackClamped) {
    const auto rgb = lab_to_srgb({50.0f, 120.0f, -120.0f});
    for (float v : rgb) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    EXPECT_EQ(lab_to_srgb({0.0f, 0.0f, 0.0f})[0], 0.0f);
}

TEST(ModeValues, CountsAndAlpha) {
    struct Case {
        ColorMode mode;
        bool alpha;
        int count;
    } cases[] = {{ColorMode::Bitmap, false, 1}, {ColorMode::Grayscale, true, 2},
                 {ColorMode::Rgb, true, 4},     {ColorMode::Indexed, false, 3},
                 {ColorMode::Lab, true, 4},     {ColorMode::Cmyk, true, 5},
                 {ColorMode::Cmyk, false, 4}};
    for (const auto& c : cases) {
        std::array<float, 5> out{};
        EXPECT_EQ(rgb_to_mode_values(c.alpha, c.mode, {1, 1, 1, 0.25f}, out), c.count);
        if (c.alpha) {
            EXPECT_EQ(out[static_cast<std::size_t>(c.count - 1)], 0.25f);
        }
    }
}

}  // namespace
}  // namespace velmora::color
