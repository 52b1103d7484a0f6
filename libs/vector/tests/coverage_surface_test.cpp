#include <gtest/gtest.h>

#include <mutex>

#include "test_paths.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/vector/coverage_surface.hpp"

using namespace velmora;
using namespace velmora::vector;
using namespace velmora::vector::testing;

TEST(CoverageSurface, StripsFollowTileRows) {
    raster::Surface s =
        raster::Surface::new_transparent({ColorMode::Grayscale, SampleFormat::U8, false});
    std::mutex m;
    std::vector<Rect> seen;
    render_strips(s, {0, -10, 5, 300}, [&](const Rect& strip) {
        std::lock_guard lock(m);
        seen.push_back(strip);
        return std::vector<SampleBlock>{};
    });
    std::sort(seen.begin(), seen.end(), [](const Rect& a, const Rect& b) { return a.y0 < b.y0; });
    EXPECT_EQ(seen, (std::vector<Rect>{{0, -10, 5, 0}, {0, 0, 5, 256}, {0, 256, 5, 300}}));
}

TEST(CoverageSurface, ShapesDrawIntoSurfaces) {
    doc::ShapeContent shape;
    shape.path = path_of({square(10.5, 10, 20)});
    shape.fill = doc::Fill(Color{ColorMode::Rgb, {1, 0.5f, 0, 0}, 1});
    const PixelFormat fmt{ColorMode::Rgb, SampleFormat::U8, true};
    const Rect rect{0, 0, 600, 40};
    const raster::Surface s = shape_to_surface(shape, fmt, rect);
    const auto px = s.read_region({10, 15, 12, 16});
    ASSERT_EQ(px.size(), 8u);
    EXPECT_FLOAT_EQ(px[0], 1.0f);
    EXPECT_NEAR(px[1], 128 / 255.0f, 1e-6);
    EXPECT_NEAR(px[3], 128 / 255.0f, 1e-6);  // half covered
    EXPECT_EQ(px[7], 1.0f);
    EXPECT_EQ(s.tile_count(), 1u);  // only the tile the shape touches
    // Nothing to draw: no tiles at all.
    doc::ShapeContent empty;
    empty.path = shape.path;
    EXPECT_EQ(shape_to_surface(empty, fmt, rect).tile_count(), 0u);
    shape.path.inverted = true;
    EXPECT_EQ(shape_to_surface(shape, fmt, rect).tile_count(), 3u);
}

TEST(VectorMask, ConstantsDensityAndEdges) {
    const Rect r{0, 0, 8, 4};
    doc::VectorMask m;
    m.density = 0.25f;
    m.enabled = false;
    EXPECT_EQ(vector_mask_coverage(m, r), std::vector<float>(32, 1.0f));
    m.enabled = true;
    EXPECT_EQ(vector_mask_coverage(m, r), std::vector<float>(32, 1.0f));
    m.path.inverted = true;
    EXPECT_EQ(vector_mask_coverage(m, r), std::vector<float>(32, 0.75f));
    m.density = -2;
    EXPECT_EQ(vector_mask_coverage(m, r), std::vector<float>(32, 1.0f));
    m.density = 1.5f;
    EXPECT_EQ(vector_mask_coverage(m, r), std::vector<float>(32, 0.0f));
    m.path = path_of({square(0, 0, 4)});
    m.density = 0.5f;
    const PreparedMask p = prepare_vector_mask(m);
    const auto cov = p.coverage(r);
    EXPECT_EQ(cov[0], 1.0f);
    EXPECT_EQ(cov[5], 0.5f);
    EXPECT_EQ(p.coverage_serial(r), cov);
    EXPECT_TRUE(p.coverage({3, 3, 3, 9}).empty());
    EXPECT_TRUE(p.coverage_serial({3, 3, 3, 9}).empty());
}
