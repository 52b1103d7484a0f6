// Tile blending for fill and stroke, and the paint bucket's pieces.
#include "velmora/tileops/blend_tiles.hpp"

#include <gtest/gtest.h>

#include "blend_pixel.hpp"
#include "test_util.hpp"
#include "tile_common.hpp"

namespace velmora::tileops {
namespace {

using raster::Surface;
using namespace testing;

const PixelFormat kRgbaF{ColorMode::Rgb, SampleFormat::F32, true};

/// Blends `fill` into `s` over `area` the way the fill commands do.
tl::expected<void, TileOpError> blend(Surface& s, const Rect& area, const FillSource& fill,
                                      const BlendParams& p, const Surface* sel = nullptr) {
    TileBlendInput in{area, sel, make_uniform_fill_tile(s.format(), fill, p), p, s.format(), fill};
    auto out = par_blend_stroke_tiles(in, s.take_tiles_in(area));
    if (!out)
        return tl::unexpected(out.error());
    for (auto& [k, t] : *out)
        s.insert_tile(k, t);
    return {};
}

FillSource colour(float r, float g, float b, float a = 1.0f) {
    FillSource f;
    f.color = {r, g, b, a};
    return f;
}

// (old pixel, source colour, params) -> new pixel, on one float pixel.
TEST(BlendStrokeTiles, CompositingRulesTable) {
    struct Case {
        const char* name;
        Rgba old;
        Rgba src;
        BlendParams p;
        Rgba expect;
    };
    const Case cases[] = {
        {"half opacity over opaque", {0, 0, 1, 1}, {1, 0, 0, 1}, {0.5f}, {0.5f, 0, 0.5f, 1}},
        {"onto transparent", {0, 0, 0, 0}, {1, 0.5f, 0, 1}, {0.5f}, {1, 0.5f, 0, 0.5f}},
        {"preserve onto transparent",
         {0, 0, 0, 0},
         {1, 1, 1, 1},
         {0.5f, BlendMode::Normal, true},
         {0.5f, 0.5f, 0.5f, 0}},
        {"history replace with a transparent source",
         {1, 1, 1, 1},
         {0.3f, 0.3f, 0.3f, 0},
         {1.0f, BlendMode::Normal, false, true},
         {0, 0, 0, 0}},
        {"opacity 0", {0.2f, 0.2f, 0.2f, 1}, {1, 1, 1, 1}, {0.0f}, {0.2f, 0.2f, 0.2f, 1}},
        {"multiply",
         {0.5f, 0.5f, 0.5f, 1},
         {0.5f, 1, 0, 1},
         {1.0f, BlendMode::Multiply},
         {0.25f, 0.5f, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s = Surface::new_filled(kRgbaF, c.old);
        ASSERT_TRUE(blend(s, {0, 0, 2, 2}, colour(c.src[0], c.src[1], c.src[2], c.src[3]), c.p));
        const auto p = pixel(s, 1, 1);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(p[k], c.expect[k], 1e-6) << k;
    }
}

TEST(BlendStrokeTiles, UniformTileOnlyForOpaqueNormalFills) {
    Surface s = random_surface(rgba8(), {0, 0, 512, 256}, 21);
    ASSERT_TRUE(blend(s, {0, 0, 512, 256}, colour(0, 1, 0), {}));
    EXPECT_EQ(s.tile(0, 0)->get(), s.tile(1, 0)->get());

    Surface t = random_surface(rgba8(), {0, 0, 256, 256}, 22);
    const auto before = t.read_interleaved({0, 0, 256, 256});
    ASSERT_TRUE(blend(t, {0, 0, 256, 256}, colour(0, 1, 0), {1.0f, BlendMode::Normal, true}));
    const auto after = t.read_interleaved({0, 0, 256, 256});
    for (std::size_t i = 0; i < after.size(); i += 4) {
        ASSERT_EQ(after[i + 3], before[i + 3]);
        ASSERT_EQ(after[i + 1], 255);
    }
    EXPECT_EQ(make_uniform_fill_tile(rgba8(), colour(1, 1, 1, 0.5f), {}), nullptr);
}

TEST(BlendStrokeTiles, SharedTilesAreCopiedUniqueOnesChangedInPlace) {
    Surface s = random_surface(rgba8(), {0, 0, 256, 256}, 23);
    const Surface history = s;  // shares the tile
    ASSERT_TRUE(blend(s, {0, 0, 256, 256}, colour(1, 0, 0), {0.5f}));
    EXPECT_NE(s.tile(0, 0)->get(), history.tile(0, 0)->get());
    EXPECT_NE(history.read_interleaved({0, 0, 4, 4}), s.read_interleaved({0, 0, 4, 4}));
    const auto* before = s.tile(0, 0)->get();
    ASSERT_TRUE(blend(s, {0, 0, 256, 256}, colour(0, 0, 1), {0.5f}));
    EXPECT_EQ(s.tile(0, 0)->get(), before);
}

TEST(BlendStrokeTiles, DissolveDrawsAboutHalfTheSameEveryRun) {
    auto run = [] {
        Surface s = Surface::new_filled(kRgbaF, Rgba{0, 0, 0, 1});
        EXPECT_TRUE(blend(s, {0, 0, 256, 256}, colour(1, 1, 1), {0.5f, BlendMode::Dissolve}));
        return s.read_region({0, 0, 256, 256});
    };
    const auto a = run();
    EXPECT_EQ(a, run());
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        ASSERT_TRUE(a[i] == 0.0f || a[i] == 1.0f);
        drawn += a[i] == 1.0f;
    }
    EXPECT_NEAR(static_cast<double>(drawn) / 65536, 0.5, 0.02);
    // The comparison is strict: a hash of all ones in its low 16 bits is never drawn.
    int x = 0;
    while (x < (1 << 22) && detail::dissolve_draws(x, 0, 1.0f))
        ++x;
    EXPECT_LT(x, 1 << 22);  // such a pixel exists, and full weight does not draw it
}

TEST(BlendStrokeTiles, PixelsSourceAndExactCmyk) {
    Surface s = Surface::new_filled(kRgbaF, Rgba{0, 0, 1, 1});
    const std::vector<Rgba> px(4, Rgba{1, 0, 0, 1});
    FillSource f;
    f.kind = FillSource::Kind::Pixels;
    f.rect = {0, 0, 2, 2};
    f.pixels = px;
    ASSERT_TRUE(blend(s, {0, 0, 4, 4}, f, {}));
    EXPECT_EQ(pixel(s, 1, 1), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(pixel(s, 3, 3), (std::vector<float>{0, 0, 1, 1}));  // outside: transparent source

    const PixelFormat cmyk{ColorMode::Cmyk, SampleFormat::F32, true};
    Surface c = Surface::new_transparent(cmyk);
    FillSource ink = colour(0.2f, 0.3f, 0.4f);
    ink.kind = FillSource::Kind::ColorWithCmyk;
    ink.cmyk = {0.1f, 0.2f, 0.3f, 0.4f};
    Surface sel = mask_of(SampleFormat::F32, {0, 0, 1, 1}, 1.0f);
    const float half[1] = {0.5f};
    sel.fill_rect({1, 0, 2, 1}, half);
    ASSERT_TRUE(blend(c, {0, 0, 2, 1}, ink, {}, &sel));
    EXPECT_EQ(pixel(c, 0, 0), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 1.0f}));
    EXPECT_NE(pixel(c, 1, 0)[0], 0.1f);
    EXPECT_NEAR(pixel(c, 1, 0)[4], 0.5f, 1e-6);
}

TEST(BlendStrokeTiles, OutOfMemoryOnASharedTile) {
    Surface s = random_surface(rgba8(), {0, 0, 512, 10}, 24);
    const Surface history = s;
    detail::fail_tile_allocations_after(1);
    auto r = blend(s, {0, 0, 512, 10}, colour(1, 0, 0), {0.5f});
    detail::fail_tile_allocations_after(-1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "not enough memory while blending a pixel tile (not enough memory to allocate "
              "262144 bytes); the document was not changed");
}

BucketFillInput bucket(const Surface& target, std::span<const std::uint8_t> cov, const Rect& r) {
    BucketFillInput in;
    in.coverage = cov;
    in.coverage_rect = r;
    in.target = &target;
    in.mode = static_cast<std::uint8_t>(BlendMode::Normal);
    return in;
}

TEST(BucketFill, CoverageClearSelectionAndPieces) {
    const Surface t = Surface::new_filled(kRgbaF, Rgba{0, 0, 0, 1});
    const std::vector<std::uint8_t> cov = {255, 128, 0, 255};
    BucketFillInput in = bucket(t, cov, {0, 0, 4, 1});
    const auto pieces = bucket_pieces({0, 0, 300, 1});
    ASSERT_EQ(pieces.size(), 2u);
    auto out = par_bucket_fill_color_tiles(in, pieces, {1, 1, 1, 1});
    ASSERT_EQ(out.size(), 1u);  // the second piece lies outside the filled pixels
    const auto& v = out[0].samples;
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_NEAR(v[4], 128 / 255.0f, 1e-6);
    EXPECT_EQ(v[7], 1.0f);
    EXPECT_EQ(v[8], 0.0f);

    in.mode = kBucketClear;
    out = par_bucket_fill_color_tiles(in, pieces, {1, 1, 1, 1});
    EXPECT_EQ(out[0].samples[3], 0.0f);
    EXPECT_NEAR(out[0].samples[7], 127 / 255.0f, 1e-6);
    in.preserve_transparency = true;
    out = par_bucket_fill_color_tiles(in, pieces, {1, 1, 1, 1});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].samples[3], 1.0f);

