// Gradient fills as pixels: the region loop against the per-pixel evaluator (any thread count),
// depth quantisation with dither, fills rendered as ink surfaces, and the effect ramp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <tbb/task_arena.h>

#include "velmora/color/color.hpp"
#include "velmora/render/gradient_fill.hpp"

namespace velmora::render {
namespace {

doc::GradientFill two_colour(doc::GradientStyle style) {
    doc::GradientFill g;
    g.stops = {{0.0f, Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}},
               {1.0f, Color{ColorMode::Rgb, {0.0f, 0.0f, 1.0f, 0.0f}, 0.5f}}};
    g.angle = 0.0f;
    g.style = style;
    return g;
}

TEST(GradientPixels, RegionMatchesEvaluatorOnAnyThreadCount) {
    for (const auto style :
         {doc::GradientStyle::Linear, doc::GradientStyle::Radial, doc::GradientStyle::Angle,
          doc::GradientStyle::Reflected, doc::GradientStyle::Diamond}) {
        auto g = two_colour(style);
        g.dither = true;
        const doc::Fill fill(g);
        const Rect bounds{0, 0, 120, 80}, region{-10, 5, 130, 70};
        const auto img = render_gradient_pixels(fill, region, bounds, true, 255.0f);
        ASSERT_EQ(img.pixels.size(), 140u * 65u);
        const color::GradientEvaluator e(gradient_ramp(g, 3),
                                         gradient_settings(g, bounds, true, 255.0f));
        std::vector<float> row(4 * 140);
        e.eval_row(-10, 40, 140, row.data());
        EXPECT_EQ(0, std::memcmp(row.data(), img.pixels[35 * 140].data(), row.size() * 4));
        compose::RgbaImage single;
        tbb::task_arena(1).execute(
            [&] { single = render_gradient_pixels(fill, region, bounds, true, 255.0f); });
        EXPECT_EQ(0, std::memcmp(single.data(), img.data(), img.pixels.size() * 16));
        for (const auto& p : img.pixels)
            for (int c = 0; c < 3; ++c)
                ASSERT_FLOAT_EQ(p[c] * 255.0f, std::round(p[c] * 255.0f));
    }
}

TEST(GradientPixels, NonGradientsAndEmptyRegions) {
    const auto solid =
        render_gradient_pixels(doc::Fill(doc::kRgbWhite), {0, 0, 4, 4}, {0, 0, 4, 4}, false, 0.0f);
    ASSERT_EQ(solid.pixels.size(), 16u);
    EXPECT_EQ(solid.pixels[5], (compose::Rgba{0, 0, 0, 0}));
    EXPECT_TRUE(render_gradient_pixels(doc::Fill(two_colour(doc::GradientStyle::Linear)),
                                       {3, 0, 3, 9}, {0, 0, 4, 4}, false, 0.0f)
                    .pixels.empty());
}

TEST(FillSurface, SolidGradientAndPattern) {
    EXPECT_FALSE(render_fill_surface(doc::Fill(doc::PatternFill{}), {0, 0, 8, 8}, {0, 0, 8, 8},
                                     SampleFormat::U8));
    const Color red{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
    const auto solid =
        render_fill_surface(doc::Fill(red), {2, 2, 6, 6}, {0, 0, 8, 8}, SampleFormat::F32);
    ASSERT_TRUE(solid);
    EXPECT_EQ(solid->format(), (PixelFormat{ColorMode::Cmyk, SampleFormat::F32, true}));
    const Color ink = color::convert_to(red, ColorMode::Cmyk);
    float px[5];
    solid->get_pixel(3, 3, px);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(px[i], ink.c[i]);
    EXPECT_EQ(px[4], 1.0f);
    solid->get_pixel(7, 7, px);
    EXPECT_EQ(px[4], 0.0f);

    const auto g = two_colour(doc::GradientStyle::Linear);
    const auto grad =
        render_fill_surface(doc::Fill(g), {0, 0, 100, 4}, {0, 0, 100, 4}, SampleFormat::F32);
    ASSERT_TRUE(grad);
    const Color blue_ink = color::convert_to(g.stops[1].color, ColorMode::Cmyk);
    grad->get_pixel(99, 1, px);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(px[i], ink.c[i] + (blue_ink.c[i] - ink.c[i]) * 0.99f, 1e-5f);
    EXPECT_NEAR(px[4], 1.0f - 0.5f * 0.99f, 1e-5f);
}

TEST(EffectRamp, SamplesStopsInStoredOrder) {
    doc::Gradient g;
    g.stops = {{0.2f, doc::kRgbBlack}, {0.8f, doc::kRgbWhite}};
    const auto r = EffectGradientRamp::from_gradient(g);
    EXPECT_EQ(r.sample(0.1f), (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(r.sample(0.2f), (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_FLOAT_EQ(r.sample(0.5f)[1], 0.5f);
    EXPECT_EQ(r.sample(0.8f), (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(r.sample(0.95f), (std::array<float, 4>{1, 1, 1, 1}));
    g.stops.clear();
    g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    const auto grey = EffectGradientRamp::from_gradient(g);
    EXPECT_FLOAT_EQ(grey.sample(0.3f)[0], 0.3f);
    EXPECT_FLOAT_EQ(grey.sample(0.3f)[3], 0.7f);
}

}  // namespace
}  // namespace velmora::render
