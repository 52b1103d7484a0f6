#include "velmora/doc/effects.hpp"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::doc;

namespace {
const Color kBlack{ColorMode::Rgb, {0, 0, 0, 0}, 1};
const Color kWhite{ColorMode::Rgb, {1, 1, 1, 0}, 1};
const Color kRed{ColorMode::Rgb, {1, 0, 0, 0}, 1};
}  // namespace

TEST(Effect, NewEffectValues) {
    for (std::size_t i = 0; i < kEffectKindCount; ++i) {
        auto k = static_cast<EffectKind>(i);
        EXPECT_EQ(Effect::make(k).kind(), k) << name(k);
        EXPECT_TRUE(Effect::make(k).enabled()) << name(k);
    }
    const Effect drop_fx = Effect::make(EffectKind::DropShadow);
    const Shadow* drop = drop_fx.shadow();
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->common, (FxCommon{true, BlendMode::Multiply, 0.75f}));
    EXPECT_EQ(drop->color, kBlack);
    EXPECT_EQ(drop->angle, 120.0f);
    EXPECT_EQ(drop->distance, 5.0f);
    EXPECT_EQ(drop->size, 5.0f);
    EXPECT_TRUE(drop->use_global_light);
    EXPECT_TRUE(drop->knocks_out);
    EXPECT_TRUE(drop->contour.is_linear());
    EXPECT_FALSE(Effect::make(EffectKind::InnerShadow).shadow()->knocks_out);

    const Effect glow_fx = Effect::make(EffectKind::InnerGlow);
    const Glow* glow = glow_fx.glow();
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->common.blend, BlendMode::Screen);
    EXPECT_EQ(*glow->paint.color(), (Color{ColorMode::Rgb, {1, 1, 0.745098f, 0}, 1}));
    EXPECT_EQ(glow->range, 0.5f);
    EXPECT_EQ(glow->source, GlowSource::Edge);
    EXPECT_EQ(glow->technique, GlowTechnique::Softer);

    auto stroke = Effect::make(EffectKind::Stroke);
    EXPECT_EQ(stroke.get<EffectKind::Stroke>()->position, StrokePosition::Inside);
    EXPECT_EQ(stroke.get<EffectKind::Stroke>()->size, 1.0f);
    EXPECT_EQ(*stroke.get<EffectKind::Stroke>()->paint.color(), kBlack);
    EXPECT_EQ(Effect::make(EffectKind::ColorOverlay).get<EffectKind::ColorOverlay>()->color, kRed);

    const Effect satin_fx = Effect::make(EffectKind::Satin);
    const Satin* satin = satin_fx.get<EffectKind::Satin>();
    EXPECT_EQ(satin->common, (FxCommon{true, BlendMode::Multiply, 0.5f}));
    EXPECT_EQ(satin->angle, 19.0f);
    EXPECT_EQ(satin->distance, 11.0f);
    EXPECT_EQ(satin->size, 14.0f);
    EXPECT_TRUE(satin->anti_alias);
    EXPECT_TRUE(satin->invert);

    const Effect bevel_fx = Effect::make(EffectKind::BevelEmboss);
    const Bevel* bevel = bevel_fx.get<EffectKind::BevelEmboss>();
    EXPECT_EQ(bevel_fx.common(), nullptr);
    EXPECT_EQ(bevel->style, BevelStyle::InnerBevel);
    EXPECT_EQ(bevel->altitude, 30.0f);
    EXPECT_EQ(bevel->highlight, (FxCommon{true, BlendMode::Screen, 0.75f}));
    EXPECT_EQ(bevel->highlight_color, kWhite);
    EXPECT_EQ(bevel->shadow, (FxCommon{true, BlendMode::Multiply, 0.75f}));
    EXPECT_FALSE(bevel->contour.has_value());
    EXPECT_FALSE(bevel->texture.has_value());

    const Effect grad_fx = Effect::make(EffectKind::GradientOverlay);
    const auto* grad = grad_fx.get<EffectKind::GradientOverlay>();
    EXPECT_EQ(grad->gradient, Gradient{});
    EXPECT_FALSE(grad->interpolation.has_value());
}

