// Scaled strip reads and the alpha restore after a filter.
#include "velmora/tileops/split_reads.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace velmora::tileops {
namespace {

using raster::Surface;
using namespace testing;

TEST(ScaledReads, StripSplitAndEdgeBlocks) {
    struct Case {
        std::size_t factor;
        std::int32_t rows;
        std::vector<std::size_t> strip_rows;
    };
    const Case cases[] = {{3, 100, {22, 12}}, {100, 250, {1, 1, 1}}, {2, 64, {32}}};
    const Surface s = random_surface(rgba8(), {0, 0, 10, 250}, 41);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        const auto strips = par_read_rgba_surface(s, {0, 0, 10, c.rows}, c.factor);
        std::vector<std::size_t> rows;
        for (const auto& st : strips)
            rows.push_back(st.height);
        EXPECT_EQ(rows, c.strip_rows);
    }
    // One piece equals the joined strips; a last column of one pixel averages that pixel alone.
    const ImageReader read = [&](const Rect& r) { return read_surface_image(s, r); };
    const RgbImage whole = read_surface_image(s, {0, 0, 10, 100});
    const RgbImage scaled = read_image_scaled(read, {0, 0, 10, 100}, 3);
    EXPECT_EQ(scaled.width, 4u);
    EXPECT_EQ(scaled.height, 34u);
    EXPECT_EQ(scaled.rgb.size(), 4u * 34 * 3);
    EXPECT_EQ(downsample_rgb_planes(whole, 3).rgb, scaled.rgb);
    const float last =
        (whole.rgb[(0 * 10 + 9) * 3] + whole.rgb[(1 * 10 + 9) * 3] + whole.rgb[(2 * 10 + 9) * 3]) /
        3;
    EXPECT_FLOAT_EQ(scaled.rgb[3 * 3], last);
    EXPECT_EQ(read_image_scaled(read, {0, 0, 10, 100}, 1).rgb, whole.rgb);
}

TEST(AlphaRestore, ReplacedTilesGetTheirAlphaBack) {
    Surface before = Surface::new_transparent(rgba8());
    const float half[4] = {1, 0, 0, 0.5f};
    before.fill_rect({0, 0, 600, 10}, half);
    Surface after = before;
    const float opaque[4] = {0, 1, 0, 1};
    after.fill_rect({0, 0, 300, 10}, opaque);  // the "filter" replaced tiles 0 and 1
    ASSERT_TRUE(restore_filtered_alpha(before, after, nullptr));
    EXPECT_EQ(pixel(after, 5, 5), (std::vector<float>{0, 1, 0, 128 / 255.0f}));
    EXPECT_EQ(pixel(after, 290, 5), (std::vector<float>{0, 1, 0, 128 / 255.0f}));
    EXPECT_TRUE(after.shares_tile_with(before, {2, 0}));

    Surface unchanged = before;
    ASSERT_TRUE(restore_filtered_alpha(before, unchanged, nullptr));
    EXPECT_TRUE(unchanged == before);

    Surface again = before;
    again.fill_rect({0, 0, 10, 10}, opaque);
    auto r = restore_filtered_alpha(before, again, [] { return true; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "cancelled");
}

}  // namespace
}  // namespace velmora::tileops
