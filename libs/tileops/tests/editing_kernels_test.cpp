// Kernels of single editing commands: banded palette indexing, dab blend, warped patch,
// Duotone to RGB and Reveal All bounds.
#include "velmora/tileops/editing_kernels.hpp"

#include <atomic>
#include <cmath>

#include <gtest/gtest.h>

#include "test_util.hpp"
#include "velmora/doc/side_data.hpp"

namespace velmora::tileops {
namespace {

using raster::Surface;
using namespace testing;

TEST(PaletteBands, BandsGiveTheOnePieceResult) {
    std::atomic<int> calls{0};
    // A row-dependent "dither": the index is the absolute row number.
    const PaletteMapper map = [&](std::span<const std::array<float, 4>> px, std::size_t w,
                                  std::size_t first_row) {
        ++calls;
        std::vector<std::uint8_t> out(px.size());
        for (std::size_t i = 0; i < px.size(); ++i)
            out[i] = static_cast<std::uint8_t>(first_row + i / w);
        return out;
    };
    for (std::size_t rows : {127u, 128u, 200u}) {
        const std::vector<std::array<float, 4>> px(rows * 3);
        std::vector<std::uint8_t> out(px.size());
        calls = 0;
        par_palette_index_bands(px, 3, 2, map, out);
        EXPECT_EQ(calls.load(), rows < 128 ? 1 : static_cast<int>((rows + 63) / 64));
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], static_cast<std::uint8_t>(i / 3));
        calls = 0;
        par_palette_index_bands(px, 3, kDitherDiffusion, map, out);
        EXPECT_EQ(calls.load(), 1);
    }
}

TEST(DabBlend, WeightRules) {
    struct Case {
        float mask, amount, build_up, expect;
    };
    const Case cases[] = {{0.0f, 1, 1, 0.0f},
                          {2.0f, 1, 1, 1.0f},
                          {0.5f, 1, 1, 0.5f},
                          {0.5f, 1, 5, 0.5f},
                          {0.5f, 1, 0, 1.0f - std::pow(0.5f, 0.01f)},
                          {0.3f, 4, 0.5f, 1.0f}};
    for (const Case& c : cases) {
        std::vector<float> image = {0.0f};
        const std::vector<float> mask = {c.mask}, filtered = {1.0f};
        par_dab_blend_rows(
            {{0, 0, 1, 1}, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, mask, filtered, c.amount, c.build_up},
            image);
        EXPECT_FLOAT_EQ(image[0], c.expect) << c.mask << " " << c.build_up;
    }
}

TEST(WarpPatch, IdentityClampAndNaN) {
    const std::vector<float> src = {1, 2, 3, 4};  // 2 x 2, one channel
    PatchWarpInput in;
    in.width = 3;
    in.source = src;
    in.source_width = in.source_height = 2;
    std::vector<float> dst(6, 0.0f);
    par_warp_patch_rows(in, dst);
    EXPECT_EQ(dst, (std::vector<float>{1, 2, 2, 3, 4, 4}));  // column 2 clamps to the last one
    in.m = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<float> nan_dst(6, 0.0f);
    par_warp_patch_rows(in, nan_dst);
    EXPECT_EQ(nan_dst, std::vector<float>(6, 0.0f));
}

TEST(DuotoneToRgb, KeepsDepthAndAlpha) {
    doc::Duotone d;
    d.inks.push_back({"ink", {1.0f, 0.0f, 0.0f}, {}});
    const PixelFormat g16{ColorMode::Grayscale, SampleFormat::U16, true};
    Surface s = Surface::new_transparent(g16);
    const float px[2] = {0.25f, 0.5f};
    s.fill_rect({0, 0, 2, 2}, px);
    const Surface rgb = duotone_surface_to_rgb(d, s);
    EXPECT_EQ(rgb.format(), (PixelFormat{ColorMode::Rgb, SampleFormat::U16, true}));
    const auto c = d.rgb_at(pixel(s, 1, 1)[0]);
    const auto p = pixel(rgb, 1, 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p[k], c[k], 1.0f / 65535);
    EXPECT_NEAR(p[3], 0.5f, 1.0f / 65535);
}

TEST(RevealAll, PixelsOutsideTheCanvasOnly) {
    Surface s = Surface::new_transparent(rgba8());
    const float on[4] = {1, 1, 1, 1}, clear[4] = {1, 1, 1, 0};
    s.fill_rect({10, 10, 20, 20}, on);
    s.fill_rect({-5, 3, -1, 4}, clear);
    const std::vector<raster::KeyedTile> tiles(s.tiles().begin(), s.tiles().end());
    const Rect canvas{0, 0, 100, 100};
    EXPECT_EQ(par_reveal_all_tiles(s.format(), tiles, canvas), (Rect{0, 0, 0, 0}));
    s.fill_rect({-3, 50, -2, 52}, on);
    s.fill_rect({300, 5, 301, 6}, on);
    const std::vector<raster::KeyedTile> more(s.tiles().begin(), s.tiles().end());
    EXPECT_EQ(par_reveal_all_tiles(s.format(), more, canvas), (Rect{-3, 5, 301, 52}));
}

}  // namespace
}  // namespace velmora::tileops
