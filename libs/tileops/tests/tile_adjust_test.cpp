// Adjustments over layer tiles, with an inverting adjuster standing in for the tone adjustment.
#include "velmora/tileops/tile_adjust.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace velmora::tileops {
namespace {

using raster::Surface;
using namespace testing;

/// Inverts the display colour of every pixel of the rect and mixes by the mask.
std::vector<float> invert(const Surface& s, const Rect& r, const Surface* mask) {
    std::vector<std::array<float, 4>> src(static_cast<std::size_t>(r.width()) * r.height());
    s.read_region_rgba(r, src);
    auto adj = src;
    for (auto& p : adj)
        p = {1 - p[0], 1 - p[1], 1 - p[2], p[3]};
    return adjust_pixel_rows(s.format().alpha, s.format().mode, r, src, adj, mask);
}

TEST(MapLayerTiles, AdjustsInsideContentBoundsOnly) {
    Surface s = Surface::new_filled(rgba8(), std::vector<float>{0, 0, 0, 1});
    EXPECT_TRUE(map_layer_tiles_in_area(s, invert, nullptr));
    EXPECT_EQ(s.tile_count(), 0u);  // nothing differs from the default pixel
    const float red[4] = {1, 0, 0, 1};
    s.fill_rect({10, 10, 300, 20}, red);
    ASSERT_TRUE(map_layer_tiles_in_area(s, invert, nullptr));
    EXPECT_EQ(pixel(s, 10, 10), (std::vector<float>{0, 1, 1, 1}));
    EXPECT_EQ(pixel(s, 9, 10), (std::vector<float>{0, 0, 0, 1}));  // outside the bounds
}

TEST(MapLayerTiles, GrowthLimitRefusesOpaqueDefaultSkipsTransparentOne) {
    const float red[4] = {1, 0, 0, 1};
    Surface opaque = Surface::new_filled(rgba8(), std::vector<float>{0, 0, 0, 1});
    opaque.fill_rect({0, 0, 1, 1}, red);
    opaque.fill_rect({200000, 200000, 200001, 200001}, red);
    const Surface before = opaque;
    auto r = map_layer_tiles_in_area(opaque, invert, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "the adjustment would have to fill too large an area around the pixels the layer "
              "holds");
    EXPECT_TRUE(opaque == before);

    Surface clear = Surface::new_transparent(rgba8());
    clear.fill_rect({0, 0, 1, 1}, red);
    clear.fill_rect({200000, 200000, 200001, 200001}, red);
    ASSERT_TRUE(map_layer_tiles_in_area(clear, invert, nullptr));
    EXPECT_EQ(clear.tile_count(), 2u);
    EXPECT_EQ(pixel(clear, 200000, 200000), (std::vector<float>{0, 1, 1, 1}));
}

TEST(MapAdjustmentOverLayer, DefaultPixelAndMaskedRectangles) {
    Surface empty = Surface::new_filled(rgba8(), std::vector<float>{1, 1, 1, 1});
    ASSERT_TRUE(map_adjustment_over_layer(empty, invert, nullptr));
    EXPECT_EQ(empty.tile_count(), 0u);
    EXPECT_EQ(pixel(empty, 5, 5), (std::vector<float>{0, 0, 0, 1}));

    Surface s = Surface::new_filled(rgba8(), std::vector<float>{1, 1, 1, 1});
    const Surface mask = mask_of(SampleFormat::U8, {0, 0, 4, 4}, 1.0f);
    ASSERT_TRUE(map_adjustment_over_layer(s, invert, &mask));
    EXPECT_EQ(pixel(s, 1, 1), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(pixel(s, 5, 5), (std::vector<float>{1, 1, 1, 1}));

    Surface t = Surface::new_filled(rgba8(), std::vector<float>{1, 1, 1, 1});
    const Surface nothing = Surface::new_transparent(gray(SampleFormat::U8));
    ASSERT_TRUE(map_adjustment_over_layer(t, invert, &nothing));
    EXPECT_EQ(t.tile_count(), 0u);
}

TEST(AdjustPixelRows, WeightsMixAndModesConvert) {
    const std::vector<std::array<float, 4>> src = {{1, 1, 1, 1}, {1, 1, 1, 1}};
    const std::vector<std::array<float, 4>> adj = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    Surface mask = mask_of(SampleFormat::F32, {1, 0, 2, 1}, 1.0f);  // x 0 has weight 0
    EXPECT_EQ(adjust_pixel_rows(true, ColorMode::Rgb, {0, 0, 2, 1}, src, adj, &mask),
              (std::vector<float>{1, 1, 1, 1, 0, 0, 0, 1}));
    EXPECT_EQ(adjust_pixel_rows(false, ColorMode::Grayscale, {0, 0, 2, 1}, src, adj, nullptr),
              (std::vector<float>{0, 0}));
}

}  // namespace
}  // namespace velmora::tileops
