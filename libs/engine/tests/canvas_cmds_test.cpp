#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd_test_util.hpp"
#include "test_docs.hpp"
#include "velmora/raster/surface.hpp"

using namespace velmora;
using namespace velmora::engine;
using namespace velmora::engine::testing;
using nlohmann::json;

namespace {

const doc::Doc& active_doc(const Session& s) {
    return *s.active_document()->content;
}

// The selection's value at a pixel in 0..255, 0 without a selection.
int sel_at(const Session& s, int x, int y) {
    const auto& sel = active_doc(s).selection;
    if (!sel) {
        return 0;
    }
    float v = 0;
    sel->get_pixel(x, y, std::span<float>(&v, 1));
    return static_cast<int>(std::lround(v * 255));
}

void new_doc(Session& s, int w, int h) {
    ok(s, "file.new", {{"width", w}, {"height", h}, {"background", "transparent"}});
}

json titles(Session& s) {
    return ok(s, "document.inspect")["history"];
}

}  // namespace

TEST(ToolColors, SetSwapDefault) {
    Session s;
    EXPECT_EQ(run(s, "tools.setColors", json::object()), "null");
    ok(s, "tools.setColors", {{"foreground", {2, -1, 0.5}}, {"background", "##00ff0080"}});
    EXPECT_EQ(ok(s, "session.inspect")["foreground"], json({2.0, -1.0, 0.5, 1.0}));
    EXPECT_EQ(s.background_color.c[1], 1.0f);
    EXPECT_NEAR(s.background_color.alpha, 128.0 / 255, 1e-6);
    ok(s, "tools.setColors", {{"foreground", "zz"}, {"background", 3}});
    EXPECT_EQ(s.foreground.c[0], 2.0f);
    EXPECT_EQ(run(s, "tools.setColors", {{"foregroundCmyk", {1, 0, 0}}}),
              "error: invalid parameters for `tools.setColors`: `foregroundCmyk` must be [c, m, y, "
              "k] numbers 0..1");
    EXPECT_EQ(run(s, "tools.setColors", {{"foreground", {1e39, 0, 0}}}),
              "error: invalid parameters for `tools.setColors`: `foreground` must fit a finite "
              "32-bit number");
    for (int i = 0; i < 9; ++i) {
        ok(s, "tools.setColors",
           {{"foreground", {i / 10.0, 0, 0}}, {"foregroundCmyk", {1.5, 0, 0, 0}}});
    }
    ASSERT_EQ(s.picked_cmyk.size(), 8u);
    EXPECT_EQ(s.picked_cmyk.back()[3], 1.0f);
    ok(s, "tools.setColors", {{"foreground", {0.1, 0, 0}}, {"foregroundCmyk", {0, 1, 0, 0}}});
    EXPECT_EQ(s.picked_cmyk.size(), 8u);
    EXPECT_EQ(s.picked_cmyk.back()[4], 1.0f);
    Color fg = s.foreground, bg = s.background_color;
    ok(s, "tools.swapColors");
    EXPECT_EQ(s.foreground, bg);
    ok(s, "tools.swapColors");
    EXPECT_EQ(s.foreground, fg);
    ok(s, "tools.defaultColors");
    EXPECT_EQ(ok(s, "session.inspect")["foreground"], json({0.0, 0.0, 0.0, 1.0}));
    s.mask_colors = true;
    ok(s, "tools.defaultColors");
    EXPECT_EQ(ok(s, "session.inspect")["foreground"], json({1.0, 1.0, 1.0, 1.0}));
}

TEST(Selection, AllDeselectInverse) {
    Session s;
    new_doc(s, 300, 200);
    EXPECT_EQ(run(s, "select.deselect"),
              "error: command `select.deselect` is not available right now: no selection");
    EXPECT_EQ(run(s, "select.all"), "null");
    EXPECT_EQ(sel_at(s, 299, 199), 255);
    EXPECT_EQ(sel_at(s, 300, 0), 0);
    EXPECT_EQ(ok(s, "document.inspect")["selectionBounds"], json({0, 0, 300, 200}));
    ok(s, "select.inverse");
    ASSERT_TRUE(active_doc(s).selection);
    EXPECT_EQ(sel_at(s, 10, 10), 0);
    ok(s, "select.deselect");
    EXPECT_FALSE(active_doc(s).selection);
    EXPECT_EQ(titles(s), json({"Open", "Select All", "Inverse", "Deselect"}));
    // A partly selected pixel takes the complementary amount; outside the canvas stays 0.
    ok(s, "select.rect", {{"x", 10}, {"y", 10}, {"width", 50}, {"height", 50}, {"feather", 4}});
    const int edge = sel_at(s, 10, 30);
    ASSERT_GT(edge, 0);
    ASSERT_LT(edge, 255);
    ok(s, "select.inverse");
    EXPECT_EQ(sel_at(s, 10, 30), 255 - edge);
    EXPECT_EQ(sel_at(s, 299, 199), 255);
    EXPECT_EQ(sel_at(s, 300, 199), 0);
}

