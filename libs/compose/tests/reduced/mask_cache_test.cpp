// The mask coverage cache: which layers get a coverage, its default value and render bounds,
// hits and the changes that miss, eviction, purge, concurrent requests rendered once, the bytes
// held (mask tiles the document still holds are free) and a whole render's coverages surviving
// to the next render; and the cached content bounds of surfaces.
#include <atomic>

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "fixtures.hpp"
#include "reduced/mask_cache_detail.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/extents.hpp"
#include "velmora/compose/mask_cache.hpp"
#include "velmora/doc/layer.hpp"

namespace velmora::compose {
namespace {

const Rect kCanvas{0, 0, 200, 120};
const PixelFormat kGray8{ColorMode::Grayscale, SampleFormat::U8, false};

doc::Layer masked_layer(float feather) {
    auto l = test::solid_layer(Rect{0, 0, 4, 4}, {1, 1, 1, 1});
    l.mask = doc::Mask::hide_all();
    l.mask->surface.fill_rect(Rect{50, 40, 60, 50}, std::vector<float>{1.0f});
    l.mask->feather = feather;
    return l;
}

doc::Path square(double x0, double y0, double x1, double y1) {
    doc::Path p;
    doc::Subpath s;
    s.closed = true;
    for (const Point q : {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}})
        s.knots.push_back(doc::Knot::corner(q));
    p.subpaths.push_back(s);
    return p;
}

float value_at(const raster::Surface& s, std::int32_t x, std::int32_t y) {
    float v = 0;
    s.get_pixel(x, y, std::span<float>(&v, 1));
    return v;
}

std::uint64_t renders() {
    return mask_cache_stats().renders;
}

TEST(MaskCache, WhichLayersGetACoverage) {
    purge_mask_cache();
    EXPECT_FALSE(mask_coverage_cached(masked_layer(0.0f), kCanvas));
    auto disabled = masked_layer(3.0f);
    disabled.mask->enabled = false;
    EXPECT_FALSE(mask_coverage_cached(disabled, kCanvas));
    EXPECT_TRUE(mask_coverage_cached(masked_layer(3.0f), kCanvas));

    struct Case {
        doc::VectorMask mask;
        float expected;
    };
    auto off_canvas = doc::VectorMask::from_path(square(-500, -500, -400, -400));
    off_canvas.density = 0.4f;
    const Case cases[] = {{doc::VectorMask::reveal_all(), 1.0f},
                          {doc::VectorMask::hide_all(), 0.0f},
                          {off_canvas, 0.6f}};
    for (const auto& c : cases) {
        auto l = test::solid_layer(Rect{0, 0, 4, 4}, {1, 1, 1, 1});
        l.vector_mask = c.mask;
        const auto cov = mask_coverage_cached(l, kCanvas);
        ASSERT_TRUE(cov);
        EXPECT_EQ(cov->tile_count(), 0u);
        EXPECT_NEAR(cov->default_pixel_f32()[0], c.expected, 1.0 / 65535);
        EXPECT_EQ(cov->format(), (PixelFormat{ColorMode::Grayscale, SampleFormat::U16, false}));
    }
}

TEST(MaskCache, FeatheredSpotIsRenderedOnlyNearItsContent) {
    purge_mask_cache();
    const auto cov = mask_coverage_cached(masked_layer(10.0f), kCanvas);
    ASSERT_TRUE(cov);
    EXPECT_EQ(cov->default_pixel_f32()[0], 0.0f);
    const Rect b = content_bounds_cached(*cov);
    EXPECT_GE(b.x0, 50 - 32);
    EXPECT_GE(b.y0, 40 - 32);
    EXPECT_LE(b.x1, 60 + 32);
    EXPECT_LE(b.y1, 50 + 32);
    EXPECT_EQ(cov->tile_bounds(), (Rect{0, 0, 256, 256}));
    EXPECT_GT(value_at(*cov, 55, 45), 0.1f);
    EXPECT_LT(value_at(*cov, 55, 45), 0.9f);  // blurred, not the hard spot
    EXPECT_GT(value_at(*cov, 63, 45), 0.0f);  // spreads past the edge
    EXPECT_EQ(value_at(*cov, 150, 100), 0.0f);
}

TEST(MaskCache, SecondLookupHitsAndChangesMiss) {
    purge_mask_cache();
    const auto layer = masked_layer(3.0f);
    const auto r0 = renders();
    const auto first = mask_coverage_cached(layer, kCanvas);
    EXPECT_EQ(renders(), r0 + 1);
    const auto second = mask_coverage_cached(layer, kCanvas);
    EXPECT_EQ(renders(), r0 + 1) << "the second lookup renders nothing";
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->shares_tile_with(*second, raster::TileKey{0, 0}));

    auto linked = layer;
    linked.mask->linked = false;
    mask_coverage_cached(linked, kCanvas);
    EXPECT_EQ(renders(), r0 + 1) << "the linked flag is not part of the request";

