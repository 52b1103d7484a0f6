// Uncovered pixels of a crop, the fill window of an area, and the per-area fill around a core.
#include "velmora/tileops/uncovered_fill.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace velmora::tileops {
namespace {

using raster::Surface;
using namespace testing;

TEST(ContentAwareWindow, SizeCentringAndCanvasEdges) {
    const Rect big{0, 0, 4000, 4000};
    EXPECT_EQ(content_aware_window({1000, 1000, 1010, 1010}, big), (Rect{905, 905, 1105, 1105}));
    EXPECT_EQ(content_aware_window({1000, 1000, 1100, 1400}, big), (Rect{650, 800, 1450, 1600}));
    EXPECT_EQ(content_aware_window({2, 1000, 12, 1010}, big).x0, 0);
    EXPECT_EQ(content_aware_window({2, 10, 12, 20}, {0, 0, 150, 4000}), (Rect{0, 0, 150, 200}));
    EXPECT_EQ(content_aware_window({5000, 5000, 5010, 5010}, big), (Rect{0, 0, 0, 0}));
}

TEST(UncoveredMask, ExtentMarginAlphaAndNaN) {
    struct Case {
        const char* name;
        Surface source;
        double e;
        std::vector<std::int32_t> expect;  // one row of 4
    };
    const PixelFormat f32{ColorMode::Rgb, SampleFormat::F32, true};
    Surface opaque = Surface::new_filled(rgba8(), std::vector<float>{0, 0, 0, 1});
    Surface half = Surface::new_filled(f32, std::vector<float>{0, 0, 0, 0.5f});
    Surface flat =
        Surface::new_filled({ColorMode::Rgb, SampleFormat::U8, false}, std::vector<float>{0, 0, 0});
    const Case cases[] = {
        {"no alpha rescues nothing", flat, 0.0, {0, 0, -1, -1}},
        {"opaque pixels past the canvas", opaque, 0.0, {0, 0, 0, 0}},
        {"alpha of exactly one half", half, 0.0, {0, 0, -1, -1}},
        {"NaN mapping", opaque, std::nan(""), {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> labels(4, 0);
        UncoveredMapping m{&c.source, 1, 0, 0, 1, c.e, 0, 2.0, 1.0, 0.0};
        par_uncovered_mask_rows(labels, 4, m);
        EXPECT_EQ(labels, c.expect);
    }
}

// A core that paints the hole 0.5 and leaves the rest.
std::optional<std::vector<float>> half_core(std::size_t, std::size_t, std::size_t c,
                                            std::span<const float> s,
                                            std::span<const std::uint8_t> hole,
                                            std::span<const std::uint8_t>,
                                            const ContentAwareFillParams&, const CancelFn&) {
    std::vector<float> out(s.begin(), s.end());
    for (std::size_t i = 0; i < hole.size(); ++i)
        if (hole[i])
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i * c), c, 0.5f);
    return out;
}

TEST(ContentAwareFillAreas, FillsOnlyTheAreaAndNamesTheGaps) {
    const PixelFormat gray8 = gray(SampleFormat::F32);
    const Surface layer = Surface::new_filled(gray8, std::vector<float>{0.25f});
    const Rect canvas{0, 0, 8, 4};
    std::vector<std::int32_t> labels(32, 0);
    labels[0] = labels[1] = 1;  // area 1: (0, 0, 2, 1)
    labels[2] = 2;              // area 2 touches area 1's rectangle but is not filled with it
    FillAreasContext ctx{&layer, canvas, labels, half_core};
    const Rect areas[] = {{0, 0, 3, 1}, {2, 0, 3, 1}};
    auto r = par_content_aware_fill_areas(areas, ctx);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].samples, (std::vector<float>{0.5f, 0.5f, 0.25f}));
    EXPECT_EQ((*r)[1].samples, (std::vector<float>{0.5f}));

    ctx.core = nullptr;
    r = par_content_aware_fill_areas(areas, ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "the Content-Aware fill core is not built yet");

    std::vector<std::int32_t> all(32, 1);
    FillAreasContext none{&layer, canvas, all, half_core};
    const Rect whole[] = {{0, 0, 8, 4}};
    r = par_content_aware_fill_areas(whole, none);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "Content-Aware fill needs pixels outside the area to fill to sample from");
}

}  // namespace
}  // namespace velmora::tileops
