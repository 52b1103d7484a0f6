#include <gtest/gtest.h>

#include <cmath>

#include "test_paths.hpp"
#include "velmora/vector/coverage_surface.hpp"
#include "velmora/vector/shape_render.hpp"

using namespace velmora;
using namespace velmora::vector;
using namespace velmora::vector::testing;

namespace {

const Color kRed{ColorMode::Rgb, {1, 0, 0, 0}, 1};
const Color kBlue{ColorMode::Rgb, {0, 0, 1, 0}, 1};

PaintRender gradient(doc::GradientStyle style, std::vector<PaintRender::Stop> stops,
                     Frame frame = {0, 0, 100, 100}) {
    PaintRender::Gradient g;
    g.style = style;
    g.stops = std::move(stops);
    g.frame = frame;
    return {g};
}

const std::vector<PaintRender::Stop> kBlackWhite{{0, {0, 0, 0}, 1}, {1, {1, 1, 1}, 1}};

// The undithered black-to-white linear value at x over the frame 0..100.
// Paints are evaluated at pixel centres: column x is sampled at x + 0.5.
float lin_value(int column) {
    return static_cast<float>(std::clamp((column - 50) / 100.0 + 0.5, 0.0, 1.0));
}

Rgba at_column(const PaintRender& p, int x, int y = 0) {
    return p.color_at(x + 0.5, y + 0.5);
}

ShapeSource source(const doc::Path& p, const doc::Fill* fill, const doc::ShapeStroke* stroke,
                   float density = 1, float feather = 0) {
    return {&p, fill, stroke, density, feather};
}

}  // namespace

TEST(Paint, GradientPositions) {
    const PaintRender lin = gradient(doc::GradientStyle::Linear, kBlackWhite);
    for (auto [x, t] : {std::pair{0.0, 0.0}, {50.0, 0.5}, {100.0, 1.0}, {150.0, 1.0}}) {
        EXPECT_NEAR(at_column(lin, static_cast<int>(x), 37)[0], t, 1e-6) << x;
    }
    const PaintRender radial = gradient(doc::GradientStyle::Radial, kBlackWhite);
    EXPECT_NEAR(radial.color_at(75, 50)[0], 0.5, 1e-6);  // half of half the frame width
    EXPECT_NEAR(radial.color_at(100, 50)[0], 1.0, 1e-6);
    EXPECT_NEAR(radial.color_at(150, 50)[0], 1.0, 1e-6);
    const PaintRender angle = gradient(doc::GradientStyle::Angle, kBlackWhite);
    EXPECT_NEAR(angle.color_at(80, 50)[0], 0.0, 1e-6);
    EXPECT_GT(angle.color_at(80, 49.9)[0], 0.99);
    EXPECT_LT(angle.color_at(80, 50.1)[0], 0.01);
}

TEST(Paint, StopsMidpointsOpacityAndDither) {
    // Two stops at one location make a hard edge.
    const PaintRender hard =
        gradient(doc::GradientStyle::Linear,
                 {{0, {0, 0, 0}, 1}, {0.5, {1, 0, 0}, 1}, {0.5, {0, 0, 1}, 1}, {1, {0, 1, 0}, 1}});
    EXPECT_NEAR(at_column(hard, 49)[0], 0.98, 1e-5);
    EXPECT_NEAR(at_column(hard, 51)[2], 0.98, 1e-5);
    auto with_midpoint = [](float m) {
        PaintRender p = gradient(doc::GradientStyle::Linear, kBlackWhite);
        std::get<PaintRender::Gradient>(p.value).midpoints = {m};
        return p;
    };
    EXPECT_NEAR(at_column(with_midpoint(0.25f), 25)[0], 0.5, 1e-6);
    EXPECT_NEAR(at_column(with_midpoint(0.01f), 5)[0], 0.5, 1e-6);  // held to 0.05
    EXPECT_NEAR(at_column(with_midpoint(0.5000001f), 30)[0], 0.3, 1e-6);
    PaintRender op = gradient(doc::GradientStyle::Linear, kBlackWhite);
    std::get<PaintRender::Gradient>(op.value).opacity_stops = {{0, 1}, {1, 0}};
    EXPECT_NEAR(at_column(op, 75)[3], 0.25, 1e-6);
    PaintRender d = gradient(doc::GradientStyle::Linear, kBlackWhite);
    std::get<PaintRender::Gradient>(d.value).dither = true;
    float largest = 0;
    for (int x = 0; x < 100; ++x) {
        const float noise = at_column(d, x, 3)[0] - lin_value(x);
        largest = std::max(largest, std::abs(noise));
        EXPECT_EQ(d.color_at(x + 0.5, 3.5), d.color_at(x + 0.5, 3.5));
    }
    EXPECT_LE(largest, 0.5f / 255 + 1e-6f);
    EXPECT_GT(largest, 0.0f);
    EXPECT_EQ(PaintRender{}.color_at(1, 1), (Rgba{0, 0, 0, 0}));
}

