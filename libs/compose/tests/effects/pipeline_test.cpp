// The effects stage and composite together: every effect kind on a small square over a
// transparent backdrop, knock-out and fill opacity, strokes, coverage thresholds and the
// write-back into the backdrop.
#include <cmath>

#include <gtest/gtest.h>

#include "velmora/compose/effects.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/effects.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/doc/pattern.hpp"

namespace velmora::compose {
namespace {

using K = doc::EffectKind;
constexpr Rect kRegion{100, 50, 140, 90};  // 40 x 40; the square is [112, 128) x [62, 78)
const Rgb kRed{1, 0, 0};

doc::Layer layer_with(std::vector<doc::Effect> effects) {
    doc::Layer l = doc::Layer::make("fx", doc::Content{raster::Surface()});
    l.effects.items = std::move(effects);
    return l;
}

RgbaImage square_content(float alpha = 1.0f) {
    RgbaImage img = RgbaImage::transparent(kRegion);
    for (std::int32_t y = 62; y < 78; ++y)
        for (std::int32_t x = 112; x < 128; ++x)
            img.pixels[std::size_t(y - 50) * 40 + std::size_t(x - 100)] = {1, 0, 0, alpha};
    return img;
}

struct Rendered {
    RgbaImage image;
    Rgba at(std::int32_t x, std::int32_t y) const { return image.at(x, y); }
};

Rendered render(const doc::Layer& layer, const RgbaImage& content, const EffectPatterns& pats,
                RgbaImage backdrop = RgbaImage::transparent(kRegion)) {
    PlaneData shape(content.pixels.size());
    for (std::size_t i = 0; i < shape.size(); ++i)
        shape[i] = content.pixels[i][3];
    const Rect bounds{112, 62, 128, 78};
    const auto prepared =
        render_layer_effects_stage(layer, shape, kRegion, doc::GlobalLight{}, Point{112, 62}, pats);
    render_layer_effects(layer, content, backdrop, *prepared, bounds, pats);
    return {std::move(backdrop)};
}

Rendered render(const doc::Layer& layer, const RgbaImage& content = square_content()) {
    static const EffectPatterns none({}, ColorMode::Rgb);
    return render(layer, content, none);
}

doc::Effect normal(K kind) {
    doc::Effect e = doc::Effect::make(kind);
    if (doc::FxCommon* c = e.common())
        *c = {true, BlendMode::Normal, 1.0f};
    return e;
}

TEST(EffectsPipeline, ShadowsFallAwayFromTheLight) {
    const Rendered plain = render(layer_with({}));
    EXPECT_EQ(plain.at(130, 80)[3], 0.0f);
    EXPECT_EQ(plain.at(120, 70), (Rgba{1, 0, 0, 1}));
    // Global light 120: the drop shadow lies right of and below the square.
    const Rendered drop = render(layer_with({doc::Effect::make(K::DropShadow)}));
    EXPECT_GT(drop.at(129, 80)[3], 0.3f);
    EXPECT_EQ(drop.at(110, 60)[3], 0.0f);
    EXPECT_EQ(drop.at(120, 70), (Rgba{1, 0, 0, 1}));  // knocked out under the layer
    // The inner shadow darkens the top-left rim inside the square only.
    const Rendered inner = render(layer_with({doc::Effect::make(K::InnerShadow)}));
    EXPECT_LT(inner.at(113, 63)[0], 0.8f);
    EXPECT_FLOAT_EQ(inner.at(126, 76)[0], 1.0f);
    EXPECT_EQ(inner.at(110, 60)[3], 0.0f);
}

TEST(EffectsPipeline, EveryKindPaintsWhereItShould) {
    std::vector<doc::Effect> kinds;
    {
        doc::Effect glow = normal(K::OuterGlow);
        glow.glow()->size = 6;
        kinds.push_back(glow);
    }
    const Rendered outer = render(layer_with(kinds));
    EXPECT_GT(outer.at(110, 70)[3], 0.2f);  // two pixels out
    EXPECT_EQ(outer.at(100, 50)[3], 0.0f);

    const Rendered inner_glow = render(layer_with({normal(K::InnerGlow)}));
    EXPECT_GT(inner_glow.at(112, 70)[1], 0.3f);  // the pale glow colour at the rim
    EXPECT_FLOAT_EQ(inner_glow.at(120, 70)[1], 0.0f);

    doc::Effect stroke = normal(K::Stroke);
    stroke.get<K::Stroke>()->size = 3;
    stroke.get<K::Stroke>()->position = doc::StrokePosition::Outside;
    stroke.get<K::Stroke>()->paint = doc::FxPaint{Color{ColorMode::Rgb, {0, 0, 1, 0}, 1}};
    const Rendered stroked = render(layer_with({stroke}));
    EXPECT_EQ(stroked.at(110, 70), (Rgba{0, 0, 1, 1}));
    EXPECT_EQ(stroked.at(107, 70)[3], 0.0f);
    EXPECT_EQ(stroked.at(112, 70), (Rgba{1, 0, 0, 1}));

    doc::Effect colour = normal(K::ColorOverlay);
    colour.get<K::ColorOverlay>()->color = Color{ColorMode::Rgb, {0, 1, 0, 0}, 1};
    EXPECT_EQ(render(layer_with({colour})).at(120, 70), (Rgba{0, 1, 0, 1}));

    doc::Effect grad = normal(K::GradientOverlay);
    grad.get<K::GradientOverlay>()->gradient.angle = 0;
    const Rendered g = render(layer_with({grad}));
    EXPECT_LT(g.at(112, 70)[0], 0.1f);
    EXPECT_GT(g.at(127, 70)[0], 0.9f);

    const Rendered satin = render(layer_with({doc::Effect::make(K::Satin)}));
    float darkest = 1.0f;
    for (std::int32_t x = 112; x < 128; ++x)
        darkest = std::min(darkest, satin.at(x, 70)[0]);
    EXPECT_LT(darkest, 0.9f);
    EXPECT_EQ(satin.at(110, 70)[3], 0.0f);

    const Rendered bevel = render(layer_with({doc::Effect::make(K::BevelEmboss)}));
    EXPECT_GT(bevel.at(120, 62)[1], 0.1f);  // lit from the upper left: the top edge brightens
    EXPECT_LT(bevel.at(120, 77)[0], 0.9f);  // the bottom edge darkens
    EXPECT_EQ(bevel.at(120, 70), (Rgba{1, 0, 0, 1}));
}

TEST(EffectsPipeline, OutsideStrokesShareTheCoverageInListOrder) {
    auto stroke = [](float size, float opacity, Color c) {
        doc::Effect e = normal(K::Stroke);
        auto* s = e.get<K::Stroke>();
        s->size = size;
        s->position = doc::StrokePosition::Outside;
        s->common.opacity = opacity;
        s->paint = doc::FxPaint{c};
        return e;
    };
    const Color blue{ColorMode::Rgb, {0, 0, 1, 0}, 1}, green{ColorMode::Rgb, {0, 1, 0, 0}, 1};
    const Rendered r = render(layer_with({stroke(2, 0.5f, blue), stroke(4, 1.0f, green)}));
    const Rgba near = r.at(111, 70);  // both reach it: half blue, then the half left for green
    EXPECT_FLOAT_EQ(near[1], 0.5f);
    EXPECT_FLOAT_EQ(near[2], 0.5f);
    EXPECT_FLOAT_EQ(near[3], 1.0f);
    EXPECT_EQ(r.at(109, 70), (Rgba{0, 1, 0, 1}));  // beyond the first stroke's reach
    EXPECT_EQ(r.at(107, 70)[3], 0.0f);
}

TEST(EffectsPipeline, PatternOverlayFollowsTheReference) {
    doc::Pattern p;
    p.id = "pid";
    p.name = "Two";
    p.width = 2;
    p.height = 1;
    const std::vector<std::uint8_t> px{0, 0, 255, 255, 255, 255, 0, 255};
    p.surface = raster::Surface::from_samples(PixelFormat{ColorMode::Rgb, SampleFormat::U8, true},
                                              Rect{0, 0, 2, 1}, px);
    const std::vector<doc::Pattern> list{p};
    const EffectPatterns pats(list, ColorMode::Rgb);
    doc::Effect e = normal(K::PatternOverlay);
    e.get<K::PatternOverlay>()->id = "pid";
    const Rendered r = render(layer_with({e}), square_content(), pats);
    EXPECT_EQ(r.at(112, 70), (Rgba{0, 0, 1, 1}));  // the reference (112, 62) is pattern (0, 0)
    EXPECT_EQ(r.at(113, 70), (Rgba{1, 1, 0, 1}));
    e.get<K::PatternOverlay>()->id = "gone";
    e.get<K::PatternOverlay>()->name = "gone";
    EXPECT_EQ(render(layer_with({e}), square_content(), pats).at(112, 70), (Rgba{1, 0, 0, 1}));
}

TEST(EffectsPipeline, FillOpacityAndKnockOut) {
    doc::Effect shadow = normal(K::DropShadow);
    shadow.shadow()->distance = 0;
    shadow.shadow()->size = 0;
    doc::Layer l = layer_with({shadow});
    l.fill_opacity = 0.0f;
    // Knocked out with fill 0: nothing under the shape, the content gone too.
    EXPECT_EQ(render(l).at(120, 70)[3], 0.0f);
    shadow.shadow()->knocks_out = false;
    l.effects.items = {shadow};
    EXPECT_EQ(render(l).at(120, 70), (Rgba{0, 0, 0, 1}));
    // Any other blend mode knocks out fully whatever the fill opacity.
    shadow.shadow()->knocks_out = true;
    l.effects.items = {shadow};
    l.blend = BlendMode::Multiply;
    EXPECT_EQ(render(l).at(120, 70)[3], 0.0f);
    // Overlays still paint at their own opacity over a layer whose fill is 0.
    doc::Effect colour = normal(K::ColorOverlay);
    colour.get<K::ColorOverlay>()->color = Color{ColorMode::Rgb, {0, 1, 0, 0}, 1};
    doc::Layer o = layer_with({colour});
    o.fill_opacity = 0.0f;
    EXPECT_EQ(render(o).at(120, 70), (Rgba{0, 1, 0, 1}));
}

TEST(EffectsPipeline, TransparentLayerPaintsNothingButKeepsTheBackdrop) {
    doc::Effect stroke = normal(K::Stroke);
    stroke.get<K::Stroke>()->position = doc::StrokePosition::Outside;
    const doc::Layer l =
        layer_with({doc::Effect::make(K::DropShadow), doc::Effect::make(K::OuterGlow), stroke,
                    doc::Effect::make(K::BevelEmboss)});
    const RgbaImage clear = RgbaImage::transparent(kRegion);
    const Rendered over_clear = render(l, clear);
    for (const Rgba& p : over_clear.image.pixels)
        ASSERT_EQ(p, (Rgba{0, 0, 0, 0}));
    static const EffectPatterns none({}, ColorMode::Rgb);
    const Rendered over_grey =
        render(l, clear, none, RgbaImage::filled(kRegion, {0.5f, 0.5f, 0.5f, 1.0f}));
    for (const Rgba& p : over_grey.image.pixels)
        ASSERT_EQ(p, (Rgba{0.5f, 0.5f, 0.5f, 1.0f}));
}

TEST(EffectsPipeline, ExtremeSettingsStayBoundedAndFinite) {
    // Sizes, distances and noise that are huge, negative or not numbers: no crash, no NaN.
    for (float v : {NAN, INFINITY, -INFINITY, 1e30f, -5.0f, 0.0f}) {
        std::vector<doc::Effect> all;
        for (std::size_t k = 0; k < doc::kEffectKindCount; ++k)
            all.push_back(doc::Effect::make(static_cast<K>(k)));
        all[0].shadow()->size = v;
        all[0].shadow()->distance = v;
        all[1].shadow()->spread = v;
        all[1].shadow()->noise = v;
        all[2].glow()->size = v;
        all[2].glow()->technique = doc::GlowTechnique::Precise;
        all[3].glow()->range = v;
        all[4].get<K::Stroke>()->size = v;
        all[8].get<K::Satin>()->distance = v;
        all[9].get<K::BevelEmboss>()->size = v;
        all[9].get<K::BevelEmboss>()->soften = v;
        all[9].get<K::BevelEmboss>()->technique = doc::BevelTechnique::ChiselSoft;
        const Rendered r = render(layer_with(all));
        for (const Rgba& p : r.image.pixels)
            for (float c : p)
                ASSERT_TRUE(std::isfinite(c)) << v;
    }
}

TEST(EffectsPipeline, CoverageThresholds) {
    // Content alpha at or below 0.5/255 is outside the shape: the overlay skips it.
    doc::Effect colour = normal(K::ColorOverlay);
    colour.get<K::ColorOverlay>()->color = Color{ColorMode::Rgb, {0, 1, 0, 0}, 1};
    for (auto [alpha, covered] :
         {std::pair{0.5f / 255.0f, false}, std::pair{0.6f / 255.0f, true}}) {
        const Rendered r = render(layer_with({colour}), square_content(alpha));
        EXPECT_EQ(r.at(120, 70)[1] > 0.0f, covered) << alpha;
    }
}

TEST(EffectsPipeline, WriteBackMixesWithOpacityAndKeepsTheRest) {
    doc::Layer l = layer_with({doc::Effect::make(K::DropShadow)});
    l.opacity = 0.5f;
    RgbaImage back = RgbaImage::filled(Rect{90, 40, 150, 100}, {1, 1, 1, 1});
    back.pixels[0] = {0.3f, 0.3f, 0.3f, 0.0f};  // alpha 0 outside the region: cleared
    const auto prepared =
        render_layer_effects_stage(l, PlaneData(square_content().pixels.size(), 0.0f), kRegion, {},
                                   {}, EffectPatterns({}, ColorMode::Rgb));
    EffectPatterns none({}, ColorMode::Rgb);
    const RgbaImage content = square_content();
    PlaneData shape(content.pixels.size());
    for (std::size_t i = 0; i < shape.size(); ++i)
        shape[i] = content.pixels[i][3];
    const auto p2 = render_layer_effects_stage(l, shape, kRegion, {}, {112, 62}, none);
    render_layer_effects(l, content, back, *p2, Rect{112, 62, 128, 78}, none);
    EXPECT_EQ(back.at(90, 40), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(back.at(145, 95), (Rgba{1, 1, 1, 1}));
    const Rgba mid = back.at(120, 70);
    EXPECT_FLOAT_EQ(mid[0], 1.0f);
    EXPECT_FLOAT_EQ(mid[1], 0.5f);
    EXPECT_FLOAT_EQ(mid[3], 1.0f);
    EXPECT_TRUE(prepared->planes.size() == 1);
}

TEST(EffectsPipeline, StageMakesOnlyTheFieldsItsStrokesNeed) {
    auto stroke = [](doc::StrokePosition pos, float size) {
        doc::Effect e = doc::Effect::make(K::Stroke);
        e.get<K::Stroke>()->position = pos;
        e.get<K::Stroke>()->size = size;
        return e;
    };
    const PlaneData shape = [] {
        const RgbaImage c = square_content();
        PlaneData s;
        for (const auto& p : c.pixels)
            s.push_back(p[3]);
        return s;
    }();
    const EffectPatterns none({}, ColorMode::Rgb);
    struct Case {
        std::vector<doc::Effect> effects;
        bool chamfer, exact;
    };
    const Case cases[] = {
        {{stroke(doc::StrokePosition::Inside, 5)}, false, false},
        {{stroke(doc::StrokePosition::Outside, 19.99f)}, true, false},
        {{stroke(doc::StrokePosition::Outside, 20)}, false, true},
        {{stroke(doc::StrokePosition::Center, 40), stroke(doc::StrokePosition::Outside, 3)},
         true,
         true},
        {{stroke(doc::StrokePosition::Outside, NAN)}, false, false}};
    for (const Case& c : cases) {
        const auto p =
            render_layer_effects_stage(layer_with(c.effects), shape, kRegion, {}, {}, none);
        EXPECT_EQ(p->outer_chamfer.has_value(), c.chamfer);
        EXPECT_EQ(p->outer_exact.has_value(), c.exact);
        EXPECT_FALSE(p->path_shape);
    }
    // An empty region gives empty planes and paints nothing.
    const auto empty = render_layer_effects_stage(layer_with({doc::Effect::make(K::DropShadow)}),
                                                  {}, Rect{5, 5, 5, 9}, {}, {}, none);
    ASSERT_EQ(empty->planes.size(), 1u);
    EXPECT_EQ(empty->planes[0][0].size(), 0u);
}

}  // namespace
}  // namespace velmora::compose
