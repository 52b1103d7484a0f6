// Merge composites: the rectangle each helper covers and the pixels rendered there.
#include "velmora/tileops/merge.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"
#include "velmora/doc/doc.hpp"

namespace velmora::tileops {
namespace {

using raster::Surface;
using namespace testing;

doc::Doc doc_with(Surface pixels) {
    doc::Doc d;
    d.size = {100, 50};
    d.layers.push_back(doc::Layer::make("layer", doc::Content{std::move(pixels)}));
    return d;
}

TEST(Merge, UnionClippedToCanvasOrReachingPastIt) {
    Surface s = Surface::new_transparent(rgba8());
    const float red[4] = {1, 0, 0, 1};
    s.fill_rect({90, 10, 120, 20}, red);
    const doc::Doc d = doc_with(s);
    EXPECT_EQ(union_of_visible_layers(d), (Rect{90, 10, 100, 20}));
    const Surface merged = composite_layers_over_union(d, rgba8(), std::nullopt);
    EXPECT_EQ(pixel(merged, 95, 15), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(pixel(merged, 105, 15), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(merged, 5, 5), (std::vector<float>{0, 0, 0, 0}));

    const Rect g = union_of_group_layers(d);
    EXPECT_LE(g.x0, 90);
    EXPECT_GE(g.x1, 100);
}

TEST(Merge, NothingVisibleGivesTheEmptyResult) {
    doc::Doc d = doc_with(Surface::new_transparent(rgba8()));
    const Surface a = composite_layers_over_union(d, rgba8(), std::array<float, 3>{1, 1, 1});
    EXPECT_EQ(a.tile_count(), 0u);
    EXPECT_EQ(pixel(a, 1, 1), (std::vector<float>{0, 0, 0, 0}));
    d.layers[0].visible = false;
    EXPECT_EQ(composite_group_layers(d, rgba8()).tile_count(), 0u);
}

TEST(Merge, OpaqueDefaultPixelCoversTheCanvas) {
    const doc::Doc d = doc_with(Surface::new_filled(rgba8(), std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(union_of_visible_layers(d), (Rect{0, 0, 100, 50}));
    const Rect g = union_of_group_layers(d);
    EXPECT_TRUE(g.x0 <= 0 && g.y0 <= 0 && g.x1 >= 100 && g.y1 >= 50);
    const Surface merged = composite_layers_over_union(d, rgba8(), std::nullopt);
    EXPECT_EQ(pixel(merged, 99, 49), (std::vector<float>{0, 0, 1, 1}));
}

}  // namespace
}  // namespace velmora::tileops
