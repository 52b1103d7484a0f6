// Floating selections: what each tile of the floating piece holds, out of memory, source-over
// of moved pixels, and a selection lifted out of a layer and dropped back.
#include <gtest/gtest.h>

#include "test_util.hpp"
#include "tile_common.hpp"
#include "velmora/tileops/fill_pixels.hpp"
#include "velmora/tileops/floating.hpp"

namespace velmora::tileops {
namespace {

using raster::KeyedTile;
using raster::Surface;
using raster::TileKey;
using namespace testing;

const PixelFormat kRgbaF{ColorMode::Rgb, SampleFormat::F32, true};

KeyedTileList float_area(const Rect& area, const Surface& sel, const Surface& src) {
    const auto keys = area_tile_keys(area);
    auto r = par_float_selection_tiles(make_float_tiles_input(area, sel, src), keys);
    EXPECT_TRUE(r);
    return r ? *r : KeyedTileList{};
}

TEST(FloatSelection, PixelAlphaIsLimitedBySelection) {
    Surface src = Surface::new_transparent(kRgbaF);
    const float a8[4] = {0.1f, 0.2f, 0.3f, 0.8f}, a3[4] = {0.1f, 0.2f, 0.3f, 0.3f};
    src.fill_rect({0, 0, 1, 1}, a8);
    src.fill_rect({1, 0, 2, 1}, a3);
    const Surface sel = mask_of(SampleFormat::F32, {0, 0, 2, 1}, 0.5f);
    const Surface f = surface_from_tiles(kRgbaF, float_area({0, 0, 2, 1}, sel, src));
    EXPECT_EQ(pixel(f, 0, 0), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.5f}));
    EXPECT_EQ(pixel(f, 1, 0), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.3f}));
}

TEST(FloatSelection, MaskTargetTakesSelectionAsAlpha) {
    Surface mask = Surface::new_filled(gray(SampleFormat::F32), std::vector<float>{0.6f});
    Surface sel = mask_of(SampleFormat::F32, {0, 0, 1, 1}, 1.0f);
    const float quarter[1] = {0.25f};
    sel.fill_rect({1, 0, 2, 1}, quarter);
    const auto tiles = float_area({0, 0, 2, 1}, sel, mask);
    const Surface f = surface_from_tiles({ColorMode::Grayscale, SampleFormat::F32, true}, tiles);
    EXPECT_EQ(pixel(f, 0, 0), (std::vector<float>{0.6f, 1.0f}));
    EXPECT_EQ(pixel(f, 1, 0), (std::vector<float>{0.6f, 0.25f}));
    EXPECT_EQ(pixel(f, 2, 0), (std::vector<float>{0.0f, 0.0f}));  // outside the area
}

TEST(FloatSelection, WholeTilesAreSharedOrAbsent) {
    Surface src = random_surface(rgba8(), {0, 0, 512, 256}, 11);
    Surface sel = mask_of(SampleFormat::U8, {0, 0, 256, 256}, 1.0f);  // tile (1, 0) unselected
    const auto tiles = float_area({0, 0, 512, 256}, sel, src);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].second.get(), src.tile(0, 0)->get());
    EXPECT_EQ(tiles[1].second, nullptr);
}

TEST(FloatSelection, ZeroPixelsAndEdgeTilesFloatNothingExtra) {
    Surface src = Surface::new_transparent(rgba8());
    const float red[4] = {1, 0, 0, 1};
    src.fill_rect({300, 10, 302, 12}, red);
    Surface sel = mask_of(SampleFormat::U8, {0, 0, 600, 300}, 1.0f);
    // Tile (0, 0) is fully selected but its pixels are all zero bytes; the area ends at x 301.
    const auto tiles = float_area({0, 0, 301, 256}, sel, src);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].second, nullptr);
    const Surface f = surface_from_tiles(rgba8(), tiles);
    EXPECT_EQ(pixel(f, 300, 10), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(pixel(f, 301, 10), (std::vector<float>{0, 0, 0, 0}));
}

TEST(FloatSelection, OutOfMemoryNamesTheTileSize) {
    const Surface src = Surface::new_filled({ColorMode::Cmyk, SampleFormat::F32, true},
                                            std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 1.0f});
    const Surface sel = mask_of(SampleFormat::U8, {0, 0, 600, 10}, 0.5f);
    const auto keys = area_tile_keys({0, 0, 600, 10});
    detail::fail_tile_allocations_after(1);
    auto r = par_float_selection_tiles(make_float_tiles_input({0, 0, 600, 10}, sel, src), keys);
    detail::fail_tile_allocations_after(-1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "not enough memory while floating selection (not enough memory to allocate 1310720 "
              "bytes); the document was not changed");
}