TEST(Selection, MarqueeModesAndShapes) {
    Session s;
    new_doc(s, 20, 10);
    ok(s, "select.rect", {{"x", -5}, {"y", 2}, {"width", 10}, {"height", 3}});
    EXPECT_EQ(ok(s, "document.inspect")["selectionBounds"], json({0, 2, 5, 3}));
    ok(s, "select.rect", {{"x", 8}, {"y", 2}, {"width", 2}, {"height", 3}, {"mode", "add"}});
    EXPECT_EQ(sel_at(s, 9, 3), 255);
    EXPECT_EQ(sel_at(s, 2, 3), 255);
    ok(s, "select.rect", {{"x", 0}, {"y", 0}, {"width", 3}, {"height", 10}, {"mode", "subtract"}});
    EXPECT_EQ(sel_at(s, 2, 3), 0);
    EXPECT_EQ(sel_at(s, 3, 3), 255);
    ok(s, "select.rect", {{"x", 9}, {"y", 0}, {"width", 5}, {"height", 10}, {"mode", "intersect"}});
    EXPECT_EQ(sel_at(s, 3, 3), 0);
    EXPECT_EQ(sel_at(s, 9, 3), 255);
    // Wholly outside: replace leaves no selection; add keeps it.
    ok(s, "select.rect", {{"x", 50}, {"y", 0}, {"width", 5}, {"height", 5}, {"mode", "add"}});
    EXPECT_EQ(sel_at(s, 9, 3), 255);
    ok(s, "select.rect", {{"x", 50}, {"y", 0}, {"width", 5}, {"height", 5}, {"mode", "Add"}});
    EXPECT_FALSE(active_doc(s).selection);
    ok(s, "select.rect", {{"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}, {"mode", "subtract"}});
    EXPECT_FALSE(active_doc(s).selection);
    ok(s, "select.rect", {{"x", 0}, {"y", 0}, {"width", -5}, {"height", 5}});
    EXPECT_FALSE(active_doc(s).selection);
    // A 1 x 1 ellipse: 12 of 16 sub-samples, or the centre without anti-aliasing.
    ok(s, "select.rect", {{"x", 4}, {"y", 4}, {"width", 1}, {"height", 1}, {"ellipse", true}});
    EXPECT_EQ(sel_at(s, 4, 4), 191);
    ok(s, "select.rect",
       {{"x", 4}, {"y", 4}, {"width", 1}, {"height", 1}, {"ellipse", true}, {"antiAlias", false}});
    EXPECT_EQ(sel_at(s, 4, 4), 255);
    // A feather spreads the edge and keeps the centre of a wide rectangle.
    ok(s, "select.rect", {{"x", 5}, {"y", 0}, {"width", 10}, {"height", 10}, {"feather", 1}});
    EXPECT_GT(sel_at(s, 4, 5), 0);
    EXPECT_LT(sel_at(s, 5, 5), 255);
    EXPECT_EQ(sel_at(s, 10, 5), 255);
    ok(s, "select.rect", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}, {"line", "row"}});
    EXPECT_EQ(titles(s).back(), "Single Row Marquee");
    const std::string pre = "error: invalid parameters for `select.rect`: ";
    EXPECT_EQ(run(s, "select.rect", {{"x", "1"}, {"y", 0}, {"width", 1}, {"height", 1}}),
              pre + "missing `x`");
    EXPECT_EQ(run(s, "select.rect", {{"x", 3000000000}, {"y", 0}, {"width", 1}, {"height", 1}}),
              pre + "`x` = 3000000000 is outside the 32-bit coordinate range");
    EXPECT_EQ(run(s, "select.rect",
                  {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}, {"line", "diag\""}}),
              pre + "unknown `line` \"diag\\\"\" (row|column)");
    ok(s, "select.rect", {{"x", 2.5}, {"y", 0}, {"width", 2147483647}, {"height", 1}});
    EXPECT_EQ(ok(s, "document.inspect")["selectionBounds"], json({3, 0, 17, 1}));
}

