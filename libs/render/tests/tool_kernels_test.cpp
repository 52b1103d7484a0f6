// Tool kernels: the gradient tool's blending under coverage (clear, keep-alpha, transparent
// backdrops), the magic eraser's alpha arithmetic and fill, and inverted selection tiles.
#include <gtest/gtest.h>

#include "velmora/render/tool_kernels.hpp"

namespace velmora::render {
namespace {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleFormat::U8, true};
constexpr PixelFormat kGrayAF{ColorMode::Grayscale, SampleFormat::F32, true};

raster::Surface filled(const PixelFormat& f, const Rect& r, std::vector<float> px) {
    auto s = raster::Surface::new_transparent(f);
    s.fill_rect(r, px);
    return s;
}

GradientRowSampler constant(std::array<float, 4> c) {
    return [c](std::int32_t, std::int32_t, std::size_t n, float* out) {
        for (std::size_t i = 0; i < n; ++i)
            std::copy(c.begin(), c.end(), out + 4 * i);
    };
}

TEST(GradientPieces, CoverageClearKeepAlphaAndTransparentBackdrops) {
    const Rect r{0, 0, 4, 4};
    const std::vector<Rect> pieces{r};
    const auto target = filled(kGrayAF, r, {0.4f, 0.8f});
    const auto none =
        raster::Surface::new_transparent({ColorMode::Grayscale, SampleFormat::U8, false});
    EXPECT_TRUE(apply_gradient_pieces(target, 1.0f, &none, 1, false, constant({1, 1, 1, 1}), pieces)
                    .empty());
    auto cleared = apply_gradient_pieces(target, 1.0f, nullptr, kClearBlend, false,
                                         constant({1, 1, 1, 1}), pieces);
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_FLOAT_EQ(cleared[0].values[0], 0.4f);  // colour kept
    EXPECT_FLOAT_EQ(cleared[0].values[1], 0.0f);
    auto kept = apply_gradient_pieces(target, 1.0f, nullptr, kClearBlend, true,
                                      constant({1, 1, 1, 1}), pieces);
    EXPECT_FLOAT_EQ(kept[0].values[1], 0.8f);
    auto invisible =
        apply_gradient_pieces(target, 1.0f, nullptr, 1, false, constant({1, 0, 0, 0}), pieces);
    EXPECT_FLOAT_EQ(invisible[0].values[0], 0.4f);
    EXPECT_FLOAT_EQ(invisible[0].values[1], 0.8f);

    const auto empty = raster::Surface::new_transparent({ColorMode::Rgb, SampleFormat::F32, true});
    auto onto =
        apply_gradient_pieces(empty, 0.5f, nullptr, static_cast<std::uint8_t>(BlendMode::Normal),
                              false, constant({0.2f, 0.4f, 0.6f, 0.8f}), pieces);
    ASSERT_EQ(onto.size(), 1u);
    EXPECT_FLOAT_EQ(onto[0].values[0], 0.2f);
    EXPECT_FLOAT_EQ(onto[0].values[2], 0.6f);
    EXPECT_FLOAT_EQ(onto[0].values[3], 0.4f);  // q = alpha x coverage
}

TEST(MagicEraser, AlphaArithmeticFillAndNoAlpha) {
    const Rect r{0, 0, 2, 1};
    const auto target = filled(kRgba8, r, {0.2f, 0.4f, 0.6f, 1.0f});
    const std::vector<std::uint8_t> cov{255, 128};
    const CoverageMap map{0, 0, 2, cov};
    const std::vector<Rect> pieces{r, {4, 4, 6, 6}};
    const auto out = apply_magic_eraser_pieces(target, map, 1.0f, nullptr, std::nullopt, pieces);
    ASSERT_EQ(out.size(), 1u);  // the second piece has no coverage
    EXPECT_EQ(std::vector<std::uint8_t>(out[0].bytes.begin(), out[0].bytes.begin() + 4),
              (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(out[0].bytes[4], 51);
    EXPECT_EQ(out[0].bytes[7], 127);  // (1 - 128/255) * 255 + 0.5 = 127.5, truncated

    const std::vector<float> white{1.0f, 1.0f, 1.0f};
    const auto filled_out = apply_magic_eraser_pieces(target, map, 1.0f, nullptr,
                                                      std::span<const float>(white), pieces);
    EXPECT_EQ(filled_out[0].bytes[0], 255);
    EXPECT_EQ(filled_out[0].bytes[3], 255);  // alpha untouched by fill

    const auto opaque = filled({ColorMode::Rgb, SampleFormat::U8, false}, r, {0.2f, 0.4f, 0.6f});
    const auto same = apply_magic_eraser_pieces(opaque, map, 1.0f, nullptr, std::nullopt, pieces);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].bytes, opaque.read_interleaved(r));
}

TEST(InvertedMaskTile, CutWholeAndMissingTiles) {
    const PixelFormat gray{ColorMode::Grayscale, SampleFormat::U8, false};
    auto sel = raster::Surface::new_transparent(gray);
    sel.fill_rect({0, 0, 300, 100}, std::vector<float>{1.0f});
    const InvertedTileMemo memo(sel);
    const std::vector<std::uint8_t> zero_tile(raster::kTilePixels, 0);
    const auto inv_default = raster::Tile::new_uniform(gray, std::vector<float>{1.0f});
    InvertedTileInputs in;
    in.bounds = {0, 0, 300, 300};
    in.source = &sel;
    in.memo = &memo;
    in.inverted_default_tile = inv_default;
    in.inverted_default = 255;
    in.default_tile = zero_tile;
    // Cut tile (1, 0): pixels x 256..299 inside bounds; selected rows invert to 0, others to 255.
    const auto cut = inverted_mask_tile({1, 0}, in);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->second->bytes()[0], 0);
    EXPECT_EQ(cut->second->bytes()[200 * 256], 255);
    EXPECT_EQ(cut->second->bytes()[100], 0);  // outside the bounds: the default tile's byte
    // A whole tile: from the memo, shared between requests.
    const auto whole = inverted_mask_tile({0, 0}, in);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->second, inverted_mask_tile({0, 0}, in)->second);
    EXPECT_EQ(whole->second->bytes()[0], 0);
    EXPECT_EQ(whole->second->bytes()[200 * 256], 255);
    // A whole tile position without a source tile: the shared inverted default.
    in.bounds = {0, 0, 1024, 1024};
    EXPECT_EQ(inverted_mask_tile({3, 3}, in)->second, inv_default);
    // A cut tile whose source pixels are all selected inverts to zeros: no tile.
    auto full = raster::Surface::new_transparent(gray);
    full.fill_rect({0, 0, 256, 256}, std::vector<float>{1.0f});
    in.source = &full;
    in.bounds = {0, 0, 100, 100};
    EXPECT_FALSE(inverted_mask_tile({0, 0}, in));
}

}  // namespace
}  // namespace velmora::render
