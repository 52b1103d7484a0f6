// Fill, erase and lift inside a mask: shared tiles, per-pixel rules, masks with partial coverage,
// removal of tiles that end equal to the default pixel, and all-or-nothing failure.
#include "velmora/tileops/fill_pixels.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "fill_rows.hpp"
#include "test_util.hpp"
#include "tile_common.hpp"

namespace velmora::tileops {
namespace {

using raster::Surface;
using namespace testing;

constexpr float kTol = 1.0f / 255.0f;

TEST(FillPixels, EmptyAreaAndNoAlphaChangeNothing) {
    Surface s = random_surface(rgba8(), {0, 0, 300, 10}, 1);
    const Surface before = s;
    ASSERT_TRUE(fill_layer_pixels(s, {5, 5, 5, 9}, {1, 0, 0, 1}, nullptr, false));
    ASSERT_TRUE(erase_layer_pixels(s, {0, 0, 0, 0}, nullptr));
    EXPECT_TRUE(s == before);
    Surface g = random_surface(gray(SampleFormat::U8), {0, 0, 40, 40}, 2);
    const Surface gb = g;
    ASSERT_TRUE(erase_layer_pixels(g, {0, 0, 40, 40}, nullptr));
    ASSERT_TRUE(lift_layer_pixels(g, {0, 0, 40, 40}, nullptr));
    EXPECT_TRUE(g == gb);
}

TEST(FillPixels, OpaqueFillSharesOneTileAlsoWhereNoneWas) {
    Surface s = random_surface(rgba8(), {0, 0, 10, 10}, 3);  // one stored tile of four
    ASSERT_TRUE(fill_layer_pixels(s, {0, 0, 512, 512}, {0, 1, 0, 1}, nullptr, false));
    ASSERT_EQ(s.tile_count(), 4u);
    const auto* first = s.tile(0, 0);
    for (auto [tx, ty] : {std::pair{1, 0}, {0, 1}, {1, 1}})
        EXPECT_EQ(s.tile(tx, ty)->get(), first->get());
    EXPECT_EQ(pixel(s, 300, 300), (std::vector<float>{0, 1, 0, 1}));
}

TEST(FillPixels, HalfOpacityBlendsPixelByPixelIntoSeparateTiles) {
    Surface s = Surface::new_filled(rgba8(), std::vector<float>{0, 0, 1, 1});
    ASSERT_TRUE(fill_layer_pixels(s, {0, 0, 512, 256}, {1, 0, 0, 0.5f}, nullptr, false));
    ASSERT_EQ(s.tile_count(), 2u);
    EXPECT_NE(s.tile(0, 0)->get(), s.tile(1, 0)->get());
    const auto p = pixel(s, 3, 3);
    EXPECT_NEAR(p[0], 128 / 255.0f, 1e-6);
    EXPECT_NEAR(p[2], 128 / 255.0f, 1e-6);
    EXPECT_EQ(p[3], 1.0f);
}

TEST(FillPixels, KeepAlphaNeverChangesAlpha) {
    Surface s = random_surface(rgba8(), {0, 0, 256, 256}, 4);
    const Surface before = s;
    ASSERT_TRUE(fill_layer_pixels(s, {0, 0, 256, 256}, {1, 1, 1, 1}, nullptr, true));
    EXPECT_NE(s.tile(0, 0)->get(), before.tile(0, 0)->get());
    const auto a = s.read_interleaved({0, 0, 256, 256});
    const auto b = before.read_interleaved({0, 0, 256, 256});
    for (std::size_t i = 3; i < a.size(); i += 4)
        ASSERT_EQ(a[i], b[i]) << i;
    EXPECT_EQ(a[0], 255);
}

// Weights 0, 0.5 and 1 from U8, U16 and F32 masks: untouched, blended, filled; the F32 mask
// takes the blending road everywhere and must agree with the shortcut.
TEST(FillPixels, PartialMaskCoverageForEveryMaskDepth) {
    for (SampleFormat ms : {SampleFormat::U8, SampleFormat::U16, SampleFormat::F32}) {
        SCOPED_TRACE(static_cast<int>(ms));
        Surface s = Surface::new_filled(rgba8(), std::vector<float>{0, 0, 0, 1});
        Surface m = mask_of(ms, {0, 0, 256, 256}, 1.0f);
        const float half[1] = {ms == SampleFormat::F32 ? 0.5f : 128 / 255.0f};
        const float zero[1] = {0.0f};
        m.fill_rect({10, 0, 20, 256}, half);
        m.fill_rect({20, 0, 30, 256}, zero);
        ASSERT_TRUE(fill_layer_pixels(s, {0, 0, 256, 256}, {1, 1, 1, 1}, &m, false));
        EXPECT_EQ(pixel(s, 5, 5), (std::vector<float>{1, 1, 1, 1}));
        EXPECT_NEAR(pixel(s, 15, 5)[0], 0.5f, kTol);
        EXPECT_EQ(pixel(s, 25, 5), (std::vector<float>{0, 0, 0, 1}));
        EXPECT_EQ(pixel(s, 100, 300), (std::vector<float>{0, 0, 0, 1}));  // outside the area
    }
}

TEST(FillPixels, FillEqualToDefaultRemovesTileAndCreatesNone) {
    Surface s = Surface::new_filled(rgba8(), std::vector<float>{1, 0, 0, 1});
    const float blue[4] = {0, 0, 1, 1};
    s.fill_rect({0, 0, 10, 10}, blue);
    ASSERT_EQ(s.tile_count(), 1u);
    Surface m = mask_of(SampleFormat::F32, {0, 0, 512, 256}, 1.0f);  // no shared-tile shortcut
    ASSERT_TRUE(fill_layer_pixels(s, {0, 0, 512, 256}, {1, 0, 0, 1}, &m, false));
    EXPECT_EQ(s.tile_count(), 0u);
}

TEST(FillPixels, LabWhite) {
    Surface s = Surface::new_transparent({ColorMode::Lab, SampleFormat::F32, true});
    ASSERT_TRUE(fill_layer_pixels(s, {0, 0, 3, 3}, {1, 1, 1, 1}, nullptr, false));
    const auto p = pixel(s, 1, 1);
    EXPECT_NEAR(p[0], 1.0f, 1e-3);
    EXPECT_NEAR(p[1], 128 / 255.0f, 1e-3);
    EXPECT_NEAR(p[2], 128 / 255.0f, 1e-3);
    EXPECT_EQ(p[3], 1.0f);
}

TEST(ErasePixels, WholeTileRemovedOnZeroDefaultWrittenOnOpaqueDefault) {
    Surface s = random_surface(rgba8(), {0, 0, 256, 256}, 5);
    ASSERT_TRUE(erase_layer_pixels(s, {0, 0, 256, 256}, nullptr));
    EXPECT_EQ(s.tile_count(), 0u);
    Surface w = Surface::new_filled(rgba8(), std::vector<float>{1, 1, 1, 1});
    ASSERT_TRUE(erase_layer_pixels(w, {0, 0, 256, 256}, nullptr));
    ASSERT_EQ(w.tile_count(), 1u);
    EXPECT_EQ(pixel(w, 7, 7), (std::vector<float>{0, 0, 0, 0}));
}

// (mask weight, old alpha) -> new alpha, for erase and lift; a result at 0 zeroes the pixel.
TEST(ErasePixels, AlphaRulesTable) {
    struct Case {
        bool lift;
        float w, alpha, expect_alpha;
        bool zeroed;
    };
    const Case cases[] = {
        {false, 0.5f, 0.8f, 0.4f, false}, {false, 0.0f, 0.0f, 0.0f, true},
        {false, 0.0f, 0.6f, 0.6f, false}, {false, 1.0f, 1.0f, 0.0f, true},
        {true, 0.5f, 0.8f, 0.3f, false},  {true, 0.5f, 0.3f, 0.0f, true},
        {true, 0.0f, 0.0f, 0.0f, false},  {false, 2.0f, 0.5f, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lift << " w=" << c.w << " a=" << c.alpha);
        const PixelFormat f{ColorMode::Rgb, SampleFormat::F32, true};
        Surface s = Surface::new_transparent(f);
        const float px[4] = {0.2f, 0.4f, 0.6f, c.alpha};
        s.fill_rect({0, 0, 4, 4}, px);
        Surface m = mask_of(SampleFormat::F32, {0, 0, 4, 4}, c.w);
        ASSERT_TRUE(c.lift ? lift_layer_pixels(s, {0, 0, 4, 4}, &m)
                           : erase_layer_pixels(s, {0, 0, 4, 4}, &m));
        const auto p = pixel(s, 1, 1);
        EXPECT_NEAR(p[3], c.expect_alpha, 1e-6);
        EXPECT_EQ(p[0] == 0.0f, c.zeroed);
    }
}

TEST(FillPixels, OutOfMemoryOnAnyTileLeavesSurfaceUnchanged) {
    struct Case {
        int op;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "filling pixels"}, {1, "erasing pixels"}, {2, "lifting pixels"}}) {
        Surface s = random_surface(rgba8(), {0, 0, 1024, 300}, 6);
        const Surface before = s;
        const auto bytes_before = s.read_interleaved({0, 0, 1024, 300});
        Surface m = mask_of(SampleFormat::U8, {0, 0, 1024, 300}, 0.5f);
        detail::fail_tile_allocations_after(3);
        auto r = c.op == 0   ? fill_layer_pixels(s, {0, 0, 1024, 300}, {1, 0, 0, 1}, &m, false)
                 : c.op == 1 ? erase_layer_pixels(s, {0, 0, 1024, 300}, &m)
                             : lift_layer_pixels(s, {0, 0, 1024, 300}, &m);
        detail::fail_tile_allocations_after(-1);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(),
                  std::string("not enough memory while ") + c.text +
                      " (not enough memory to allocate 262144 bytes); the document was not "
                      "changed");
        EXPECT_TRUE(s == before);
        EXPECT_EQ(s.read_interleaved({0, 0, 1024, 300}), bytes_before);
    }
}

