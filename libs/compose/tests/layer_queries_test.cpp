// Layer render queries: the layers that change what lies beneath them, effect plane counts and
// memory estimates, the consuming effect-run tests, and channel separability for Cmyk documents.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures.hpp"
#include "velmora/compose/extents.hpp"
#include "velmora/compose/layer_queries.hpp"

namespace velmora::compose {
namespace {

constexpr PixelFormat kCmyk8{ColorMode::Cmyk, SampleFormat::U8, true};

doc::Layer cmyk_layer(bool opaque_outside = false) {
    auto s = opaque_outside ? raster::Surface::new_filled(kCmyk8, std::vector<float>{0, 0, 0, 0, 1})
                            : raster::Surface::new_transparent(kCmyk8);
    return test::raster_layer(s);
}

doc::Layer curves(doc::AdjustmentSpace space, bool clipped = false) {
    doc::Adjustment::Curves c;
    c.space = space;
    auto l = test::adjustment_layer(doc::Adjustment(c));
    l.clipped = clipped;
    return l;
}

doc::Effect effect(doc::EffectKind k, bool enabled = true) {
    auto e = doc::Effect::make(k);
    if (auto* c = e.common())
        c->enabled = enabled;
    else
        e.get<doc::EffectKind::BevelEmboss>()->enabled = enabled;
    return e;
}

doc::Effect stroke(doc::StrokePosition pos, float size) {
    auto e = effect(doc::EffectKind::Stroke);
    e.get<doc::EffectKind::Stroke>()->position = pos;
    e.get<doc::EffectKind::Stroke>()->size = size;
    return e;
}

doc::Layer with_effects(doc::Layer l, std::vector<doc::Effect> items) {
    l.effects.items = std::move(items);
    return l;
}

TEST(LayerQueries, AffectsLayersBelow) {
    using Space = doc::AdjustmentSpace;
    const auto pass = BlendMode::PassThrough;
    const auto pixels = test::solid_layer({0, 0, 4, 4}, {1, 1, 1, 1});
    struct Case {
        const char* what;
        doc::Layer layer;
        bool expected;
    };
    const Case cases[] = {
        {"unclipped adjustment", curves(Space::Rgb), true},
        {"clipped adjustment", curves(Space::Rgb, true), false},
        {"pixel layer", pixels, false},
        {"clipped first child of pass-through", test::group_layer({curves(Space::Rgb, true)}, pass),
         true},
        {"clipped onto a pixel layer of the group",
         test::group_layer({pixels, curves(Space::Rgb, true)}, pass), false},
        {"pass-through in pass-through",
         test::group_layer({pixels, test::group_layer({curves(Space::Rgb)}, pass)}, pass), true},
        {"normal group holding it", test::group_layer({curves(Space::Rgb)}, BlendMode::Normal),
         false},
        {"normal group inside pass-through",
         test::group_layer({test::group_layer({curves(Space::Rgb)}, BlendMode::Normal)}, pass),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(affects_layers_below(c.layer), c.expected) << c.what;
}

TEST(LayerQueries, EffectRunsStopAtTheFirstMatch) {
    using K = doc::EffectKind;
    const std::vector<doc::Effect> items{effect(K::Stroke, false), effect(K::Stroke),
                                         effect(K::DropShadow, false), effect(K::Satin)};
    EffectRun run{items};
    EXPECT_TRUE(has_enabled_effect(run));
    EXPECT_EQ(run.size(), 2u);  // continues after the enabled stroke
    EXPECT_TRUE(has_enabled_effect(run));
    EXPECT_TRUE(run.empty());
    EXPECT_FALSE(has_enabled_effect(run));

    run = EffectRun{items};
    EXPECT_TRUE(has_enabled_non_stroke_effect(run));  // skips the stroke, finds the satin
    EXPECT_TRUE(run.empty());
    run = EffectRun{items}.first(3);
    EXPECT_FALSE(has_enabled_non_stroke_effect(run));
    EXPECT_TRUE(run.empty());
}

TEST(LayerQueries, EffectPlaneCount) {
    using K = doc::EffectKind;
    using P = doc::StrokePosition;
    const auto base = test::solid_layer({0, 0, 4, 4}, {1, 1, 1, 1});
    doc::ShapeContent soft;
    soft.fill = doc::Fill{};
    soft.feather = 2.0f;
    const auto shape = doc::Layer::make("shape", doc::Content{soft});
    struct Case {
        const char* what;
        doc::Layer layer;
        std::uint64_t planes;
    };
    const Case cases[] = {
        {"no effects", base, 1},
        {"shadow and bevel", with_effects(base, {effect(K::DropShadow), effect(K::BevelEmboss)}),
         4},
        {"disabled items count nothing",
         with_effects(base, {effect(K::DropShadow, false), effect(K::BevelEmboss, false)}), 1},
        {"plus outside 30 and centred 10 strokes",
         with_effects(base, {effect(K::DropShadow), effect(K::BevelEmboss), stroke(P::Outside, 30),
                             stroke(P::Center, 10)}),
         7},
        {"inside stroke alone", with_effects(base, {stroke(P::Inside, 8)}), 2},
        {"soft shape adds the reaches again", with_effects(shape, {stroke(P::Outside, 5)}), 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effect_plane_count(c.layer), c.planes) << c.what;
}

TEST(LayerQueries, EffectRenderMemory) {
    using K = doc::EffectKind;
    // Without transparency shapes the effects cover the whole area asked for.
    auto fx = with_effects(cmyk_layer(), {effect(K::DropShadow), effect(K::BevelEmboss)});
    fx.advanced.transparency_shapes = false;
    const std::int32_t m = effects_margin(fx);
    const Rect rect{m, m, 10000 - m, 10000 - m};  // the grown area is 10000 x 10000
    const std::vector<doc::Layer> one{fx};
    EXPECT_EQ(estimate_effect_render_memory(one, rect, 0), 1600000000u);

    auto off = fx;
    off.effects.enabled = false;
    auto hidden = fx;
    hidden.visible = false;
    const std::vector<doc::Layer> none{off, hidden};
    EXPECT_EQ(estimate_effect_render_memory(none, rect, 0), 0u);

    const std::vector<doc::Layer> nested{test::group_layer({fx, hidden}, BlendMode::Normal), fx};
    EXPECT_EQ(estimate_effect_render_memory(nested, rect, 0), 3200000000u);
    EXPECT_EQ(estimate_effect_render_memory(nested, rect, 64), 1600000000u);  // too deep

    const Rect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    EXPECT_EQ(estimate_effect_render_memory(one, huge, 0),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(LayerQueries, ChannelSeparable) {
    using K = doc::EffectKind;
    using Space = doc::AdjustmentSpace;
    const auto cmyk = cmyk_layer();
    auto mode = [&](BlendMode b) {
        auto l = cmyk;
        l.blend = b;
        return l;
    };
    auto excluded = cmyk;
    excluded.excluded_channels = 2;
    auto blend_if = cmyk;
    blend_if.blend_if.set_channel_range(1, {doc::BlendRange{{10, 20}, {255, 255}}, {}});
    auto nan_opacity = cmyk;
    nan_opacity.opacity = std::nanf("");
    auto lighter_shadow = with_effects(cmyk, {effect(K::DropShadow)});
    lighter_shadow.effects.items[0].common()->blend = BlendMode::LighterColor;
    auto knockout_opaque = cmyk_layer(true);
    knockout_opaque.advanced.knockout = doc::Knockout::deep;
    auto bad = mode(BlendMode::Luminosity);
    auto hidden_bad = bad;
    hidden_bad.visible = false;
    auto artboard = test::group_layer({cmyk}, BlendMode::PassThrough);
    artboard.content.group()->artboard = doc::Artboard{{0, 0, 10, 10}, {}, ""};
    struct Case {
        const char* what;
        doc::Layer layer;
        bool expected;
    };
    const Case cases[] = {
        {"cmyk pixels, Normal", cmyk, true},
        {"rgb pixels", test::solid_layer({0, 0, 4, 4}, {1, 1, 1, 1}), false},
        {"Luminosity", bad, false},
        {"PassThrough on a pixel layer", mode(BlendMode::PassThrough), false},
        {"excluded channel", excluded, false},
        {"blend-if range", blend_if, false},
        {"opacity not finite", nan_opacity, false},
        {"Normal drop shadow, clear outside", with_effects(cmyk, {effect(K::DropShadow)}), true},
        {"Lighter Color drop shadow", lighter_shadow, false},
        {"pattern overlay", with_effects(cmyk, {effect(K::PatternOverlay)}), false},
        {"disabled pattern overlay", with_effects(cmyk, {effect(K::PatternOverlay, false)}), true},
        {"knockout over opaque outside", knockout_opaque, false},
        {"Cmyk curves", curves(Space::Cmyk), true},
        {"Rgb curves", curves(Space::Rgb), false},
        {"adjustment with an effect", with_effects(curves(Space::Cmyk), {effect(K::Satin)}), false},
        {"pass-through group",
         test::group_layer({cmyk, curves(Space::Cmyk)}, BlendMode::PassThrough), true},
        {"empty group", test::group_layer({}, BlendMode::Normal), true},
        {"invisible bad child ignored",
         test::group_layer({cmyk, hidden_bad}, BlendMode::PassThrough), true},
        {"visible bad child", test::group_layer({cmyk, bad}, BlendMode::PassThrough), false},
        {"group in Hue", test::group_layer({cmyk}, BlendMode::Hue), false},
        {"artboard", artboard, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layer_is_channel_separable(0, c.layer), c.expected) << c.what;

    auto deep = cmyk;
    for (int i = 0; i < 64; ++i)
        deep = test::group_layer({deep}, BlendMode::Normal);
    EXPECT_TRUE(layer_is_channel_separable(0, deep));  // leaf at depth 64
    EXPECT_FALSE(layer_is_channel_separable(1, deep));
}

}  // namespace
}  // namespace velmora::compose
