// Kernels of the content-aware fill's preparation: band reads, masks, spans and the hole weights.
#include "velmora/tileops/fill_masks.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace velmora::tileops {
namespace {

using raster::Surface;
using namespace testing;

TEST(FillMasks, BandReadsMatchOneReadAndStopOnCancel) {
    const Surface s = random_surface(rgba8(), {0, 0, 70, 150}, 31);
    const Rect r{3, 5, 67, 149};
    const auto bands = read_rect_in_bands(s, r, nullptr);
    ASSERT_TRUE(bands);
    EXPECT_EQ(*bands, s.read_region(r));
    const auto plane = read_plane_in_bands(s, r, nullptr);
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->size(), 64u * 144u);
    EXPECT_EQ((*plane)[1], (*bands)[4]);
    EXPECT_FALSE(read_rect_in_bands(s, r, [] { return true; }));
}

TEST(FillMasks, ThresholdsAreStrict) {
    const std::vector<float> v = {0.0f, -1.0f, 0.25f, 0.5f, 0.75f};
    EXPECT_EQ(par_positive_mask(v), (std::vector<std::uint8_t>{0, 0, 1, 1, 1}));
    std::vector<std::uint8_t> m(4, 9);
    par_threshold_mask(v, m);
    EXPECT_EQ(m, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    std::vector<std::uint8_t> a = {1, 1, 0};
    par_mask_and_not(a, std::vector<std::uint8_t>{0, 1, 1, 1, 1});
    EXPECT_EQ(a, (std::vector<std::uint8_t>{1, 0, 0}));
}

TEST(FillMasks, RowSpansAndBounds) {
    const std::vector<std::uint8_t> mask = {0, 0, 0, 0,  //
                                            0, 1, 1, 0,  //
                                            1, 0, 0, 0,  //
                                            0, 1};
    const auto spans = par_mask_row_spans(mask, 4);
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[0], (RowSpan{false, 4, 4}));
    EXPECT_EQ(spans[1], (RowSpan{true, 1, 3}));
    EXPECT_EQ(spans[3], (RowSpan{true, 1, 2}));
    EXPECT_EQ(mask_bounds(spans), (Rect{0, 1, 3, 4}));
    EXPECT_EQ(mask_bounds(par_mask_row_spans(std::vector<std::uint8_t>(8, 0), 4)),
              (Rect{0, 0, 0, 0}));
}

TEST(FillMasks, RectMaskAndRestore) {
    std::vector<std::uint8_t> m(9);
    par_rect_mask({{11, 21, 13, 22}, 10, 20, 3}, m);
    EXPECT_EQ(m, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 1, 0, 0, 0}));
    std::vector<float> dst = {1, 1, 2, 2, 3, 3};
    const std::vector<float> saved = {7, 7, 8, 8, 9, 9};
    par_restore_unmasked_pixels(dst, saved, std::vector<std::uint8_t>{0, 1}, 2);
    EXPECT_EQ(dst, (std::vector<float>{7, 7, 2, 2, 3, 3}));  // pixel 2 has no mask byte
}

TEST(FillMasks, HoleWeightsFromCoverage) {
    // Window of 4 x 2 at (0, 0); selection data over (1, 0, 4, 1), stride 3.
    const std::vector<std::uint8_t> sel = {1, 1, 1};
    const std::vector<float> cov = {0.0f, -1.0f, 0.25f};
    std::vector<std::uint8_t> hole(8, 7);
    std::vector<float> weight(8, 7.0f);
    FillRegionInput in{nullptr, 0, 0, 4, {1, 0, 4, 1}, 3, sel, cov};
    ASSERT_TRUE(par_content_aware_fill_chunks(in, hole, weight));
    EXPECT_EQ(hole, (std::vector<std::uint8_t>{7, 1, 1, 1, 7, 7, 7, 7}));
    EXPECT_EQ(weight, (std::vector<float>{7, 1, 1, 0.25f, 7, 7, 7, 7}));
    in.cancel = [] { return true; };
    auto r = par_content_aware_fill_chunks(in, hole, weight);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "cancelled");
}

}  // namespace
}  // namespace velmora::tileops