    in = bucket(t, cov, {0, 0, 4, 1});
    const Surface sel = mask_of(SampleFormat::U8, {3, 0, 4, 1}, 1.0f);  // protects x 0..2
    in.selection = &sel;
    out = par_bucket_fill_color_tiles(in, pieces, {1, 1, 1, 1});
    EXPECT_EQ(out[0].samples[0], 0.0f);
    EXPECT_EQ(out[0].samples[12], 1.0f);
}

TEST(BucketFill, PatternIsReadAtEachPixelsOwnPosition) {
    const Surface t = Surface::new_transparent(kRgbaF);
    const Rect bounds{250, 0, 262, 1};
    const std::vector<std::uint8_t> cov(12, 255);
    std::vector<Rgba> image;
    for (int i = 0; i < 12; ++i)
        image.push_back({static_cast<float>(i) / 11, 0, 0, 1});
    const auto out =
        par_bucket_fill_tiles(bucket(t, cov, bounds), bucket_pieces(bounds), image, bounds);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0].samples[5 * 4], 5 / 11.0f, 1e-6);
    EXPECT_NEAR(out[1].samples[0], 6 / 11.0f, 1e-6);
}

TEST(BucketFill, ExactCmykAtFullCoverage) {
    const Surface t = Surface::new_transparent({ColorMode::Cmyk, SampleFormat::F32, true});
    const std::vector<std::uint8_t> cov = {255, 128};
    BucketFillInput in = bucket(t, cov, {0, 0, 2, 1});
    in.exact_cmyk = std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f};
    const auto out =
        par_bucket_fill_color_tiles(in, bucket_pieces({0, 0, 2, 1}), {0.5f, 0.5f, 0.5f, 1});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::vector<float>(out[0].samples.begin(), out[0].samples.begin() + 5),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 1.0f}));
    EXPECT_NE(out[0].samples[5], 0.1f);
}

}  // namespace
}  // namespace velmora::tileops