    struct Change {
        const char* name;
        void (*apply)(doc::Layer&);
    };
    const Change changes[] = {
        {"paint a pixel",
         [](doc::Layer& l) { l.mask->surface.set_pixel(10, 10, std::vector<float>{0.5f}); }},
        {"density", [](doc::Layer& l) { l.mask->density = 0.5f; }},
        {"feather", [](doc::Layer& l) { l.mask->feather = 4.0f; }},
        {"vector mask", [](doc::Layer& l) { l.vector_mask = doc::VectorMask::reveal_all(); }},
    };
    for (const auto& c : changes) {
        auto changed = layer;
        c.apply(changed);
        const auto before = renders();
        mask_coverage_cached(changed, kCanvas);
        EXPECT_EQ(renders(), before + 1) << c.name;
    }
    const auto before = renders();
    mask_coverage_cached(layer, Rect{0, 0, 201, 120});
    EXPECT_EQ(renders(), before + 1) << "another canvas";
}

TEST(MaskCache, ConcurrentRequestsRenderOnce) {
    purge_mask_cache();
    const auto layer = masked_layer(6.0f);
    const auto r0 = renders();
    std::atomic<int> got{0};
    tbb::parallel_for(0, 32, [&](int) {
        if (cached_mask_coverage(layer, Rect{40, 40, 70, 60}, kCanvas))
            got.fetch_add(1);
    });
    EXPECT_EQ(got.load(), 32);
    EXPECT_EQ(renders(), r0 + 1);
}

TEST(MaskCache, EvictsTheLeastRecentlyUsedAndPurges) {
    EXPECT_GE(purge_mask_cache(), 0u);
    EXPECT_EQ(purge_mask_cache(), 0u);
    std::vector<doc::Layer> layers;
    for (int i = 0; i < 65; ++i) {
        layers.push_back(test::solid_layer(Rect{0, 0, 1, 1}, {1, 1, 1, 1}));
        layers.back().vector_mask = doc::VectorMask::from_path(square(2, 2, 6, 6));
        mask_coverage_cached(layers.back(), Rect{0, 0, 16, 16});
    }
    EXPECT_EQ(mask_cache_stats().entries, 64u);
    auto before = renders();
    mask_coverage_cached(layers[64], Rect{0, 0, 16, 16});
    EXPECT_EQ(renders(), before) << "the newest is still there";
    mask_coverage_cached(layers[0], Rect{0, 0, 16, 16});
    EXPECT_EQ(renders(), before + 1) << "the oldest was evicted";

    const auto held = mask_cache_stats().bytes;
    EXPECT_GT(held, 0u);
    EXPECT_EQ(purge_mask_cache(), held);
    EXPECT_EQ(mask_cache_stats().entries, 0u);
    before = renders();
    mask_coverage_cached(layers[64], Rect{0, 0, 16, 16});
    EXPECT_EQ(renders(), before + 1);
}

TEST(MaskCache, MaskTilesCountOnlyOnceNothingElseHoldsThem) {
    purge_mask_cache();
    std::uint64_t coverages = 0, mask_tile = 0;
    {
        auto a = masked_layer(3.0f);
        auto b = a;
        b.mask->feather = 4.0f;  // another request over the very same mask tiles
        mask_tile = a.mask->surface.tiles().begin()->second->size();
        ASSERT_EQ(a.mask->surface.tile_count(), 1u);
        for (const auto* l : {&a, &b})
            coverages += surface_bytes(*mask_coverage_cached(*l, kCanvas));
        EXPECT_EQ(mask_cache_stats().bytes, coverages) << "the layers still hold the mask tiles";
    }
    EXPECT_EQ(mask_cache_stats().bytes, coverages + mask_tile)
        << "once the layers are gone the cache alone keeps the shared tile, counted once";
    EXPECT_EQ(purge_mask_cache(), coverages + mask_tile);
}

