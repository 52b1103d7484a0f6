// Shape stroke surfaces: no stroke gives none, repeats share tiles without rendering, strokes
// recovered from stored renders, eviction of the least recently used result, and the purge.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "velmora/compose/shape_stroke.hpp"
#include "velmora/doc/layer.hpp"

namespace velmora::compose {
namespace {

const Rect kCanvas{0, 0, 40, 40};

doc::ShapeContent square_shape(float stroke_width) {
    doc::ShapeContent s;
    doc::Subpath sp;
    sp.closed = true;
    for (const Point q : {Point{10, 10}, Point{30, 10}, Point{30, 30}, Point{10, 30}})
        sp.knots.push_back(doc::Knot::corner(q));
    s.path.subpaths.push_back(sp);
    s.fill = doc::Fill(Color{ColorMode::Rgb, {1, 0, 0, 0}, 1});
    doc::ShapeStroke st;
    st.width = stroke_width;
    st.paint = doc::Fill(Color{ColorMode::Rgb, {0, 0, 1, 0}, 1});
    s.stroke = st;
    return s;
}

Rgba rgba_at(const raster::Surface& s, std::int32_t x, std::int32_t y) {
    return s.pixel_rgba(x, y);
}

TEST(ShapeStroke, NoStrokeGivesNothing) {
    purge_shape_stroke_cache();
    auto s = square_shape(2);
    s.stroke.reset();
    EXPECT_FALSE(render_shape_surfaces(s, kCanvas, SampleFormat::U8));
    EXPECT_EQ(shape_stroke_cache_stats().entries, 0u);
}

TEST(ShapeStroke, RepeatsShareTilesWithoutRendering) {
    purge_shape_stroke_cache();
    const auto shape = square_shape(4);
    const auto r0 = shape_stroke_cache_stats().renders;
    const auto a = render_shape_surfaces(shape, kCanvas, SampleFormat::U8);
    const auto b = render_shape_surfaces(shape, kCanvas, SampleFormat::U8);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(shape_stroke_cache_stats().renders, r0 + 1);
    EXPECT_TRUE(a->stroke.shares_tile_with(b->stroke, raster::TileKey{0, 0}));
    EXPECT_TRUE(a->fill.shares_tile_with(b->fill, raster::TileKey{0, 0}));
    EXPECT_EQ(rgba_at(a->fill, 20, 20), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(rgba_at(a->stroke, 20, 20)[3], 0.0f);
    EXPECT_EQ(rgba_at(a->stroke, 10, 20), (Rgba{0, 0, 1, 1}));
    EXPECT_EQ(rgba_at(a->fill, 5, 5)[3], 0.0f);
    EXPECT_EQ(a->stroke.format(), (PixelFormat{ColorMode::Rgb, SampleFormat::U8, true}));
}

TEST(ShapeStroke, StoredRenderKeepsTheStrokeOverAnOpaqueFill) {
    purge_shape_stroke_cache();
    auto shape = square_shape(4);
    shape.cache = test::solid(kCanvas, {0, 1, 0, 1}, test::kRgba8);
    const auto r = render_shape_surfaces(shape, kCanvas, SampleFormat::U8);
    ASSERT_TRUE(r);
    EXPECT_EQ(rgba_at(r->stroke, 20, 20)[3], 0.0f) << "inside the opaque fill the stroke stays";
    EXPECT_EQ(rgba_at(r->stroke, 2, 2), (Rgba{0, 1, 0, 1})) << "outside it comes from the render";
}

TEST(ShapeStroke, RecoveredPixel) {
    struct Case {
        Rgba fill, stroke, render, expected;
    };
    const Case cases[] = {
        {{1, 0, 0, 0.5f}, {0, 0, 0, 0}, {0.2f, 0.4f, 0.6f, 0.75f}, {0.2f, 0.4f, 0.6f, 0.5f}},
        {{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}},
        // stroke over fill: 0.5 blue over half-opaque red gives back the blue
        {{1, 0, 0, 0.5f}, {0, 0, 0.3f, 1}, {1.0f / 3, 0, 2.0f / 3, 0.75f}, {0, 0, 1, 0.5f}},
    };
    for (const auto& c : cases) {
        const Rect px{0, 0, 1, 1};
        auto stroke = test::solid(px, c.stroke);
        const auto fill = test::solid(px, c.fill);
        const auto render = test::solid(px, c.render);
        recover_stroke_tile(stroke, fill, render, px);
        const Rgba got = rgba_at(stroke, 0, 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], c.expected[k], 1e-5) << k;
    }
}

TEST(ShapeStroke, EvictsTheLeastRecentlyUsedAndPurges) {
    purge_shape_stroke_cache();
    const Rect small{0, 0, 16, 16};
    for (int i = 0; i < 33; ++i)
        render_shape_surfaces(square_shape(1.0f + float(i) * 0.25f), small, SampleFormat::U8);
    EXPECT_EQ(shape_stroke_cache_stats().entries, 32u);
    const auto r0 = shape_stroke_cache_stats().renders;
    render_shape_surfaces(square_shape(1.0f + 32 * 0.25f), small, SampleFormat::U8);
    EXPECT_EQ(shape_stroke_cache_stats().renders, r0);
    render_shape_surfaces(square_shape(1.0f), small, SampleFormat::U8);
    EXPECT_EQ(shape_stroke_cache_stats().renders, r0 + 1);
    const auto held = shape_stroke_cache_stats().bytes;
    EXPECT_GT(held, 0u);
    EXPECT_EQ(purge_shape_stroke_cache(), held);
    EXPECT_EQ(shape_stroke_cache_stats().entries, 0u);
}

}  // namespace
}  // namespace velmora::compose
