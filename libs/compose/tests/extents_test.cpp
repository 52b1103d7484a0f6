// Layer extents: shape bounds, effect margins and the emptiness test that skips layers.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "velmora/compose/extents.hpp"

namespace velmora::compose {
namespace {

doc::Path box_path(double x0, double y0, double x1, double y1) {
    doc::Path p;
    p.subpaths.push_back({true,
                          {doc::Knot::corner({x0, y0}), doc::Knot::corner({x1, y0}),
                           doc::Knot::corner({x1, y1}), doc::Knot::corner({x0, y1})},
                          doc::PathOp::Combine});
    return p;
}

doc::Layer shape_layer(doc::ShapeContent s) {
    return doc::Layer::make("shape", doc::Content{std::move(s)});
}

TEST(Extents, ShapeBounds) {
    doc::ShapeContent filled;
    filled.path = box_path(10.5, 10.5, 20.5, 20.5);
    filled.fill = doc::Fill{};
    EXPECT_EQ(shape_path_pixel_bounds(shape_layer(filled)), (Rect{10, 10, 20, 20}));
    EXPECT_EQ(shape_paint_bounds(filled), (Rect{10, 10, 21, 21}));
    EXPECT_TRUE(is_hard_edged_filled_shape(shape_layer(filled)));

    doc::ShapeContent stroked;
    stroked.path = filled.path;
    stroked.stroke = doc::ShapeStroke{};
    stroked.stroke->width = 3.2f;
    stroked.stroke->opacity = 0.0f;
    EXPECT_EQ(shape_paint_bounds(stroked), std::nullopt);
    stroked.stroke->opacity = 0.5f;
    EXPECT_EQ(shape_paint_bounds(stroked), (Rect{6, 6, 25, 25}));
    EXPECT_FALSE(is_hard_edged_filled_shape(shape_layer(stroked)));

    filled.density = 0.4f;
    EXPECT_EQ(shape_paint_bounds(filled), kUnboundedRect);
    EXPECT_FALSE(is_hard_edged_filled_shape(shape_layer(filled)));
}

TEST(Extents, ProbedPaintedBounds) {
    doc::ShapeContent corner;
    corner.path = box_path(99, 99, 100, 100);
    corner.fill = doc::Fill{};
    corner.density = 0.3f;  // probing draws at full density
    EXPECT_EQ(probe_painted_bounds(corner, test::kRgba8, {0, 0, 100, 100}),
              (Rect{99, 99, 100, 100}));
    doc::ShapeContent box;
    box.path = box_path(10.5, 20.5, 60.5, 30.5);
    box.fill = doc::Fill{};
    box.feather = 4.0f;
    EXPECT_EQ(probe_painted_bounds(box, test::kRgba8, {0, 0, 100, 100}), (Rect{10, 20, 61, 31}));
    EXPECT_EQ(probe_painted_bounds(box, test::kRgba8, {70, 0, 100, 100}), std::nullopt);
}

TEST(Extents, EffectMargins) {
    struct Case {
        std::vector<doc::Effect> items;
        std::int32_t margin;
    };
    auto shadow = doc::Effect::make(doc::EffectKind::DropShadow);
    shadow.shadow()->distance = 10.0f;
    shadow.shadow()->size = 600.0f;
    auto off = shadow;
    off.common()->enabled = false;
    const Case cases[] = {
        {{}, 2},
        {{doc::Effect::make(doc::EffectKind::ColorOverlay)}, 2},
        {{shadow}, 514},
        {{off}, 2},
    };
    for (const auto& c : cases) {
        auto l = test::solid_layer({0, 0, 4, 4}, {1, 1, 1, 1});
        l.effects.items = c.items;
        EXPECT_EQ(effects_margin(l), c.margin);
    }
}

TEST(Extents, EmptinessSkipsOnlyUntouchedRects) {
    const auto l = test::solid_layer({0, 0, 10, 10}, {1, 0, 0, 1});
    EXPECT_FALSE(is_empty_in(l, {5, 5, 20, 20}));
    EXPECT_TRUE(is_empty_in(l, {300, 300, 310, 310}));  // no tile there, transparent default
    auto opaque = test::raster_layer(
        raster::Surface::new_filled(test::kRgbaF32, std::vector<float>{1, 1, 1, 1}));
    EXPECT_FALSE(is_empty_in(opaque, {300, 300, 310, 310}));
    EXPECT_EQ(style_bounds(opaque, {0, 0, 100, 100}), std::nullopt);

    auto fx = l;  // a drop shadow reaches 10 + 5 + 2 beyond the content bounds
    fx.effects.items = {doc::Effect::make(doc::EffectKind::DropShadow)};
    EXPECT_FALSE(is_empty_in(fx, {20, 20, 30, 30}));
    EXPECT_TRUE(is_empty_in(fx, {28, 28, 40, 40}));
    EXPECT_EQ(style_bounds(fx, {0, 0, 100, 100}), (Rect{0, 0, 22, 22}));

    auto no_shapes = l;  // transparency shapes off with effects: bounds are the whole rect
    no_shapes.effects = fx.effects;
    no_shapes.advanced.transparency_shapes = false;
    EXPECT_EQ(render_bounds(no_shapes, {0, 0, 77, 77}), (Rect{0, 0, 77, 77}));
}

TEST(Extents, GroupsUniteVisibleChildren) {
    auto g = test::group_layer({test::solid_layer({0, 0, 10, 10}, {1, 1, 1, 1}),
                                test::solid_layer({300, 300, 310, 320}, {1, 1, 1, 1})},
                               BlendMode::PassThrough);
    EXPECT_EQ(render_bounds(g, {0, 0, 1000, 1000}), (Rect{0, 0, 310, 320}));
    g.children()->back().visible = false;
    EXPECT_EQ(render_bounds(g, {0, 0, 1000, 1000}), (Rect{0, 0, 10, 10}));
    g.content.group()->artboard = doc::Artboard{{5, 5, 50, 50}, {}, ""};
    EXPECT_EQ(render_bounds(g, {0, 0, 1000, 1000}), (Rect{5, 5, 50, 50}));
}

TEST(Extents, ChangeTracking) {
    auto adj = test::adjustment_layer(doc::Adjustment(doc::Adjustment::Invert{}));
    EXPECT_TRUE(affects_layers_below(adj));
    auto clipped_adj = adj;
    clipped_adj.clipped = true;
    EXPECT_FALSE(affects_layers_below(clipped_adj));
    auto g = test::group_layer({clipped_adj}, BlendMode::PassThrough);
    EXPECT_TRUE(affects_layers_below(g));  // no clipping base inside the group
    g.blend = BlendMode::Normal;
    EXPECT_FALSE(affects_layers_below(g));

    const Rect canvas{0, 0, 100, 100};
    const std::vector<doc::Layer> list{test::solid_layer({10, 10, 20, 20}, {1, 1, 1, 1}),
                                       clipped_adj};
    EXPECT_EQ(layer_change_reach(list, 1, std::nullopt, canvas), (Rect{10, 10, 20, 20}));
    EXPECT_EQ(layer_change_reach(list, 2, std::nullopt, canvas), std::nullopt);
    EXPECT_EQ(layer_change_reach(list, 0, std::nullopt, canvas), (Rect{10, 10, 20, 20}));
}

TEST(Extents, EffectUpdateBoundsFollowLinkedPatterns) {
    auto before = test::make_doc(100, 100);
    before.layers.push_back(test::solid_layer({10, 10, 20, 20}, {1, 1, 1, 1}));
    before.layers.back().effects.items = {doc::Effect::make(doc::EffectKind::PatternOverlay)};
    auto after = before;
    after.layers.back().content = doc::Content{test::solid({50, 50, 60, 60}, {1, 1, 1, 1})};
    // Margin 2 around each of the old and new bounds.
    EXPECT_EQ(effect_update_bounds(before, after), (Rect{8, 8, 62, 62}));
    before.layers.back().effects.items = {doc::Effect::make(doc::EffectKind::DropShadow)};
    after.layers.back().effects = before.layers.back().effects;
    EXPECT_EQ(effect_update_bounds(before, after), (Rect{}));
}

TEST(Extents, RectArithmeticSaturates) {
    EXPECT_EQ(rect_grow({0, 0, 1, 1}, 2147483647),
              (Rect{INT32_MIN + 1, INT32_MIN + 1, INT32_MAX, INT32_MAX}));
    EXPECT_EQ(rect_union({}, {1, 2, 3, 4}), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(rect_intersect({0, 0, 2, 2}, {5, 5, 6, 6}), (Rect{}));
}

}  // namespace
}  // namespace velmora::compose