TEST(MaskCache, WholeRenderOfFeatheredMasksIsServedFromTheCacheNextTime) {
    // 19 feathered masks whose coverages fit the budget but whose coverages and mask tiles
    // together do not: counting the document's mask tiles as the cache's own made every store
    // evict the coverage the next layer was about to reuse.
    constexpr int kMasked = 19;
    // Every coverage is one tile: the canvas lies within the first.
    auto d = test::make_doc(200, 150);
    d.layers.push_back(test::solid_layer(Rect{0, 0, 200, 150}, {0.2f, 0.4f, 0.6f, 1.0f}));
    for (int i = 0; i < kMasked; ++i) {
        auto l = test::solid_layer(Rect{0, 0, 200, 150}, {0.05f * i, 0.5f, 0.9f, 0.5f});
        l.mask = doc::Mask::hide_all();
        l.mask->surface.fill_rect(Rect{5 * i, 3 * i, 5 * i + 100, 3 * i + 80}, std::vector{1.0f});
        l.mask->feather = 4.0f;
        d.layers.push_back(std::move(l));
    }
    purge_mask_cache();
    std::uint64_t coverage = 0, with_mask = 0;
    {
        const auto cov = mask_coverage_cached(d.layers[1], Rect{0, 0, 200, 150});
        coverage = surface_bytes(*cov);
        with_mask = coverage + surface_bytes(d.layers[1].mask->surface);
    }
    purge_mask_cache();
    const auto old_budget =
        detail::set_mask_cache_budget((kMasked * coverage + kMasked * with_mask) / 2);
    ASSERT_LT(kMasked * coverage, (kMasked * coverage + kMasked * with_mask) / 2);

    const auto first = render_document(d);
    const auto r0 = renders();
    EXPECT_EQ(mask_cache_stats().entries, std::size_t(kMasked));
    const auto second = render_document(d);
    EXPECT_EQ(renders(), r0) << "the second render renders no coverage";
    EXPECT_EQ(second.pixels, first.pixels);
    detail::set_mask_cache_budget(old_budget);
    purge_mask_cache();
}

TEST(MaskCache, ARenderFeathersEachCoverageOnceEvenWhenTheCacheKeepsNone) {
    // A budget too small to store any coverage: each layer's coverage is still rendered once
    // per render, not once for every tile that asks for it (on one thread, where no request
    // can join another's render, that was once per tile).
    constexpr int kMasked = 3;
    tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
    auto d = test::make_doc(700, 600);  // 3 x 3 render tiles
    d.layers.push_back(test::solid_layer(Rect{0, 0, 700, 600}, {0.2f, 0.4f, 0.6f, 1.0f}));
    for (int i = 0; i < kMasked; ++i) {
        auto l = test::solid_layer(Rect{0, 0, 700, 600}, {0.3f * i, 0.5f, 0.9f, 0.7f});
        l.mask = doc::Mask::hide_all();
        l.mask->surface.fill_rect(Rect{40 * i, 30, 40 * i + 500, 560}, std::vector{1.0f});
        l.mask->feather = 5.0f;
        d.layers.push_back(std::move(l));
    }
    purge_mask_cache();
    const auto stored = render_document(d);
    purge_mask_cache();
    const auto old_budget = detail::set_mask_cache_budget(1);
    for (int pass = 0; pass < 2; ++pass) {
        const auto r0 = renders();
        const auto img = render_document(d);
        EXPECT_EQ(renders() - r0, std::uint64_t(kMasked)) << "pass " << pass;
        EXPECT_EQ(mask_cache_stats().entries, 0u);
        EXPECT_EQ(img.pixels, stored.pixels);
    }
    detail::set_mask_cache_budget(old_budget);
    purge_mask_cache();
}

TEST(MaskCache, OversizedBoundsGiveTheDefaultOnly) {
    auto l = test::solid_layer(Rect{0, 0, 1, 1}, {1, 1, 1, 1});
    l.vector_mask = doc::VectorMask::from_path(square(0, 0, 8000, 8000));
    const auto cov = mask_coverage_cached(l, Rect{0, 0, 8000, 8000});
    ASSERT_TRUE(cov);
    EXPECT_EQ(cov->tile_count(), 0u);
}

TEST(TileBoundsCache, MatchesContentBounds) {
    auto empty = raster::Surface::new_transparent(kGray8);
    EXPECT_EQ(content_bounds_cached(empty), (Rect{0, 0, 0, 0}));
    auto same = raster::Surface::new_transparent(kGray8);
    same.fill_rect(Rect{0, 0, 300, 10}, std::vector<float>{0.0f});
    EXPECT_GT(same.tile_count(), 0u);
    EXPECT_EQ(content_bounds_cached(same), (Rect{0, 0, 0, 0}));

    auto s = raster::Surface::new_transparent(kGray8);
    s.fill_rect(Rect{-300, 5, -290, 9}, std::vector<float>{1.0f});
    s.set_pixel(700, 600, std::vector<float>{0.5f});
    EXPECT_EQ(content_bounds_cached(s), s.content_bounds());
    EXPECT_EQ(content_bounds_cached(s), (Rect{-300, 5, 701, 601}));
    s.set_pixel(701, 602, std::vector<float>{0.5f});  // the written tile gets new storage
    EXPECT_EQ(content_bounds_cached(s), (Rect{-300, 5, 702, 603}));

    // The same tiles under another default pixel are scanned again.
    auto other = raster::Surface::new_filled(kGray8, std::vector<float>{1.0f});
    for (const auto& [key, tile] : s.tiles())
        other.insert_tile(key, tile);
    EXPECT_EQ(content_bounds_cached(other), other.content_bounds());
}

}  // namespace
}  // namespace velmora::compose
