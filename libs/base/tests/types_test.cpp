#include "velmora/base/types.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

TEST(PixelFormat, SamplesAndBytesPerPixel) {
    struct Case {
        PixelFormat f;
        int samples;
        int bytes;
    };
    const Case cases[] = {
        {{ColorMode::Indexed, SampleFormat::U8, true}, 4, 4},
        {{ColorMode::Duotone, SampleFormat::U16, false}, 1, 2},
        {{ColorMode::Rgb, SampleFormat::U16, true}, 4, 8},
        {{ColorMode::Cmyk, SampleFormat::F32, false}, 4, 16},
        {{ColorMode::Cmyk, SampleFormat::F32, true}, 5, 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.f.samples_per_pixel(), c.samples) << to_debug_string(c.f);
        EXPECT_EQ(c.f.bytes_per_pixel(), c.bytes) << to_debug_string(c.f);
    }
}

TEST(Color, EqualityComparesUnusedComponentsAndNaN) {
    Color a{ColorMode::Grayscale, {0.5f, 0, 0, 0}, 1.0f};
    Color b = a;
    EXPECT_EQ(a, b);
    b.c[3] = 0.25f;
    EXPECT_NE(a, b);
    Color n{ColorMode::Rgb, {NAN, 0, 0, 0}, 1.0f};
    EXPECT_FALSE(n == n);
}

TEST(Rect, EmptyAndSizes) {
    EXPECT_TRUE((Rect{0, 0, 0, 0}).is_empty());
    EXPECT_TRUE((Rect{5, 0, 4, 10}).is_empty());
    EXPECT_EQ((Rect{5, 0, 4, 10}).width(), 0u);
    Rect wide{INT32_MIN, 0, INT32_MAX, 1};
    EXPECT_EQ(wide.width(), 0xFFFFFFFFu);
}

TEST(Names, RoundTripEveryVariant) {
    for (std::size_t i = 0; i < kBlendModeCount; ++i) {
        auto b = static_cast<BlendMode>(i);
        EXPECT_EQ(parse_blend_mode(name(b)), b);
    }
    for (std::size_t i = 0; i < kColorModeCount; ++i) {
        auto m = static_cast<ColorMode>(i);
        EXPECT_EQ(parse_color_mode(name(m)), m);
    }
    EXPECT_EQ(name(BlendMode::PaintNetColorDodge), "PaintNetColorDodge");
    EXPECT_FALSE(parse_blend_mode("normal").has_value());
}

TEST(DebugString, FieldsInOrder) {
    EXPECT_EQ(to_debug_string(PixelFormat{ColorMode::Rgb, SampleFormat::U8, true}),
              "PixelFormat { mode: Rgb, sample: U8, alpha: true }");
    EXPECT_EQ(to_debug_string(Rect{1, 2, 3, 4}), "Rect { x0: 1, y0: 2, x1: 3, y1: 4 }");
}

TEST(DebugString, RealsKeepAFraction) {
    EXPECT_EQ(format_real(700.0), "700.0");
    EXPECT_EQ(format_real(0.1f), "0.1");
    EXPECT_EQ(format_real(1e300), "1e+300");
}
