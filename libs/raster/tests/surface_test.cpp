// The tiled surface: tile geometry, single pixels, copy-on-write sharing, taking tiles out,
// content and tile bounds, pruning, sharing uniform tiles and equality.
#include <gtest/gtest.h>

#include <random>

#include "velmora/raster/surface.hpp"

namespace velmora::raster {
namespace {

const PixelFormat kRgba8{ColorMode::Rgb, SampleFormat::U8, true};
const PixelFormat kGray8{ColorMode::Grayscale, SampleFormat::U8, false};

TEST(TileGeometry, CoordinatesAndSaturationAtTheI32Limits) {
    EXPECT_EQ(tile_of(-1), -1);
    EXPECT_EQ(tile_of(255), 0);
    EXPECT_EQ(tile_of(256), 1);
    EXPECT_EQ(tile_of(INT32_MIN), -8388608);
    EXPECT_EQ(tile_of(INT32_MAX), 8388607);
    struct Case {
        TileKey key;
        Rect rect;
    } cases[] = {
        {{0, 0}, {0, 0, 256, 256}},
        {{-1, 2}, {-256, 512, 0, 768}},
        {{-8388608, 8388607}, {INT32_MIN, 2147483392, INT32_MIN + 256, INT32_MAX}},
        {{-8388609, 8388608}, {INT32_MIN, INT32_MAX, INT32_MIN + 256, INT32_MAX}},
        {{INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX, INT32_MIN + 256, INT32_MAX}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tile_rect(c.key), c.rect) << c.key.tx << "," << c.key.ty;
}

TEST(Surface, NewSurfaceHasNoTilesAndEmptyBounds) {
    const Surface s = Surface::new_transparent(kRgba8);
    EXPECT_EQ(s.tile_count(), 0u);
    EXPECT_EQ(s.content_bounds(), (Rect{0, 0, 0, 0}));
    EXPECT_EQ(s.tile_bounds(), (Rect{0, 0, 0, 0}));
    EXPECT_FALSE(s.has_tile_in({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));
    const float red[4] = {1, 0, 0, 1};
    const Surface f = Surface::new_filled(kRgba8, red);
    EXPECT_EQ(std::vector<std::uint8_t>(f.default_pixel().begin(), f.default_pixel().end()),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
    const float one[1] = {0.5f};  // missing samples leave zero bytes
    EXPECT_EQ(Surface::new_filled(kRgba8, one).default_pixel()[3], 0);
}

TEST(Surface, PixelAtMinusOneLiesInTileMinusOneAtLocal255) {
    Surface s = Surface::new_filled(kGray8, std::vector<float>{0.2f});
    float v = 0;
    s.get_pixel(-1, -1, {&v, 1});
    EXPECT_FLOAT_EQ(v, 51.0f / 255.0f);  // default pixel
    s.set_pixel(-1, -1, std::vector<float>{1.0f});
    ASSERT_NE(s.tile(-1, -1), nullptr);
    EXPECT_EQ((*s.tile(-1, -1))->bytes()[65535], 255);
    EXPECT_EQ((*s.tile(-1, -1))->bytes()[0], 51);
    EXPECT_EQ(s.content_bounds(), (Rect{-1, -1, 0, 0}));
}

TEST(Surface, GetPixelWritesOnlyWhatFits) {
    Surface s = Surface::new_transparent(kRgba8);
    s.set_pixel(3, 4, std::vector<float>{1, 1, 1, 1});
    std::array<float, 3> two{-7, -7, -7};
    s.get_pixel(3, 4, std::span<float>(two).first(2));
    EXPECT_EQ(two, (std::array<float, 3>{1, 1, -7}));
    s.set_pixel(3, 4, std::vector<float>{0.0f});  // the other samples keep their value
    EXPECT_EQ(s.pixel_rgba(3, 4), (std::array<float, 4>{0, 1, 1, 1}));
}

TEST(Surface, DefaultWriteStoresATileThatPruningRemoves) {
    Surface s = Surface::new_transparent(kRgba8);
    s.set_pixel(10, 10, std::vector<float>{0, 0, 0, 0});
    EXPECT_EQ(s.content_bounds(), (Rect{0, 0, 0, 0}));
    EXPECT_EQ(s.tile_bounds(), (Rect{0, 0, 256, 256}));
    EXPECT_TRUE(s.has_tile_in({255, 255, 256, 256}));
    EXPECT_FALSE(s.has_tile_in({256, 0, 300, 10}));
    s.prune_uniform_tiles();
    EXPECT_EQ(s.tile_count(), 0u);
}

TEST(Surface, ContentBoundsCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> pixels;
        Rect want;
    } cases[] = {
        {"negative x, tile row 1", {{-1, 300}}, {-1, 300, 0, 301}},
        {"tile corners", {{0, 0}, {255, 255}}, {0, 0, 256, 256}},
        {"far apart", {{-700, 5}, {1000, -900}, {3, 2000}}, {-700, -900, 1001, 2001}},
    };
    for (const auto& c : cases) {
        Surface s = Surface::new_transparent(kGray8);
        for (auto [x, y] : c.pixels)
            s.set_pixel(x, y, std::vector<float>{1.0f});
        EXPECT_EQ(s.content_bounds(), c.want) << c.name;
    }
}

TEST(Surface, ContentBoundsMatchesAScanOfEveryPixel) {
    std::mt19937 rng(7);
    Surface s = Surface::new_filled(kGray8, std::vector<float>{0.5f});
    Rect want{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int i = 0; i < 40; ++i) {
        const int x = static_cast<int>(rng() % 1500) - 700,
                  y = static_cast<int>(rng() % 1500) - 700;
        s.set_pixel(x, y, std::vector<float>{i % 2 ? 0.0f : 1.0f});
        want = {std::min(want.x0, x), std::min(want.y0, y), std::max(want.x1, x + 1),
                std::max(want.y1, y + 1)};
    }
    s.set_pixel(2000, 2000, std::vector<float>{0.5f});  // a tile of default pixels only
    EXPECT_EQ(s.content_bounds(), want);
}

TEST(Surface, ContentBoundsCountsNegativeZeroInF32) {
    Surface s = Surface::new_transparent({ColorMode::Grayscale, SampleFormat::F32, false});
    s.set_pixel(7, 9, std::vector<float>{-0.0f});
    EXPECT_EQ(s.content_bounds(), (Rect{7, 9, 8, 10}));
}

TEST(Surface, ContentBoundsSaturateForTilesBeyondTheExactRange) {
    Surface s = Surface::new_transparent(kGray8);
    s.insert_tile({8388608, 0}, Tile::new_uniform(kGray8, std::vector<float>{1.0f}));
    EXPECT_EQ(s.tile_bounds(), (Rect{INT32_MAX, 0, INT32_MAX, 256}));
    EXPECT_EQ(s.content_bounds(), (Rect{INT32_MAX, 0, INT32_MAX, 256}));
    s.insert_tile({-8388609, -1}, Tile::new_uniform(kGray8, std::vector<float>{1.0f}));
    EXPECT_EQ(s.tile_bounds(), (Rect{INT32_MIN, -256, INT32_MAX, 256}));
}

TEST(Surface, CloneSharesTilesAndAWriteCopiesOnlyItsTile) {
    Surface a = Surface::new_transparent(kRgba8);
    a.set_pixel(0, 0, std::vector<float>{1, 0, 0, 1});
    a.set_pixel(300, 0, std::vector<float>{0, 1, 0, 1});
    const Surface b = a;
    EXPECT_TRUE(a.shares_tile_with(b, {0, 0}));
    EXPECT_TRUE(a.shares_tile_with(b, {1, 0}));
    a.set_pixel(1, 0, std::vector<float>{0, 0, 1, 1});
    EXPECT_FALSE(a.shares_tile_with(b, {0, 0}));
    EXPECT_TRUE(a.shares_tile_with(b, {1, 0}));
    EXPECT_EQ(b.pixel_rgba(1, 0), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(a.pixel_rgba(1, 0), (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(a.pixel_rgba(0, 0), b.pixel_rgba(0, 0));
    // A tile no longer shared is written in place.
    const Tile* before = a.tile(0, 0)->get();
    a.set_pixel(2, 0, std::vector<float>{1, 1, 1, 1});
    EXPECT_EQ(a.tile(0, 0)->get(), before);
    auto bytes = a.try_tile_mut(1, 0);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_FALSE(a.shares_tile_with(b, {1, 0}));
}

TEST(Surface, TakeTilesInHandsOutOneDefaultTileInRowOrder) {
    Surface s = Surface::new_transparent(kRgba8);
    s.set_pixel(300, 10, std::vector<float>{1, 1, 1, 1});
    const Tile* stored = s.tile(1, 0)->get();
    const auto taken = s.take_tiles_in({0, 0, 600, 300});
    ASSERT_EQ(taken.size(), 6u);
    const TileKey order[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(taken[i].first, order[i]);
    EXPECT_EQ(taken[1].second.get(), stored);
    EXPECT_EQ(taken[0].second.get(), taken[5].second.get());
    EXPECT_EQ(s.tile_count(), 0u);
    EXPECT_TRUE(s.take_tiles_in({5, 5, 5, 9}).empty());
}

TEST(Surface, EqualityComparesTheStoredRepresentation) {
    Surface a = Surface::new_transparent(kRgba8);
    Surface b = Surface::new_transparent(kRgba8);
    a.set_pixel(5, 5, std::vector<float>{1, 0, 0, 1});
    b.set_pixel(5, 5, std::vector<float>{1, 0, 0, 1});
    EXPECT_TRUE(a == b);
    b.set_pixel(900, 5, std::vector<float>{0, 0, 0, 0});  // unpruned default tile
    EXPECT_FALSE(a == b);
    b.prune_uniform_tiles();
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == Surface::new_transparent(kRgba8));
    EXPECT_FALSE(Surface::new_transparent(kRgba8) == Surface::new_transparent(kGray8));
}

TEST(Surface, ShareUniformTilesAcrossSurfacesWithOneCache) {
    const std::vector<float> red{1, 0, 0, 1};
    Surface a = Surface::new_transparent(kRgba8);
    Surface b = Surface::new_transparent(kRgba8);
    a.insert_tile({0, 0}, Tile::new_uniform(kRgba8, red));
    a.insert_tile({1, 0}, Tile::new_uniform(kRgba8, red));
    b.insert_tile({5, 5}, Tile::new_uniform(kRgba8, red));
    b.set_pixel(0, 0, red);  // not uniform: left alone
    UniformTileCache cache;
    const std::uint64_t tile_bytes = 65536u * 4u;
    EXPECT_EQ(a.share_uniform_tiles(cache), tile_bytes);
    EXPECT_EQ(b.share_uniform_tiles(cache), tile_bytes);
    EXPECT_EQ(a.tile(0, 0)->get(), a.tile(1, 0)->get());
    EXPECT_EQ(a.tile(0, 0)->get(), b.tile(5, 5)->get());
    EXPECT_EQ(a.share_uniform_tiles(cache), 0u);
}

TEST(Surface, InsertRefusesTilesOfAnotherLength) {
    Surface s = Surface::new_transparent(kRgba8);
    EXPECT_THROW(s.insert_tile({0, 0}, Tile::new_uniform(kGray8, std::vector<float>{1.0f})),
                 SurfaceMisuse);
    EXPECT_THROW(s.insert_tile({0, 0}, nullptr), SurfaceMisuse);
    EXPECT_EQ(s.tile_count(), 0u);
}

TEST(Surface, TileScanFindsContentInsideOneTile) {
    const std::vector<std::uint8_t> def{0, 0, 0, 0};
    std::vector<std::uint8_t> tile(65536 * 4, 0);
    EXPECT_FALSE(tile_content_bounds(tile, def).has_value());
    tile[(10 * 256 + 17) * 4 + 3] = 1;
    tile[(200 * 256 + 100) * 4] = 1;
    const auto b = tile_content_bounds(tile, def);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->x0, 17);
    EXPECT_EQ(b->y0, 10);
    EXPECT_EQ(b->x1, 101);
    EXPECT_EQ(b->y1, 201);
}

}  // namespace
}  // namespace velmora::raster
