// Bevel and emboss shading over small squares.
#include <gtest/gtest.h>

#include "plane_helpers.hpp"
#include "velmora/compose/effects.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/effects.hpp"
#include "velmora/doc/pattern.hpp"

namespace velmora::compose {
namespace {

const EffectPatterns kNoPatterns({}, ColorMode::Rgb);

/// A 30 x 30 plane with an opaque square [8, 22) x [8, 22).
EffectMask square() {
    return test::plane_with_rect(30, 30, 8, 8, 22, 22);
}

doc::Bevel bevel(doc::BevelStyle style, doc::BevelTechnique tech = doc::BevelTechnique::Smooth) {
    doc::Bevel b;
    b.style = style;
    b.technique = tech;
    b.size = 5;
    b.depth = 1;
    b.use_global_light = false;
    b.angle = 90;
    b.altitude = 30;
    return b;
}

BevelPlanes render(const doc::Bevel& b, const EffectMask& shape) {
    return render_bevel(b, shape, 0, 0, doc::GlobalLight{}, {}, kNoPatterns);
}

TEST(Bevel, InnerSmoothLightsTheTopAndShadesTheBottom) {
    const BevelPlanes up = render(bevel(doc::BevelStyle::InnerBevel), square());
    EXPECT_EQ(up.region, BevelRegion::Inside);
    EXPECT_GT(up.planes.highlight.at(15, 9), 0.1f);
    EXPECT_EQ(up.planes.shadow.at(15, 9), 0.0f);
    EXPECT_GT(up.planes.shadow.at(15, 20), 0.1f);
    EXPECT_EQ(up.planes.highlight.at(15, 20), 0.0f);
    doc::Bevel b = bevel(doc::BevelStyle::InnerBevel);
    b.size = 3;
    const BevelPlanes small = render(b, square());
    EXPECT_NEAR(small.planes.highlight.at(15, 15), 0.0f, 1e-6);  // level interior
    EXPECT_NEAR(small.planes.shadow.at(15, 15), 0.0f, 1e-6);
    for (std::size_t x = 0; x < 30; ++x)  // nothing outside the square (the inner pass)
        EXPECT_EQ(up.planes.highlight.at(x, 3) + up.planes.shadow.at(x, 3), 0.0f);
    b = bevel(doc::BevelStyle::InnerBevel);
    b.up = false;
    const BevelPlanes down = render(b, square());
    EXPECT_GT(down.planes.shadow.at(15, 9), 0.1f);
    EXPECT_GT(down.planes.highlight.at(15, 20), 0.1f);
}

TEST(Bevel, OuterBevelLeavesFullPixelsAlone) {
    for (auto tech : {doc::BevelTechnique::Smooth, doc::BevelTechnique::ChiselHard}) {
        const BevelPlanes o = render(bevel(doc::BevelStyle::OuterBevel, tech), square());
        EXPECT_EQ(o.region, BevelRegion::Outside);
        float outside = 0.0f;
        for (std::size_t y = 0; y < 30; ++y)
            for (std::size_t x = 0; x < 30; ++x) {
                const bool in = x >= 8 && x < 22 && y >= 8 && y < 22;
                const float v = o.planes.highlight.at(x, y) + o.planes.shadow.at(x, y);
                if (in)
                    EXPECT_EQ(v, 0.0f);
                else
                    outside += v;
            }
        EXPECT_GT(outside, 1.0f);
    }
}

TEST(Bevel, OuterBevelCountsPixelsFullFrom254_5) {
    for (auto [alpha, lit] :
         {std::pair{254.5f / 255.0f, false}, std::pair{254.0f / 255.0f, true}}) {
        EffectMask s = square();
        s.data[8 * 30 + 15] = alpha;  // a top edge pixel
        const BevelPlanes o = render(bevel(doc::BevelStyle::OuterBevel), s);
        const float v = o.planes.highlight.at(15, 8) + o.planes.shadow.at(15, 8);
        EXPECT_EQ(v > 0.0f, lit) << alpha;
    }
}

TEST(Bevel, PillowEmbossFlipsOnlyTheOuterHalf) {
    const EffectMask s = square();
    const BevelPlanes e = render(bevel(doc::BevelStyle::Emboss), s);
    const BevelPlanes p = render(bevel(doc::BevelStyle::PillowEmboss), s);
    EXPECT_EQ(e.region, BevelRegion::Both);
    EXPECT_FLOAT_EQ(e.planes.highlight.at(15, 9), p.planes.highlight.at(15, 9));
    EXPECT_FLOAT_EQ(e.planes.shadow.at(15, 20), p.planes.shadow.at(15, 20));
    // Above the square the emboss is lit and the pillow is shaded.
    EXPECT_GT(e.planes.highlight.at(15, 6), 0.0f);
    EXPECT_GT(p.planes.shadow.at(15, 6), 0.0f);
}

TEST(Bevel, ChiselSizeTextureAndSoften) {
    const EffectMask s = square();
    for (auto tech : {doc::BevelTechnique::ChiselHard, doc::BevelTechnique::ChiselSoft}) {
        const BevelPlanes c = render(bevel(doc::BevelStyle::InnerBevel, tech), s);
        EXPECT_GT(c.planes.highlight.at(15, 9), 0.1f);
        EXPECT_GT(c.planes.shadow.at(15, 20), 0.1f);
    }
    doc::Bevel zero = bevel(doc::BevelStyle::InnerBevel), one = zero;
    zero.size = 0;
    one.size = 1;
    EXPECT_EQ(render(zero, s).planes.highlight.data, render(one, s).planes.highlight.data);
    doc::Bevel soft = one;
    soft.soften = 0.9f;
    EXPECT_EQ(render(soft, s).planes.highlight.data, render(one, s).planes.highlight.data);
    soft.soften = 2.0f;
    EXPECT_NE(render(soft, s).planes.highlight.data, render(one, s).planes.highlight.data);

    doc::Pattern pat;
    pat.id = "t";
    pat.width = 1;
    pat.height = 1;
    pat.surface = raster::Surface::new_filled(PixelFormat{ColorMode::Rgb, SampleFormat::U8, true},
                                              std::vector<float>{0.5f, 0.5f, 0.5f, 0.0f});
    const std::vector<doc::Pattern> list{pat};
    const EffectPatterns pats(list, ColorMode::Rgb);
    doc::Bevel tex = bevel(doc::BevelStyle::InnerBevel);
    tex.texture = doc::BevelTexture{"", "t", 1.0f, 0.0f, false, true, {0, 0}};
    const auto plain = render(bevel(doc::BevelStyle::InnerBevel), s);
    EXPECT_EQ(render_bevel(tex, s, 0, 0, {}, {}, pats).planes.highlight.data,
              plain.planes.highlight.data);
    tex.texture->depth = 1.0f;
    tex.texture->invert = true;  // transparent texture inverted: a uniform rise, no new slope
    const auto raised = render_bevel(tex, s, 0, 0, {}, {}, pats);
    EXPECT_NEAR(raised.planes.highlight.at(15, 15), 0.0f, 1e-6);
}

}  // namespace
}  // namespace velmora::compose