TEST(FillPixels, VastAreaFailsOnTheKeyList) {
    Surface s;
    auto r = fill_layer_pixels(s, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {1, 0, 0, 1},
                               nullptr, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "not enough memory for filling pixels (not enough memory for 2251799813685248 "
              "bytes); the document was not changed");
    EXPECT_EQ(s.tile_count(), 0u);
}

// The 8-bit RGB row kernel must give the bytes of the general one, with and without alpha.
TEST(FillPixels, FastRowsMatchGeneralRows) {
    for (bool alpha : {true, false}) {
        const PixelFormat f{ColorMode::Rgb, SampleFormat::U8, alpha};
        const Rect area{3, 7, 500, 260};
        Surface base = random_surface(f, {0, 0, 512, 300}, 7);
        Surface m = random_surface(gray(SampleFormat::U8), {0, 0, 400, 300}, 8);
        for (float opacity : {1.0f, 0.37f}) {
            for (bool keep : {false, true}) {
                Surface fast = base, general = base;
                ASSERT_TRUE(fill_layer_pixels(fast, area, {0.9f, 0.1f, 0.5f, opacity}, &m, keep));
                detail::set_fast_rows(false);
                ASSERT_TRUE(
                    fill_layer_pixels(general, area, {0.9f, 0.1f, 0.5f, opacity}, &m, keep));
                detail::set_fast_rows(true);
                EXPECT_TRUE(fast == general) << alpha << opacity << keep;
            }
        }
        // Without a mask and over a few tiles the fill goes through its table.
        for (float opacity : {0.5f, 0.01f}) {
            const Rect big{1, 0, 1024, 300};
            Surface fast = base, general = base;
            ASSERT_TRUE(fill_layer_pixels(fast, big, {0.2f, 0.7f, 1.0f, opacity}, nullptr, false));
            detail::set_fast_rows(false);
            ASSERT_TRUE(
                fill_layer_pixels(general, big, {0.2f, 0.7f, 1.0f, opacity}, nullptr, false));
            detail::set_fast_rows(true);
            EXPECT_TRUE(fast == general) << alpha << opacity;
        }
    }
}

TEST(ColorSampleToF32, EachDepth) {
    const std::uint8_t u8[2] = {0, 51};
    EXPECT_FLOAT_EQ(color_sample_to_f32(u8, SampleFormat::U8, 1), 0.2f);
    const std::uint8_t u16[4] = {0, 0, 0xFF, 0xFF};
    EXPECT_EQ(color_sample_to_f32(u16, SampleFormat::U16, 1), 1.0f);
    const float f[2] = {0.0f, -2.5f};
    EXPECT_EQ(
        color_sample_to_f32({reinterpret_cast<const std::uint8_t*>(f), 8}, SampleFormat::F32, 1),
        -2.5f);
    EXPECT_THROW(color_sample_to_f32(u8, SampleFormat::U16, 1), std::out_of_range);
}

}  // namespace
}  // namespace velmora::tileops
