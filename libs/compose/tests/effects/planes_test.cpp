// The planes of shadows, glows and satin.
#include <cmath>

#include <gtest/gtest.h>

#include "plane_helpers.hpp"
#include "velmora/compose/effects.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/effects.hpp"

namespace velmora::compose {
namespace {

EffectMask square() {
    return test::plane_with_rect(40, 40, 12, 12, 28, 28);
}

TEST(EffectPlanes, LightAngleMovesAwayFromTheLight) {
    struct Case {
        float angle, distance, dx, dy;
    };
    for (const Case& c : {Case{120, 5, 3, 4}, Case{0, 4, -4, 0}, Case{90, 4, 0, 4},
                          Case{-90, 2, 0, -2}, Case{180, 2.5f, 3, 0}}) {
        const auto o = light_offset(c.angle, c.distance);
        EXPECT_EQ(o[0], c.dx) << c.angle;
        EXPECT_EQ(o[1], c.dy) << c.angle;
    }
    doc::Shadow s;
    s.size = 0;
    s.distance = 5;
    s.use_global_light = true;
    const EffectMask p = render_shadow_plane(square(), s, 120.0f, false, 0, 0);
    EXPECT_EQ(p.at(12 + 3, 12 + 4), 1.0f);
    EXPECT_EQ(p.at(12 + 2, 12 + 4), 0.0f);
    EXPECT_EQ(p.at(30, 31), 1.0f);  // right of and below the square
}

TEST(EffectPlanes, ZeroShadowsCopyOrVanish) {
    doc::Shadow s;
    s.size = 0;
    s.distance = 0;
    s.spread = 0;
    const EffectMask sq = square();
    EXPECT_EQ(render_shadow_plane(sq, s, 120, false, 0, 0).data, sq.data);
    const EffectMask inner = render_shadow_plane(sq, s, 120, true, 0, 0);
    for (float v : inner.data)
        EXPECT_EQ(v, 0.0f);
    // Spread 1: the spread covers the size and nothing is blurred.
    s.size = 4;
    s.spread = 1;
    const EffectMask grown = render_shadow_plane(sq, s, 120, false, 0, 0);
    EXPECT_EQ(grown.at(8, 20), 1.0f);
    EXPECT_EQ(grown.at(7, 20), 0.0f);
}

TEST(EffectPlanes, Glows) {
    const EffectMask sq = square();
    doc::Glow g;
    g.technique = doc::GlowTechnique::Precise;
    g.size = 6;
    g.spread = 0.5f;
    g.range = 1.0f;
    const EffectMask outer = render_glow_plane(sq, g, false, 0, 0);
    EXPECT_EQ(outer.at(20, 20), 1.0f);
    EXPECT_EQ(outer.at(9, 20), 1.0f);  // w + 0.5 = 3 <= 3
    EXPECT_LE(outer.at(8, 20), 0.5f);
    EXPECT_GT(outer.at(8, 20), 0.0f);
    // Centre-sourced inner glow at range 1: 1 - the edge glow inside, 0 outside.
    doc::Glow edge;
    edge.range = 1.0f;
    edge.size = 4;
    doc::Glow center = edge;
    center.source = doc::GlowSource::Center;
    const EffectMask e = render_glow_plane(sq, edge, true, 0, 0);
    const EffectMask c = render_glow_plane(sq, center, true, 0, 0);
    for (std::size_t i = 0; i < sq.size(); ++i)
        EXPECT_FLOAT_EQ(c.data[i], sq.data[i] > 0 ? 1.0f - e.data[i] : 0.0f) << i;
}

TEST(EffectPlanes, NoiseStaysInItsBand) {
    EffectMask p = EffectMask::filled(64, 64, 1.0f);
    p.data[5] = 0.0f;
    apply_effect_noise(p, 0.5f, -7, 3);
    EXPECT_EQ(p.data[5], 0.0f);
    float lo = 1, hi = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (i != 5) {
            const float u = dissolve_hash(-7 + std::int32_t(i % 64), 3 + std::int32_t(i / 64));
            EXPECT_FLOAT_EQ(p.data[i], std::min(0.5f + u, 1.0f));
            lo = std::min(lo, p.data[i]);
            hi = std::max(hi, p.data[i]);
        }
    EXPECT_GE(lo, 0.5f);
    EXPECT_LT(lo, 0.52f);
    EXPECT_EQ(hi, 1.0f);
    EffectMask q = EffectMask::filled(4, 4, 0.7f);
    for (float n : {0.0f, -1.0f, NAN, INFINITY}) {
        apply_effect_noise(q, n, 0, 0);
        EXPECT_EQ(q.data, EffectMask::filled(4, 4, 0.7f).data);
    }
}

TEST(EffectPlanes, SatinAndPlanelessKinds) {
    const EffectMask sq = square();
    doc::Satin a;
    a.distance = 0;
    doc::Satin b = a;
    b.distance = 1;
    EXPECT_EQ(render_satin_plane(sq, a).data, render_satin_plane(sq, b).data);
    const EffectMask inv = render_satin_plane(sq, a);
    EXPECT_GT(inv.at(20, 20), 0.9f);  // the two copies nearly agree in the middle
    EXPECT_EQ(inv.at(2, 2), 0.0f);

    std::vector<doc::Effect> effects;
    for (auto k : {doc::EffectKind::Stroke, doc::EffectKind::ColorOverlay,
                   doc::EffectKind::GradientOverlay, doc::EffectKind::PatternOverlay,
                   doc::EffectKind::BevelEmboss, doc::EffectKind::DropShadow})
        effects.push_back(doc::Effect::make(k));
    std::vector<const doc::Effect*> ptrs;
    for (const auto& e : effects)
        ptrs.push_back(&e);
    std::vector<std::uint8_t> regions(ptrs.size(), 0);
    const auto planes =
        render_effect_planes(ptrs, sq, 0, 0, {}, {}, EffectPatterns({}, ColorMode::Rgb), regions);
    ASSERT_EQ(planes.size(), 6u);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_TRUE(planes[k].empty());
    EXPECT_EQ(planes[4].size(), 2u);
    EXPECT_EQ(planes[5].size(), 1u);
    EXPECT_EQ(regions[4], std::uint8_t(BevelRegion::Inside));
}

}  // namespace
}  // namespace velmora::compose