TEST(CanvasRotation, CarriesEverythingAlong) {
    Session s;
    auto d = fixtures::make_doc(1);
    d->size = {300, 200};
    fixtures::pixels(d->layers[0]).set_pixel(0, 0, std::array<float, 4>{1, 0, 0, 1});
    fixtures::pixels(d->layers[0]).set_pixel(-3, 0, std::array<float, 4>{0, 1, 0, 1});
    fixtures::pixels(d->layers[0]).set_pixel(5, 290, std::array<float, 4>{0, 0, 1, 1});
    d->layers[0].mask = doc::Mask::hide_all();
    d->layers[0].mask->surface.set_pixel(0, 0, std::array<float, 1>{1});
    doc::Channel alpha;
    alpha.name = "Alpha 1";
    alpha.surface = raster::Surface::new_transparent(
        PixelFormat{ColorMode::Grayscale, SampleFormat::U8, false});
    alpha.surface.set_pixel(0, 0, std::array<float, 1>{1});
    d->channels.push_back(alpha);
    d->guides.horizontal = {50};
    d->guides.vertical = {100};
    doc::NamedPath path;
    path.name = "P";
    path.path.subpaths.emplace_back();
    path.path.subpaths[0].knots.push_back(doc::Knot{});
    path.path.subpaths[0].knots[0].anchor = Point{10, 20};
    d->paths.push_back(path);
    s.add_document(d, std::nullopt);
    s.active_document()->samplers = {Point{10, 20}, Point{500, 500}};
    ok(s, "select.rect", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});

    EXPECT_EQ(run(s, "image.imageRotation.90cw"), "null");
    const doc::Doc& r = active_doc(s);
    EXPECT_EQ(r.size, (doc::Size{200, 300}));
    EXPECT_EQ(r.layers[0].content.raster()->pixel_rgba(199, 0), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(r.layers[0].content.raster()->pixel_rgba(199, -3),
              (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_EQ(r.layers[0].content.raster()->pixel_rgba(-91, 5), (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(r.layers[0].mask->value_at(199, 0), 1.0f);
    EXPECT_EQ(r.layers[0].mask->value_at(0, 0), 0.0f);
    std::array<float, 1> a{};
    r.channels[0].surface.get_pixel(199, 0, a);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(sel_at(s, 199, 0), 255);
    EXPECT_EQ(r.guides.vertical, std::vector<double>({150}));
    EXPECT_EQ(r.guides.horizontal, std::vector<double>({100}));
    EXPECT_EQ(r.paths[0].path.subpaths[0].knots[0].anchor.x, 180);
    EXPECT_EQ(r.paths[0].path.subpaths[0].knots[0].anchor.y, 10);
    ASSERT_EQ(s.active_document()->samplers.size(), 1u);
    EXPECT_EQ(s.active_document()->samplers[0].x, 179);
    EXPECT_EQ(s.active_document()->samplers[0].y, 10);

    ok(s, "image.imageRotation.90ccw");
    EXPECT_EQ(active_doc(s).size, (doc::Size{300, 200}));
    EXPECT_EQ(active_doc(s).layers[0], d->layers[0]);
    EXPECT_EQ(active_doc(s).guides, d->guides);
    ok(s, "image.imageRotation.flipCanvasHorizontal");
    EXPECT_EQ(active_doc(s).layers[0].content.raster()->pixel_rgba(299, 0)[0], 1.0f);
    EXPECT_EQ(active_doc(s).guides.vertical, std::vector<double>({200}));
    ok(s, "image.imageRotation.180");
    EXPECT_EQ(active_doc(s).guides.horizontal, std::vector<double>({150}));
    ok(s, "image.imageRotation.flipCanvasVertical");
    EXPECT_EQ(titles(s), json({"Open", "Rectangular Marquee", "Rotate Canvas", "Rotate Canvas",
                               "Flip Canvas Horizontal", "Rotate Canvas", "Flip Canvas Vertical"}));
    EXPECT_EQ(active_doc(s).layers[0], d->layers[0]);
}

TEST(Clear, LayersBackgroundChannelsAndQuickMask) {
    Session s;
    ok(s, "file.new", {{"width", 4}, {"height", 4}});
    s.background_color = Color{ColorMode::Rgb, {0, 0, 1, 0}, 1};
    ok(s, "edit.clear");
    const auto& bg = *active_doc(s).layers[0].content.raster();
    EXPECT_EQ(bg.pixel_rgba(3, 3), (std::array<float, 4>{0, 0, 1, 1}));

    auto d = fixtures::make_doc(1);
    d->size = {4, 4};
    fixtures::pixels(d->layers[0]).fill_rect({-2, 0, 4, 4}, std::array<float, 4>{1, 0, 0, 1});
    s.add_document(d, std::nullopt);
    ok(s, "select.rect", {{"x", 0}, {"y", 0}, {"width", 2}, {"height", 4}});
    ok(s, "edit.clear");
    const auto& px = *active_doc(s).layers[0].content.raster();
    EXPECT_EQ(px.pixel_rgba(1, 1), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(px.pixel_rgba(2, 1)[3], 1.0f);
    ok(s, "select.deselect");
    ok(s, "edit.clear");
    EXPECT_EQ(active_doc(s).layers[0].content.raster()->pixel_rgba(3, 3)[3], 0.0f);
    EXPECT_EQ(active_doc(s).layers[0].content.raster()->pixel_rgba(-1, 0)[3], 1.0f);
    EXPECT_EQ(titles(s).back(), "Clear");

    // One colour channel: only red changes.
    ok(s, "edit.undo");
    s.active_document()->channel_targeting = {ChannelTargeting::Kind::Channel, 0};
    s.background_color = Color{ColorMode::Rgb, {0.2f, 0.9f, 0.9f, 0}, 1};
    ok(s, "edit.clear");
    auto red = active_doc(s).layers[0].content.raster()->pixel_rgba(2, 2);
    EXPECT_NEAR(red[0], 0.2f, 0.003f);
    EXPECT_EQ(red[1], 0.0f);

    // Quick Mask with the composite targeted: the mask is painted, the layer left alone.
    s.active_document()->channel_targeting = {};
    auto with_quick = std::make_shared<doc::Doc>(active_doc(s));
    doc::Channel q;
    q.surface = raster::Surface::new_transparent(
        PixelFormat{ColorMode::Grayscale, SampleFormat::U8, false});
    with_quick->quick_mask = q;
    s.add_document(with_quick, std::nullopt);
    s.background_color = Color{ColorMode::Rgb, {1, 1, 1, 0}, 1};
    ok(s, "edit.clear");
    std::array<float, 1> v{};
    active_doc(s).quick_mask->surface.get_pixel(1, 1, v);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(active_doc(s).layers[0], with_quick->layers[0]);
}

TEST(Rotate, GradientAnglesOffsetsAndPlacementsTurnWithTheCanvas) {
    Session s;
    auto d = fixtures::make_doc(0);
    d->size = {40, 20};
    auto gradient = [](float angle, std::array<float, 2> offset) {
        doc::GradientFill g;
        g.angle = angle;
        g.scale = 1.5f;
        g.offset = offset;
        return doc::Fill(g);
    };
    d->layers.push_back(doc::Layer::make("fill", doc::Content{gradient(0.0f, {3, 4})}));
    doc::ShapeContent shape;
    shape.fill = gradient(30.0f, {0, 0});
    shape.stroke = doc::ShapeStroke{};
    shape.stroke->paint = gradient(90.0f, {0, 0});
    d->layers.push_back(doc::Layer::make("shape", doc::Content{shape}));
    doc::SmartObject so;
    so.transform = doc::Affine::translate(5, 6);
    d->layers.push_back(doc::Layer::make("smart", doc::Content{so}));
    d->layers[0].fill_cache = doc::FillCache{gradient(45.0f, {0, 0}), raster::Surface()};
    d->layers[0].effects.reference = Point{1, 2};
    s.add_document(d, std::nullopt);

    ok(s, "image.imageRotation.90cw");
    const auto& r = active_doc(s);
    const auto* g = r.layers[0].content.fill()->gradient();
    EXPECT_EQ(g->angle, -90.0f);
    EXPECT_EQ(g->scale, 1.5f);
    EXPECT_EQ(g->offset, (std::array<float, 2>{-4, 3}));
    EXPECT_EQ(r.layers[0].fill_cache->fill.gradient()->angle, -45.0f);
    EXPECT_EQ(*r.layers[0].effects.reference, (Point{18, 1}));
    EXPECT_EQ(r.layers[1].content.shape()->fill->gradient()->angle, -60.0f);
    EXPECT_EQ(r.layers[1].content.shape()->stroke->paint.gradient()->angle, 0.0f);
    EXPECT_EQ(r.layers[2].content.smart()->transform.m,
              (std::array<double, 6>{0, 1, -1, 0, 14, 5}));

    ok(s, "image.imageRotation.flipCanvasHorizontal");
    EXPECT_EQ(active_doc(s).layers[0].content.fill()->gradient()->angle, -90.0f);
    EXPECT_EQ(active_doc(s).layers[1].content.shape()->fill->gradient()->angle, -120.0f);
    EXPECT_EQ(active_doc(s).layers[1].content.shape()->stroke->paint.gradient()->angle, 180.0f);
}
