// Parts the compositor takes from their own renderers: feathered masks from the mask coverage
// cache, pattern fills from the render's converted patterns, and the separate fill and stroke of
// a stroked shape, so clipped layers clip to the fill and the stroke stays on top.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/doc/effects.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/doc/pattern.hpp"

namespace velmora::compose {
namespace {

using test::make_doc;
using test::solid_layer;

TEST(StageParts, FeatheredMaskSoftensItsEdge) {
    auto d = make_doc(40, 8, ColorMode::Rgb, SampleFormat::F32);
    auto l = solid_layer({0, 0, 40, 8}, {1, 0, 0, 1});
    l.mask = doc::Mask::hide_all();
    l.mask->surface.fill_rect({0, 0, 20, 8}, std::vector<float>{1.0f});
    d.layers.push_back(l);
    EXPECT_EQ(render_document(d).at(19, 4)[3], 1.0f);  // hard edge without feather
    d.layers.back().mask->feather = 4.0f;
    const auto img = render_document(d);
    EXPECT_GT(img.at(5, 4)[3], 0.99f);
    EXPECT_LT(img.at(35, 4)[3], 0.01f);
    for (std::int32_t x : {19, 20}) {
        EXPECT_GT(img.at(x, 4)[3], 0.2f) << x;
        EXPECT_LT(img.at(x, 4)[3], 0.8f) << x;
    }
}

const std::array<Rgba, 4> kChecks{{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}}};

doc::Pattern checks_pattern() {
    doc::Pattern p;
    p.id = "checks";
    p.name = "Checks";
    p.width = 2;
    p.height = 2;
    p.surface = raster::Surface::new_transparent(test::kRgba8);
    for (int i = 0; i < 4; ++i)
        p.surface.set_pixel(i % 2, i / 2, kChecks[static_cast<std::size_t>(i)]);
    return p;
}

// A pattern fill layer, and a pattern overlay on a solid layer: both show the pattern.
TEST(StageParts, PatternFillsAndOverlaysRepeatTheirPattern) {
    auto fill_doc = make_doc(6, 6, ColorMode::Rgb, SampleFormat::F32);
    fill_doc.patterns.push_back(checks_pattern());
    doc::PatternFill fill;
    fill.id = "checks";
    fill.name = "Checks";
    fill.link = false;
    fill_doc.layers.push_back(doc::Layer::make("pattern", doc::Content{doc::Fill(fill)}));

    auto overlay_doc = make_doc(6, 6, ColorMode::Rgb, SampleFormat::F32);
    overlay_doc.patterns.push_back(checks_pattern());
    auto l = solid_layer({0, 0, 6, 6}, {0.5f, 0.5f, 0.5f, 1});
    auto e = doc::Effect::make(doc::EffectKind::PatternOverlay);
    e.get<doc::EffectKind::PatternOverlay>()->id = "checks";
    e.get<doc::EffectKind::PatternOverlay>()->name = "Checks";
    l.effects.items = {e};
    overlay_doc.layers.push_back(l);

    for (const auto* d : {&fill_doc, &overlay_doc}) {
        const auto img = render_document(*d);
        for (std::int32_t y = 0; y < 6; ++y)
            for (std::int32_t x = 0; x < 6; ++x)
                EXPECT_EQ(img.at(x, y), kChecks[static_cast<std::size_t>((y % 2) * 2 + x % 2)])
                    << x << "," << y;
    }
}

TEST(StageParts, ClippedLayersClipToTheFillAndTheStrokeStaysOnTop) {
    auto d = make_doc(40, 40, ColorMode::Rgb, SampleFormat::F32);
    doc::ShapeContent s;
    doc::Subpath sp;
    sp.closed = true;
    for (const Point q : {Point{10, 10}, Point{30, 10}, Point{30, 30}, Point{10, 30}})
        sp.knots.push_back(doc::Knot::corner(q));
    s.path.subpaths.push_back(sp);
    s.fill = doc::Fill(Color{ColorMode::Rgb, {1, 0, 0, 0}, 1});
    doc::ShapeStroke st;
    st.width = 4;
    st.paint = doc::Fill(Color{ColorMode::Rgb, {0, 0, 1, 0}, 1});
    s.stroke = st;
    // The stored render: the stroke (4 wide, centred on the path) over the fill.
    s.cache = test::solid({8, 8, 32, 32}, {0, 0, 1, 1});
    s.cache->fill_rect({12, 12, 28, 28}, std::vector<float>{1, 0, 0, 1});
    d.layers.push_back(doc::Layer::make("shape", doc::Content{std::move(s)}));
    auto member = solid_layer({0, 0, 40, 40}, {0, 1, 0, 1}, "member");
    member.clipped = true;
    d.layers.push_back(member);
    const auto img = render_document(d);
    EXPECT_EQ(img.at(20, 20), (Rgba{0, 1, 0, 1}));  // the fill, recoloured by the member
    EXPECT_EQ(img.at(9, 20), (Rgba{0, 0, 1, 1}));   // the stroke outside the path
    EXPECT_EQ(img.at(11, 20), (Rgba{0, 0, 1, 1}));  // and over the fill
    EXPECT_EQ(img.at(35, 20)[3], 0.0f);
}

}  // namespace
}  // namespace velmora::compose
