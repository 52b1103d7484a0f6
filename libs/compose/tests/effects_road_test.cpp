// Layers with effects through the whole compositor: the effects are drawn, the effects-stage
// render is kept and found again by later renders of an unchanged layer, and anything that
// changes the picture (a pixel, the global light) renders it again.
#include <unistd.h>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "effects_cache.hpp"
#include "fixtures.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/doc/effects.hpp"

namespace velmora::compose {
namespace {

using test::make_doc;
using test::solid_layer;
using K = doc::EffectKind;

constexpr Rect kSquare{10, 10, 30, 30};

doc::Effect color_overlay(const Color& c) {
    doc::Effect e = doc::Effect::make(K::ColorOverlay);
    e.get<K::ColorOverlay>()->color = c;
    return e;
}

// A white background and a blue square carrying `effects`, in a 48 x 48 float document.
doc::Doc styled_doc(std::vector<doc::Effect> effects) {
    auto d = make_doc(48, 48, ColorMode::Rgb, SampleFormat::F32);
    d.layers.push_back(solid_layer({0, 0, 48, 48}, {1, 1, 1, 1}, "white"));
    auto square = solid_layer(kSquare, {0, 0, 1, 1}, "square");
    square.effects.items = std::move(effects);
    d.layers.push_back(std::move(square));
    return d;
}

// Counts of the cache across one call.
template <class F>
EffectCacheStats delta(F&& f) {
    const auto a = effect_cache_stats();
    f();
    const auto b = effect_cache_stats();
    return {b.renders - a.renders, b.shared_hits - a.shared_hits, b.local_hits - a.local_hits,
            b.entries, b.bytes};
}

TEST(EffectsRoad, EffectsCompositeThroughTheDocumentRender) {
    const auto overlay = styled_doc({color_overlay(Color{ColorMode::Rgb, {1, 0, 0, 0}, 1})});
    const auto img = render_document(overlay);
    EXPECT_EQ(img.at(20, 20), (Rgba{1, 0, 0, 1}));  // the overlay covers the square
    EXPECT_EQ(img.at(5, 5), (Rgba{1, 1, 1, 1}));    // and nothing outside it

    const auto shadow = render_document(styled_doc({doc::Effect::make(K::DropShadow)}));
    EXPECT_EQ(shadow.at(20, 20), (Rgba{0, 0, 1, 1}));
    EXPECT_LT(shadow.at(31, 32)[0], 0.9f);  // below and right of the square, lit from 120 degrees
    EXPECT_EQ(shadow.at(8, 8), (Rgba{1, 1, 1, 1}));  // nothing above and left of it
}

TEST(EffectsRoad, BytesDoNotDependOnTheThreadCount) {
    // Several bands and tiles, two styled layers pre-rendered in parallel.
    auto d = make_doc(600, 520, ColorMode::Rgb, SampleFormat::U8);
    for (const auto& [r, c] : {std::pair{Rect{40, 40, 400, 300}, Rgba{0, 0, 1, 1}},
                               std::pair{Rect{250, 200, 560, 500}, Rgba{1, 0.5f, 0, 0.8f}}}) {
        auto l = solid_layer(r, c);
        l.effects.items = {doc::Effect::make(K::DropShadow), doc::Effect::make(K::OuterGlow),
                           doc::Effect::make(K::BevelEmboss)};
        d.layers.push_back(std::move(l));
    }
    purge_effect_cache();
    RgbaImage one;
    tbb::task_arena(1).execute([&] { one = render_document(d); });
    purge_effect_cache();
    const RgbaImage many = render_document(d);
    ASSERT_EQ(one.pixels.size(), many.pixels.size());
    EXPECT_TRUE(std::equal(one.pixels.begin(), one.pixels.end(), many.pixels.begin()));
}

TEST(EffectsRoad, ClippedMemberEffectsChangeColourInsideTheBase) {
    auto d = make_doc(48, 48, ColorMode::Rgb, SampleFormat::F32);
    d.layers.push_back(solid_layer(kSquare, {0, 0, 1, 1}, "base"));
    auto member = solid_layer({0, 0, 48, 48}, {0, 1, 0, 1}, "member");
    member.clipped = true;
    member.effects.items = {color_overlay(Color{ColorMode::Rgb, {1, 0, 0, 0}, 1})};
    d.layers.push_back(std::move(member));
    const auto img = render_document(d);
    EXPECT_EQ(img.at(20, 20), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(img.at(5, 5)[3], 0.0f);  // a member never paints outside its base
}

TEST(EffectsRoad, MaskThatHidesEffectsCutsContentAndEffectsTogether) {
    auto d = styled_doc({doc::Effect::make(K::DropShadow)});
    auto& square = d.layers.back();
    square.mask = doc::Mask::hide_all();
    square.mask->surface.fill_rect({0, 0, 20, 48}, std::vector<float>{1.0f});
    square.advanced.layer_mask_hides_effects = true;
    const auto img = render_document(d);
    EXPECT_EQ(img.at(15, 20), (Rgba{0, 0, 1, 1}));  // revealed half of the square
    EXPECT_EQ(img.at(25, 20), (Rgba{1, 1, 1, 1}));  // hidden half: content and shadow gone
    EXPECT_EQ(img.at(31, 32), (Rgba{1, 1, 1, 1}));
    EXPECT_LT(img.at(19, 32)[0], 0.9f);  // the shadow where the mask reveals
}

TEST(EffectsRoad, SecondRenderTakesTheCachedStage) {
    if (std::getenv("VELMORA_FX_CHECK_OFF")) {
        ASSERT_TRUE(effect_cache_disabled());
    }
    purge_effect_cache();
    const auto d = styled_doc({doc::Effect::make(K::DropShadow)});
    const auto first = delta([&] { render_document(d); });
    const auto second = delta([&] { render_document(d); });
    if (effect_cache_disabled()) {
        EXPECT_GE(second.renders, 1u);
        EXPECT_EQ(second.shared_hits + second.local_hits, 0u);
        EXPECT_EQ(effect_cache_stats().entries, 0u);
        return;
    }
    EXPECT_EQ(first.renders, 1u);
    EXPECT_EQ(second.renders, 0u);
    EXPECT_GE(second.shared_hits, 1u);

    // The layer's own opacity is not part of what the stage renders.
    auto faded = d;
    faded.layers.back().opacity = 0.5f;
    EXPECT_EQ(delta([&] { render_document(faded); }).renders, 0u);
    // A changed pixel (a new tile in the edited copy) and a new global light render again.
    auto edited = d;
    edited.layers.back().content.raster()->set_pixel(12, 12, std::vector<float>{1, 0, 0, 1});
    EXPECT_EQ(delta([&] { render_document(edited); }).renders, 1u);
    auto relit = d;
    relit.global_light.angle = 30.0f;
    EXPECT_EQ(delta([&] { render_document(relit); }).renders, 1u);

    EXPECT_GT(purge_effect_cache(), 0u);
    EXPECT_EQ(purge_effect_cache(), 0u);
    EXPECT_EQ(delta([&] { render_document(d); }).renders, 1u);
}

TEST(EffectsRoad, EnvironmentSwitchTurnsTheCacheOff) {
    if (std::getenv("VELMORA_FX_CHECK_OFF"))
        GTEST_SKIP() << "running as the child";
    const std::string cmd =
        "VELMORA_FX_NOCACHE= VELMORA_FX_CHECK_OFF=1 /proc/" + std::to_string(::getpid()) +
        "/exe --gtest_filter=EffectsRoad.SecondRenderTakesTheCachedStage > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(EffectCache, BudgetEvictsTheOldestButNeverTheRenderJustUsed) {
    if (effect_cache_disabled())
        GTEST_SKIP() << "VELMORA_FX_NOCACHE is set";
    purge_effect_cache();
    const auto budget = effect_cache_budget();
    set_effect_cache_budget(1);  // the floor: 1 MiB
    EXPECT_EQ(effect_cache_budget(), 1048576u);
    // Two documents whose shadow stages take about 800 KiB each (two planes over ~100k pixels).
    auto big = [](float v) {
        auto d = make_doc(300, 300, ColorMode::Rgb, SampleFormat::F32);
        auto l = solid_layer({20, 20, 280, 280}, {v, 0, 0, 1});
        l.effects.items = {doc::Effect::make(K::DropShadow)};
        d.layers.push_back(std::move(l));
        return d;
    };
    render_document(big(0.2f));
    const auto one = effect_cache_stats();
    EXPECT_EQ(one.entries, 1u);
    EXPECT_GT(one.bytes, 600000u);
    render_document(big(0.4f));
    EXPECT_EQ(effect_cache_stats().entries, 1u);
    // A render larger than the whole budget stays: the ring keeps the key just used.
    set_effect_cache_budget(1);
    auto huge = make_doc(700, 700, ColorMode::Rgb, SampleFormat::F32);
    auto l = solid_layer({0, 0, 700, 700}, {1, 0, 0, 1});
    l.effects.items = {doc::Effect::make(K::DropShadow)};
    huge.layers.push_back(std::move(l));
    render_document(huge);
    EXPECT_EQ(effect_cache_stats().entries, 1u);
    EXPECT_GT(effect_cache_stats().bytes, 1048576u);
    set_effect_cache_budget(budget);
    purge_effect_cache();
}

TEST(EffectCache, RenderHashFollowsWhatTheStageRenders) {
    auto base = solid_layer(kSquare, {0, 0, 1, 1});
    base.mask = doc::Mask::reveal_all();
    base.effects.items = {doc::Effect::make(K::DropShadow)};
    const auto h = layer_render_hash(base);
    auto same = base;  // tiles shared
    same.opacity = 0.3f;
    same.name = "renamed";
    EXPECT_EQ(layer_render_hash(same), h);

    std::vector<std::pair<std::string, doc::Layer>> changed;
    auto edit = [&](std::string what, auto f) {
        auto l = base;
        f(l);
        changed.emplace_back(std::move(what), std::move(l));
    };
    edit("pixel", [](doc::Layer& l) {
        l.content.raster()->set_pixel(11, 11, std::vector<float>{1, 0, 0, 1});
    });
    edit("fill opacity", [](doc::Layer& l) { l.fill_opacity = 0.5f; });
    edit("mask density", [](doc::Layer& l) { l.mask->density = 0.5f; });
    edit("shadow distance", [](doc::Layer& l) { l.effects.items[0].shadow()->distance = 6.0f; });
    edit("knockout", [](doc::Layer& l) { l.advanced.knockout = doc::Knockout::deep; });
    for (const auto& [what, l] : changed)
        EXPECT_NE(layer_render_hash(l), h) << what;

    // A group's hash covers its children's opacity, which a layer's own hash does not.
    auto group = test::group_layer({base}, BlendMode::Normal);
    auto faded = group;
    faded.content.group()->children[0].opacity = 0.5f;
    EXPECT_NE(layer_render_hash(faded), layer_render_hash(group));
}

TEST(EffectCache, EffectsRectCoversTheMarginAndRefusesOversizedPlanes) {
    auto solid_fill = [](std::uint32_t side) {
        auto d = make_doc(side, side, ColorMode::Rgb, SampleFormat::F32);
        auto l = doc::Layer::make("fill",
                                  doc::Content{doc::Fill(Color{ColorMode::Rgb, {1, 0, 0, 0}, 1})});
        l.effects.items = {doc::Effect::make(K::DropShadow)};  // reach 10: margin 12
        d.layers.push_back(std::move(l));
        return d;
    };
    for (const auto& [side, expected] :
         {std::pair{100u, Rect{-12, -12, 112, 112}}, std::pair{40000u, Rect{}}}) {
        const auto d = solid_fill(side);
        const PatternStore store(d.patterns, d.mode);
        const Compositor comp(d, store);
        bool bound = true;
        EXPECT_EQ(effects_rect(d.layers[0], comp.canvas(), comp, bound), expected) << side;
        EXPECT_FALSE(bound);
    }
    // Without transparency shapes, plain effects inside a render region are cut to the region
    // grown by twice the margin, and the render is bound to that region.
    auto d = solid_fill(100);
    d.layers[0].advanced.transparency_shapes = false;
    const PatternStore store(d.patterns, d.mode);
    const Compositor comp(d, store);
    comp.begin_region({0, 0, 10, 10});
    bool bound = false;
    EXPECT_EQ(effects_rect(d.layers[0], {0, 0, 10, 10}, comp, bound), (Rect{-12, -12, 34, 34}));
    EXPECT_TRUE(bound);
    EXPECT_EQ(effects_rect(d.layers[0], {0, 0, 50, 50}, comp, bound), (Rect{-12, -12, 112, 112}));
    EXPECT_FALSE(bound);  // a requested rect outside the region is not cut
}

}  // namespace
}  // namespace velmora::compose