TEST(Effect, ConvertToTouchesOnlyColours) {
    Effect e = Effect::make(EffectKind::GradientOverlay);
    auto* g = e.get<EffectKind::GradientOverlay>();
    g->gradient.stops = {{0.0f, kRed}, {1.0f, kWhite}};
    g->gradient.opacity_stops = {{0.5f, 0.25f}};
    g->interpolation = GradientInterpolation{"perceptual", 50.0f, {{0.0f, kRed}}};
    Effect gray = e.convert_to(ColorMode::Grayscale);
    const auto* gg = gray.get<EffectKind::GradientOverlay>();
    EXPECT_EQ(gg->gradient.stops[0].color.mode, ColorMode::Grayscale);
    EXPECT_NEAR(gg->gradient.stops[0].color.c[0], 0.299f, 1e-5);
    EXPECT_EQ(gg->gradient.stops[1].position, 1.0f);
    EXPECT_EQ(gg->interpolation->stops[0].color.mode, ColorMode::Grayscale);
    EXPECT_EQ(gg->gradient.opacity_stops, g->gradient.opacity_stops);
    EXPECT_EQ(gg->interpolation->method, "perceptual");

    Effect pattern = Effect::make(EffectKind::PatternOverlay);
    EXPECT_EQ(pattern.convert_to(ColorMode::Cmyk), pattern);

    Effect glow = Effect::make(EffectKind::OuterGlow);
    glow.glow()->paint = FxPaint{FxPaint::Pattern{"Bubbles", "p1", 2.0f}};
    EXPECT_EQ(glow.convert_to(ColorMode::Lab), glow);

    Effect bevel = Effect::make(EffectKind::BevelEmboss).convert_to(ColorMode::Cmyk);
    EXPECT_EQ(bevel.get<EffectKind::BevelEmboss>()->highlight_color.mode, ColorMode::Cmyk);
    EXPECT_EQ(bevel.get<EffectKind::BevelEmboss>()->shadow_color.mode, ColorMode::Cmyk);
}

TEST(Effects, EnabledFlagsDecideWhatDraws) {
    Effects fx;
    EXPECT_TRUE(fx.enabled);
    EXPECT_FALSE(fx.any_enabled());
    Effect off = Effect::make(EffectKind::DropShadow);
    off.common()->enabled = false;
    fx.items.push_back(off);
    EXPECT_FALSE(fx.any_enabled());
    Effect bevel = Effect::make(EffectKind::BevelEmboss);
    bevel.get<EffectKind::BevelEmboss>()->highlight.enabled = false;  // not the bevel's flag
    fx.items.push_back(bevel);
    EXPECT_TRUE(fx.any_enabled());
    fx.enabled = false;
    EXPECT_FALSE(fx.any_enabled());
    EXPECT_EQ(fx.items.size(), 2u);
}

TEST(Effects, DebugForm) {
    Effects fx;
    fx.items.push_back(Effect::make(EffectKind::ColorOverlay));
    EXPECT_EQ(to_debug_string(fx),
              "Effects { enabled: true, items: [ColorOverlay { common: FxCommon { enabled: true, "
              "blend: Normal, opacity: 1.0 }, color: Color { mode: Rgb, c: [1.0, 0.0, 0.0, 0.0], "
              "alpha: 1.0 } }], psd_raw: None, reference: None }");
    EXPECT_EQ(to_debug_string(Effect::make(EffectKind::Satin)).substr(0, 23),
              "Satin(Satin { common: F");
}

TEST(Effects, ScaleLengthsTouchesOnlyPixelLengths) {
    Effects fx;
    fx.psd_raw = SharedBytes(std::vector<std::uint8_t>{1});
    fx.items = {Effect::make(EffectKind::DropShadow),  Effect::make(EffectKind::OuterGlow),
                Effect::make(EffectKind::Stroke),      Effect::make(EffectKind::Satin),
                Effect::make(EffectKind::BevelEmboss), Effect::make(EffectKind::PatternOverlay)};
    fx.items[1].glow()->paint = FxPaint{FxPaint::Pattern{"p", "", 1.5f}};
    fx.items[2].get<EffectKind::Stroke>()->paint = FxPaint{FxPaint::Pattern{"p", "", 1.5f}};
    Effects same = fx;
    same.scale_lengths(1.0f);
    EXPECT_EQ(same, fx);  // factor 1 keeps even the PSD data
    fx.scale_lengths(2.0f);
    EXPECT_FALSE(fx.psd_raw.has_value());
    EXPECT_EQ(fx.items[0].shadow()->distance, 10.0f);
    EXPECT_EQ(fx.items[0].shadow()->size, 10.0f);
    EXPECT_EQ(fx.items[0].shadow()->spread, 0.0f);
    EXPECT_EQ(fx.items[0].shadow()->angle, 120.0f);
    EXPECT_EQ(fx.items[1].glow()->size, 10.0f);
    EXPECT_EQ(fx.items[1].glow()->paint.pattern()->scale, 1.5f);  // glow pattern scale stays
    EXPECT_EQ(fx.items[2].get<EffectKind::Stroke>()->size, 2.0f);
    EXPECT_EQ(fx.items[2].get<EffectKind::Stroke>()->paint.pattern()->scale, 3.0f);
    EXPECT_EQ(fx.items[3].get<EffectKind::Satin>()->distance, 22.0f);
    EXPECT_EQ(fx.items[4].get<EffectKind::BevelEmboss>()->size, 10.0f);
    EXPECT_EQ(fx.items[4].get<EffectKind::BevelEmboss>()->depth, 1.0f);
    EXPECT_EQ(fx.items[5].get<EffectKind::PatternOverlay>()->scale, 2.0f);
}
