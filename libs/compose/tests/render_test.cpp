// Region rendering: request validation, bands and tiles, and bytes that do not depend on the
// number of threads or on how the canvas is cut.
#include <gtest/gtest.h>

#include <cstring>

#include <tbb/task_arena.h>

#include "fixtures.hpp"
#include "velmora/color/cmyk.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/compositor.hpp"

namespace velmora::compose {
namespace {

// A document whose layers take most roads: streaming, masks, Dissolve, groups, clipping.
doc::Doc busy_doc(std::uint32_t w, std::uint32_t h) {
    auto d = test::make_doc(w, h);
    const Rect all{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
    d.layers.push_back(test::solid_layer(all, {0.9f, 0.8f, 0.7f, 1.0f}));
    auto grad = raster::Surface::new_transparent(test::kRgba8);
    std::vector<float> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size() / 4; ++i) {
        const float x = static_cast<float>(i % w) / w, y = static_cast<float>(i / w) / h;
        px[4 * i] = x;
        px[4 * i + 1] = y;
        px[4 * i + 2] = 1 - x;
        px[4 * i + 3] = 0.25f + 0.5f * y;
    }
    grad.write_region(all, px);
    d.layers.push_back(test::raster_layer(grad));
    d.layers.back().blend = BlendMode::Overlay;
    auto dissolve = test::solid_layer({10, 10, static_cast<std::int32_t>(w) - 10, 200},
                                      {0.1f, 0.6f, 0.2f, 0.8f});
    dissolve.blend = BlendMode::Dissolve;
    dissolve.opacity = 0.6f;
    auto mask = doc::Mask::hide_all();
    mask.surface.fill_rect({0, 0, 300, static_cast<std::int32_t>(h)}, std::vector<float>{1.0f});
    dissolve.mask = mask;
    d.layers.push_back(dissolve);
    auto clipped = test::solid_layer(all, {1.0f, 0.0f, 1.0f, 1.0f});
    clipped.clipped = true;
    clipped.blend = BlendMode::Hue;
    d.layers.push_back(clipped);
    auto child = test::solid_layer({50, 50, 400, 300}, {0.3f, 0.3f, 0.9f, 0.7f});
    child.blend = BlendMode::Multiply;
    d.layers.push_back(test::group_layer({child}, BlendMode::PassThrough));
    d.layers.back().opacity = 0.6f;
    return d;
}

bool same_bytes(const RgbaImage& a, const RgbaImage& b) {
    return a.rect == b.rect && a.pixels.size() == b.pixels.size() &&
           std::memcmp(a.data(), b.data(), a.pixels.size() * sizeof(Rgba)) == 0;
}

TEST(Render, BytesDoNotDependOnThreadsOrCuts) {
    const auto d = busy_doc(700, 530);
    const auto whole = render_document(d);
    ASSERT_EQ(whole.pixels.size(), 700u * 530u);
    tbb::task_arena one(1);
    const auto serial = one.execute([&] { return render_document(d); });
    EXPECT_TRUE(same_bytes(whole, serial));
    // A sub-rectangle off the tile grid, in short bands, equals the crop of the whole render.
    const Rect sub{131, 77, 611, 401};
    const auto part = render_document_region(d, sub, 100);
    ASSERT_EQ(part.rect, sub);
    for (std::int32_t y = sub.y0; y < sub.y1; y += 7)
        for (std::int32_t x = sub.x0; x < sub.x1; x += 5)
            ASSERT_EQ(part.at(x, y), whole.at(x, y)) << x << "," << y;
}

TEST(Render, StreamedNeighboursGiveTheSamePixelsAsOneByOne) {
    // Hidden layers between the streamed layers keep them from being streamed together.
    auto together = test::make_doc(300, 40);
    auto apart = together;
    const BlendMode modes[] = {BlendMode::Normal, BlendMode::Multiply, BlendMode::ColorDodge,
                               BlendMode::Dissolve, BlendMode::Luminosity};
    for (int i = 0; i < 5; ++i) {
        auto l = test::solid_layer({i * 40, 0, 300, 40 - i * 5},
                                   {0.2f * i, 1.0f - 0.15f * i, 0.5f, 0.4f + 0.1f * i});
        l.blend = modes[i];
        l.opacity = 0.8f;
        l.fill_opacity = i == 2 ? 0.5f : 1.0f;
        if (i == 1) {
            auto mask = doc::Mask::hide_all();
            mask.surface.fill_rect({0, 0, 150, 40}, std::vector<float>{0.7f});
            l.mask = mask;
        }
        together.layers.push_back(l);
        apart.layers.push_back(l);
        apart.layers.push_back(l);
        apart.layers.back().visible = false;
    }
    EXPECT_TRUE(same_bytes(render_document(together), render_document(apart)));
}

TEST(Render, DeeplyNestedGroupsRenderWithoutCrashing) {
    auto d = test::make_doc(16, 16);
    doc::Layer inner = test::solid_layer({0, 0, 16, 16}, {1, 0, 0, 1});
    for (int i = 0; i < 5000; ++i) {
        std::vector<doc::Layer> kids;
        kids.push_back(std::move(inner));
        inner =
            test::group_layer(std::move(kids), i % 2 ? BlendMode::PassThrough : BlendMode::Normal);
    }
    d.layers.push_back(std::move(inner));
    const auto img = render_document(d);
    EXPECT_EQ(img.pixels.size(), 256u);  // too deep to reach the pixels: transparent, no crash
    EXPECT_EQ(img.at(3, 3), (Rgba{0, 0, 0, 0}));
}

// A conversion that shows CMYK as a fixed colour, to see which conversion a tile used.
struct Marker : color::CmykConversion {
    std::array<float, 3> cmyk_to_rgb(const std::array<float, 4>&) const override {
        return {0.25f, 0.5f, 0.75f};
    }
    std::array<float, 4> rgb_to_cmyk(const std::array<float, 3>&) const override {
        return {0, 0, 0, 0};
    }
};

TEST(Render, TileRenderInstallsAndRestoresItsSettings) {
    auto d = test::make_doc(8, 8, ColorMode::Cmyk);
    auto inks = raster::Surface::new_transparent({ColorMode::Cmyk, SampleFormat::U8, true});
    inks.fill_rect({0, 0, 8, 8}, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 1.0f});
    d.layers.push_back(test::raster_layer(inks));
    const PatternStore store(d.patterns, d.mode);
    const Compositor comp(d, store);
    const auto marker = std::make_shared<Marker>();
    RenderRequest request{marker, &d, true, true, &comp};
    {
        RenderFlagsGuard outer(false, false);
        const auto tile = render_tile_with_cmyk({0, 0, 4, 4}, request);
        EXPECT_EQ(tile.at(1, 1), (Rgba{0.25f, 0.5f, 0.75f, 1.0f}));
        EXPECT_EQ(color::thread_cmyk_conversion(), nullptr);
        EXPECT_FALSE(thread_render_lab());
        EXPECT_FALSE(thread_render_float());
    }
}

TEST(Render, RequestEdges) {
    const auto d = busy_doc(40, 30);
    const auto empty = render_document_region(d, {10, 0, 5, 10});
    EXPECT_TRUE(empty.pixels.empty());
    EXPECT_EQ(empty.rect, (Rect{10, 0, 5, 10}));
    const auto huge = render_document_region(d, {0, 0, 32768, 32769});
    EXPECT_TRUE(huge.pixels.empty());
    EXPECT_EQ(huge.rect, (Rect{}));
    // Band rows of 0 count as 1; bands of single rows give the same pixels.
    const auto thin = render_document_region(d, {0, 0, 40, 30}, 0);
    EXPECT_TRUE(same_bytes(thin, render_document(d)));
    // Outside the canvas layers still composite by their surfaces.
    const auto outside = render_document_region(d, {-5, -5, 3, 3});
    EXPECT_EQ(outside.pixels.size(), 64u);
}

TEST(Render, CompositorSetup) {
    struct Case {
        ColorMode mode;
        SampleFormat depth;
        std::optional<float> gamma;
    };
    const Case cases[] = {
        {ColorMode::Rgb, SampleFormat::U8, std::nullopt},
        {ColorMode::Grayscale, SampleFormat::U16, 1.732f},
        {ColorMode::Duotone, SampleFormat::F32, 1.0f},
        {ColorMode::Cmyk, SampleFormat::F32, 1.0f},
    };
    for (const auto& c : cases) {
        const auto d = test::make_doc(3, 2, c.mode, c.depth);
        const PatternStore store(d.patterns, d.mode);
        const Compositor comp(d, store);
        EXPECT_EQ(comp.tone_gamma(), c.gamma);
        EXPECT_EQ(comp.canvas(), (Rect{0, 0, 3, 2}));
    }
    const auto d = test::make_doc(1, 1, ColorMode::Multichannel);
    EXPECT_EQ(PatternStore(d.patterns, ColorMode::Multichannel).render_mode(), ColorMode::Rgb);
    EXPECT_EQ(PatternStore(d.patterns, ColorMode::Duotone).render_mode(), ColorMode::Grayscale);
    // A Multichannel render starts from opaque white.
    EXPECT_EQ(render_document(d).at(0, 0), (Rgba{1, 1, 1, 1}));
}

TEST(Render, AdjustmentSlotsStopAtSixteenAndDepth) {
    auto d = test::make_doc(2, 2);
    for (int i = 0; i < 17; ++i)
        d.layers.push_back(
            test::adjustment_layer(doc::Adjustment::make(doc::Adjustment::Kind::Levels, d.mode)));
    doc::Layer deep =
        test::adjustment_layer(doc::Adjustment::make(doc::Adjustment::Kind::Curves, d.mode));
    for (int i = 0; i < 65; ++i)
        deep = test::group_layer({deep}, BlendMode::PassThrough);
    auto shallow_doc = test::make_doc(2, 2);
    shallow_doc.layers.push_back(deep);
    const PatternStore s1(d.patterns, d.mode), s2(shallow_doc.patterns, d.mode);
    EXPECT_EQ(Compositor(d, s1).adjustment_slots().size(), 16u);
    EXPECT_EQ(Compositor(shallow_doc, s2).adjustment_slots().size(), 0u);
}

TEST(Render, BufferSlotKeepsTileSizedListsOnly) {
    auto big = acquire_rgba_buffer({0, 0, 70000, 1});
    EXPECT_EQ(big.pixels.size(), 70000u);
    EXPECT_EQ(big.pixels[69999], (Rgba{0, 0, 0, 0}));
    release_rgba_buffer(std::move(big));
    auto small = acquire_rgba_buffer({0, 0, 256, 256});
    EXPECT_EQ(small.pixels.size(), 65536u);
    release_rgba_buffer(std::move(small));
}

}  // namespace
}  // namespace velmora::compose