TEST(Paint, PreparedGradientsSortAndSnap) {
    doc::GradientFill g;
    g.stops = {{0.7f, kRed}, {0.2f, kBlue}, {0.2f, kRed}};
    g.angle = 0;
    g.align = true;
    const PaintRender p = prepare_paint(doc::Fill(g), {0, 0, 0, 0}, {0, 0, 500, 500});
    const auto& pg = std::get<PaintRender::Gradient>(p.value);
    ASSERT_EQ(pg.stops.size(), 3u);
    EXPECT_EQ(pg.stops[0].rgb, (std::array<float, 3>{0, 0, 1}));  // equal locations keep order
    EXPECT_EQ(pg.stops[1].rgb, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(pg.frame, (Frame{0, 0, 0, 0}));  // a 1 × 1 frame: the ends stay apart < 0.5 px
    EXPECT_EQ(pg.angle, 0.0f);
    EXPECT_EQ(pg.scale, 1.0f);
    const PaintRender solid = prepare_paint(doc::Fill(kBlue), {}, {});
    EXPECT_EQ(solid.color_at(3, 3), (Rgba{0, 0, 1, 1}));
}

TEST(ShapeRender, Preparation) {
    const doc::Path sq = path_of({square(10, 10, 20)});
    const doc::Fill fill(kRed);
    const Rect clip{0, 0, 100, 100};
    EXPECT_FALSE(prepare_shape_render(source(sq, nullptr, nullptr), 0.01, clip, clip).bounds);
    auto kind = [&](float density, float feather) {
        const auto r =
            prepare_shape_render(source(sq, &fill, nullptr, density, feather), 0.01, clip, clip);
        return std::pair{r.fill->coverage.value.index(), r.bounds};
    };
    EXPECT_EQ(kind(1, 0), (std::pair{std::size_t(0), std::optional<Rect>(Rect{10, 10, 31, 31})}));
    EXPECT_EQ(kind(1, NAN).first, 0u);
    EXPECT_EQ(kind(0.5f, 0), (std::pair{std::size_t(1), std::optional<Rect>(kEverything)}));
    EXPECT_EQ(kind(NAN, 2), (std::pair{std::size_t(2), std::optional<Rect>(Rect{0, 0, 40, 40})}));
    EXPECT_EQ(kind(0.5f, 2).second, kEverything);
    const auto big = prepare_shape_render(source(sq, &fill, nullptr, 1, 5000), 0.01, clip, clip);
    EXPECT_EQ(std::get<FillCoverage::Feathered>(big.fill->coverage.value).rect, clip);
    const doc::Path inv = path_of({square(10, 10, 20)}, doc::FillRule::NonZero, true);
    const auto fi = prepare_shape_render(source(inv, &fill, nullptr, 1, 3), 0.01, clip, clip);
    EXPECT_EQ(std::get<FillCoverage::Feathered>(fi.fill->coverage.value).outside, 1.0f);
    EXPECT_EQ(fi.bounds, kEverything);
    doc::ShapeStroke stroke;
    stroke.width = 0;
    EXPECT_FALSE(prepare_shape_render(source(sq, nullptr, &stroke), 0.01, clip, clip).stroke);
    stroke.width = 4;
    stroke.opacity = 0;
    EXPECT_FALSE(prepare_shape_render(source(sq, nullptr, &stroke), 0.01, clip, clip).stroke);
    stroke.opacity = 2;
    stroke.align = doc::StrokeAlign::Inside;
    const doc::Path open = path_of({polygon({{10, 10}, {30, 10}, {30, 30}}, false)});
    const auto centred = prepare_shape_render(source(open, nullptr, &stroke), 0.01, clip, clip);
    EXPECT_FALSE(centred.stroke_clip);
    EXPECT_EQ(centred.stroke_opacity, 1.0f);
    EXPECT_EQ(centred.bounds, (Rect{10, 8, 33, 31}));  // butt ends, mitred corner
}

TEST(ShapeRender, PixelsOfFillsAndStrokes) {
    const doc::Path sq = path_of({square(10, 10, 20)});
    const doc::Fill fill(kRed);
    const Rect rect{0, 0, 40, 40};
    auto at = [&](const std::vector<Rgba>& px, int x, int y) { return px[y * 40 + x]; };
    const auto dens = render_shape_rgba(
        prepare_shape_render(source(sq, &fill, nullptr, 0.6f), 0.01, rect, rect), rect);
    EXPECT_FLOAT_EQ(at(dens, 15, 15)[3], 1.0f);
    EXPECT_FLOAT_EQ(at(dens, 2, 2)[3], 0.4f);
    const doc::Fill pattern{doc::PatternFill{}};
    const auto pat = render_shape_rgba(
        prepare_shape_render(source(sq, &pattern, nullptr), 0.01, rect, rect), rect);
    EXPECT_EQ(at(pat, 15, 15), (Rgba{0, 0, 0, 0}));
    doc::ShapeStroke stroke;
    stroke.width = 4;
    stroke.paint = doc::Fill(kBlue);
    stroke.opacity = 0.5f;
    for (auto align : {doc::StrokeAlign::Inside, doc::StrokeAlign::Outside}) {
        stroke.align = align;
        const auto px = render_shape_rgba(
            prepare_shape_render(source(sq, nullptr, &stroke), 0.01, rect, rect), rect);
        const bool inside = align == doc::StrokeAlign::Inside;
        EXPECT_EQ(at(px, 8, 20)[3], inside ? 0.0f : 0.5f);   // wholly outside the path
        EXPECT_EQ(at(px, 11, 20)[3], inside ? 0.5f : 0.0f);  // wholly inside
    }
    stroke.align = doc::StrokeAlign::Center;
    const auto both =
        render_shape_rgba(prepare_shape_render(source(sq, &fill, &stroke), 0.01, rect, rect), rect);
    EXPECT_EQ(at(both, 8, 20), (Rgba{0, 0, 1, 0.5f}));  // over transparent: the stroke colour
    EXPECT_FLOAT_EQ(at(both, 11, 20)[3], 1.0f);         // over the opaque fill
    EXPECT_NEAR(at(both, 11, 20)[0], 0.5f, 1e-6);
}

TEST(ShapeRender, StripBlocks) {
    const doc::Path wide = path_of({square(-50, 0, 1000)});
    const doc::Fill fill(kRed);
    const Rect canvas{-100, 0, 1000, 100};
    const ShapeRender r = prepare_shape_render(source(wide, &fill, nullptr), 0.01, canvas, canvas);
    const PixelFormat rgba{ColorMode::Rgb, SampleFormat::U8, true};
    const auto blocks = shape_strip_blocks(r, 4, rgba, {250, 0, 600, 4});
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].rect, (Rect{250, 0, 256, 4}));
    EXPECT_EQ(blocks[2].rect, (Rect{512, 0, 600, 4}));
    EXPECT_EQ(shape_strip_blocks(r, 4, rgba, {-60, 0, 10, 4})[0].rect, (Rect{-60, 0, 0, 4}));
    // A gray target without alpha gets the full luma even at a half-covered edge pixel.
    const doc::Path half = path_of({square(0.5, 0, 10)});
    const ShapeRender h = prepare_shape_render(source(half, &fill, nullptr), 0.01, canvas, canvas);
    const PixelFormat gray{ColorMode::Grayscale, SampleFormat::U8, false};
    const auto g = shape_strip_blocks(h, 1, gray, {0, 0, 4, 1});
    ASSERT_EQ(g.size(), 1u);
    EXPECT_FLOAT_EQ(g[0].samples[0], 0.299f);
    EXPECT_FLOAT_EQ(g[0].samples[1], 0.299f);
    // Blocks that show nothing are dropped.
    EXPECT_TRUE(shape_strip_blocks(h, 1, gray, {300, 0, 400, 1}).empty());
}