// (source alpha, destination alpha) -> result alpha and colour, with source colour 1, dest 0.
TEST(CompositeOver, StraightAlphaTable) {
    struct Case {
        float as, ad, ao, colour;
    };
    const Case cases[] = {{0.5f, 0.0f, 0.5f, 1.0f},
                          {0.5f, 1.0f, 1.0f, 0.5f},
                          {0.25f, 0.5f, 0.625f, 0.25f / 0.625f},
                          {1.0f, 0.3f, 1.0f, 1.0f},
                          {0.99999f, 0.0f, 0.99999f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.as << " over " << c.ad);
        Surface dst = Surface::new_filled(kRgbaF, std::vector<float>{0, 0, 0, c.ad});
        Surface src = Surface::new_transparent(kRgbaF);
        const float s[4] = {1, 1, 1, c.as};
        src.fill_rect({0, 0, 256, 256}, s);
        ASSERT_TRUE(composite_surface_over_tiles(src, dst));
        const auto p = pixel(dst, 9, 9);
        EXPECT_NEAR(p[3], c.ao, 1e-6);
        EXPECT_NEAR(p[0], c.colour, 1e-6);
        // Opaque sources, and any source over an empty transparent destination, are shared.
        EXPECT_EQ(dst.tile(0, 0)->get() == src.tile(0, 0)->get(), c.as == 1.0f || c.ad == 0.0f);
    }
}

TEST(CompositeOver, TransparentAndDirtyZeroSourceTiles) {
    Surface dst = random_surface(rgba8(), {0, 0, 256, 256}, 12);
    const Surface before = dst;
    Surface clear = Surface::new_transparent(rgba8());
    const float nothing[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    clear.fill_rect({0, 0, 300, 10}, nothing);  // zero alpha, colour bytes set
    ASSERT_TRUE(composite_surface_over_tiles(clear, dst));
    EXPECT_TRUE(dst == before);

    Surface empty = Surface::new_transparent(rgba8());
    const float half[4] = {1, 0, 0, 0.5f};
    clear.fill_rect({0, 20, 5, 21}, half);
    ASSERT_TRUE(composite_surface_over_tiles(clear, empty));
    EXPECT_EQ(pixel(empty, 3, 3), (std::vector<float>{0, 0, 0, 0}));  // colour bytes cleared
    EXPECT_NEAR(pixel(empty, 3, 20)[3], 128 / 255.0f, 1e-6);

    Surface white = Surface::new_filled(rgba8(), std::vector<float>{1, 1, 1, 1});
    ASSERT_TRUE(composite_surface_over_tiles(clear, white));
    EXPECT_EQ(pixel(white, 3, 3), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_NEAR(pixel(white, 3, 20)[1], 127 / 255.0f, 1e-6);
    EXPECT_FALSE(composite_surface_over_tiles(Surface::new_transparent(kRgbaF), white));
}

// The select.float road: the selected pixels go into a floating piece, the hole is lifted out
// of the layer, and dropping the piece back restores fully selected pixels byte for byte.
TEST(FloatSelection, LiftedAndDroppedBack) {
    const Rect area{0, 0, 700, 300};
    Surface layer = random_surface(rgba8(), area, 13);
    const float opaque_alpha_px[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    layer.fill_rect({600, 0, 700, 300}, opaque_alpha_px);
    const Surface original = layer;
    Surface sel = mask_of(SampleFormat::U8, {0, 0, 650, 300}, 1.0f);
    const float half[1] = {128 / 255.0f};
    sel.fill_rect({620, 0, 650, 300}, half);

    const auto tiles = float_area(area, sel, layer);
    const Surface piece = surface_from_tiles(rgba8(), tiles);
    ASSERT_TRUE(lift_layer_pixels(layer, area, &sel));
    EXPECT_EQ(pixel(layer, 10, 10), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(layer, 660, 10), pixel(original, 660, 10));
    EXPECT_NEAR(pixel(layer, 630, 10)[3], 127 / 255.0f, 1e-6);

    ASSERT_TRUE(composite_surface_over_tiles(piece, layer));
    // Fully transparent pixels come back as zero bytes, whatever colour bytes they held.
    auto expect = original.read_interleaved({0, 0, 620, 300});
    for (std::size_t i = 0; i < expect.size(); i += 4)
        if (expect[i + 3] == 0)
            expect[i] = expect[i + 1] = expect[i + 2] = 0;
    EXPECT_EQ(layer.read_interleaved({0, 0, 620, 300}), expect);
    const auto p = pixel(layer, 630, 10);
    EXPECT_NEAR(p[3], 1.0f - (127 / 255.0f) * (128 / 255.0f), 1.0f / 255);  // ad(1-as)+as
    EXPECT_NEAR(p[0], 0.25f, 1.0f / 255);

    // Dropped one tile to the right, the piece lands where it was moved.
    Surface moved_onto = Surface::new_transparent(rgba8());
    ASSERT_TRUE(
        composite_surface_over_tiles(piece.translated(256, 0, {0, 0, 700, 300}), moved_onto));
    EXPECT_EQ(pixel(moved_onto, 266, 10), pixel(original, 10, 10));
}

}  // namespace
}  // namespace velmora::tileops
