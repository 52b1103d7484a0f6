#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd_test_util.hpp"
#include "test_docs.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/engine/layer_place.hpp"
#include "velmora/raster/surface.hpp"

using namespace velmora;
using namespace velmora::engine;
using namespace velmora::engine::testing;
using nlohmann::json;

namespace {

const doc::Doc& active_doc(const Session& s) {
    return *s.active_document()->content;
}

std::vector<std::string> root_names(const Session& s) {
    std::vector<std::string> out;
    for (const auto& l : active_doc(s).layers) {
        out.push_back(l.name);
    }
    return out;
}

json titles(Session& s) {
    return ok(s, "document.inspect")["history"];
}

doc::Layer painted(const char* name, Rect r, std::array<float, 4> rgba) {
    doc::Layer l = fixtures::raster_layer(name);
    fixtures::pixels(l).fill_rect(r, rgba);
    return l;
}

// A 16 x 8 document: Background (white), "A" red over the left half, "B" blue 50 % on a band.
std::shared_ptr<doc::Doc> three_layers() {
    auto d = fixtures::make_doc(0, "T");
    d->size = {16, 8};
    doc::Layer bg = painted("Background", {0, 0, 16, 8}, {1, 1, 1, 1});
    bg.locks.transparency = bg.locks.position = true;
    d->layers.push_back(std::move(bg));
    d->layers.push_back(painted("A", {0, 0, 8, 8}, {1, 0, 0, 1}));
    doc::Layer b = painted("B", {4, 2, 12, 6}, {0, 0, 1, 1});
    b.opacity = 0.5f;
    b.blend = BlendMode::Multiply;
    d->layers.push_back(std::move(b));
    return d;
}

void expect_same_composite(const doc::Doc& a, const doc::Doc& b) {
    Rect r{0, 0, static_cast<std::int32_t>(a.size.width), static_cast<std::int32_t>(a.size.height)};
    auto x = compose::render_document_region(a, r);
    auto y = compose::render_document_region(b, r);
    ASSERT_EQ(x.pixels.size(), y.pixels.size());
    for (std::size_t i = 0; i < x.pixels.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            ASSERT_NEAR(x.pixels[i][c], y.pixels[i][c], 1.0f / 255) << i << " " << c;
        }
    }
}

}  // namespace

TEST(NewGroup, NamesOptionsAndPlacement) {
    Session s;
    s.add_document(three_layers(), std::nullopt);
    const auto& L = active_doc(s).layers;
    const std::uint64_t bg = L[0].id;
    json r = ok(s, "layer.new.group", {{"opacity", 37.5}, {"mode", "MULTIPLY"}, {"color", "red"}});
    const std::uint64_t g1 = r["layer"];
    EXPECT_EQ(root_names(s), (std::vector<std::string>{"Background", "A", "B", "Group 1"}));
    const doc::Layer& g = active_doc(s).layers[3];
    EXPECT_EQ(g.id, g1);
    EXPECT_EQ(g.opacity, 0.375f);
    EXPECT_EQ(g.blend, BlendMode::Multiply);
    EXPECT_EQ(g.label, doc::LabelColor::Red);
    EXPECT_EQ(s.active_document()->selected, std::vector<std::uint64_t>{g1});
    // Inside the open group, at its top.
    ok(s, "layer.new.group", {{"name", "  in  "}});
    ASSERT_EQ(active_doc(s).layers[3].children()->size(), 1u);
    EXPECT_EQ((*active_doc(s).layers[3].children())[0].name, "  in  ");
    // Below the Background goes above it.
    ok(s, "layer.setProps", {{"layer", bg}, {"name", "Background"}});
    s.active_document()->active_layer = bg;
    ok(s, "layer.new.group", {{"position", "below"}, {"name", ""}});
    EXPECT_EQ(active_doc(s).layers[1].name, "Group 2");
    EXPECT_EQ(titles(s).back(), "New Group");
    const std::string pre = "error: invalid parameters for `layer.new.group`: ";
    EXPECT_EQ(run(s, "layer.new.group", {{"position", "Below"}}),
              pre + "`position` must be above or below");
    EXPECT_EQ(run(s, "layer.new.group", {{"opacity", "50"}}),
              pre + "`opacity` must be a number (percent, 0..100)");
    EXPECT_EQ(run(s, "layer.new.group", {{"color", "Red"}}),
              pre +
                  "`color` must be a layer colour id (none, red, orange, yellow, green, "
                  "seafoam, blue, indigo, magenta, fuchsia, violet, gray)");
    EXPECT_EQ(run(s, "layer.new.group", {{"mode", "shiny"}}),
              pre + "`mode` must be a blend mode such as \"passThrough\" or \"multiply\"");
}

TEST(Placement, ClippingArtboardsAndDepth) {
    auto d = fixtures::make_doc(3);
    d->layers[1].clipped = true;
    doc::Layer n = fixtures::raster_layer("n");
    n.clipped = false;
    std::uint64_t id = place_new_layer(*d, d->layers[0].id, std::move(n), LayerPlacement::Auto);
    EXPECT_EQ(d->layers[1].id, id);
    EXPECT_TRUE(d->layers[1].clipped);
    doc::Layer b = fixtures::raster_layer("b");
    b.clipped = true;
    place_new_layer(*d, d->layers[0].id, std::move(b), LayerPlacement::Below);
    EXPECT_EQ(d->layers[0].name, "b");
    EXPECT_FALSE(d->layers[0].clipped);
    doc::Layer top = fixtures::raster_layer("top");
    place_new_layer(*d, std::nullopt, std::move(top), LayerPlacement::Auto);
    EXPECT_EQ(d->layers.back().name, "top");
}

TEST(Duplicate, NamesFormsAndNewDocument) {
    Session s;
    s.add_document(three_layers(), std::nullopt);
    const std::uint64_t a = active_doc(s).layers[1].id;
    ok(s, "layer.duplicate", {{"layer", a}});
    ok(s, "layer.duplicate", {{"layer", a}});
    const std::uint64_t copy2 = *s.active_document()->active_layer;
    ok(s, "layer.duplicate", {{"layer", copy2}});
    EXPECT_EQ(root_names(s),
              (std::vector<std::string>{"Background", "A", "A copy 2", "A copy 3", "A copy", "B"}));
    EXPECT_EQ(titles(s).back(), "Duplicate Layer");
    ok(s, "layer.duplicate", {{"layer", "Background"}});
    EXPECT_EQ(active_doc(s).layers[1].name, "Background copy");
    EXPECT_EQ(active_doc(s).layers[1].locks, doc::Locks{});
    ok(s, "layer.duplicate", {{"layer", a}, {"name", "B"}});
    EXPECT_EQ(active_doc(s).layers[3].name, "B");
    const std::string pre = "error: invalid parameters for `layer.duplicate`: ";
    EXPECT_EQ(run(s, "layer.duplicate", {{"document", 1}}),
              pre + "the destination is another open document (use layer.copyToDocument)");
    for (json bad : {json(nullptr), json(-1), json(0.0), json("New")}) {
        EXPECT_EQ(run(s, "layer.duplicate", {{"document", bad}}),
                  pre + "`document` must be a document index or \"new\"");
    }
    EXPECT_EQ(run(s, "layer.duplicate", {{"document", 0}, {"layer", a}}).rfind("{\"layer\":", 0),
              0u);
    json r = ok(s, "layer.duplicate", {{"document", "new"}, {"layer", a}});
    EXPECT_EQ(r["document"], 1);
    EXPECT_EQ(active_doc(s).name, "T copy");
    ASSERT_EQ(active_doc(s).layers.size(), 1u);
    EXPECT_EQ(active_doc(s).layers[0].name, "A");
    EXPECT_EQ(r["layer"], active_doc(s).layers[0].id);
    EXPECT_EQ(titles(s), json({"Open"}));
}

TEST(Delete, NextActiveClippingAndLastLayer) {
    Session s;
    auto d = three_layers();
    d->layers[2].clipped = true;  // B clips onto A
    s.add_document(d, std::nullopt);
    const std::uint64_t a = active_doc(s).layers[1].id, b = active_doc(s).layers[2].id;
    s.active_document()->active_layer = a;
    EXPECT_EQ(run(s, "layer.delete"), "null");
    EXPECT_EQ(root_names(s), (std::vector<std::string>{"Background", "B"}));
    EXPECT_FALSE(active_doc(s).layers[1].clipped);
    EXPECT_EQ(s.active_document()->active_layer, active_doc(s).layers[0].id);
    ok(s, "layer.delete", {{"layer", b}});
    EXPECT_EQ(run(s, "layer.delete"), "error: a document must keep at least one layer");
    EXPECT_EQ(titles(s), json({"Open", "Delete Layer", "Delete Layer"}));
    EXPECT_EQ(run(s, "layer.delete", {{"layer", 999999}})
                  .rfind("error: no such layer 999999; the document's layers are", 0),
              0u);
}

TEST(LayerProps, TitlesAndChanges) {
    Session s;
    s.add_document(three_layers(), std::nullopt);
    const auto bg = active_doc(s).layers[0].id;
    const auto a = active_doc(s).layers[1].id;
    const auto b = active_doc(s).layers[2].id;
    struct Case {
        json params;
        std::string title;
    };
    for (const Case& c :
         {Case{{{"opacity", 0.5}, {"coalesce", "x"}}, "Opacity Change"},
          Case{{{"fill", 1}}, "Fill Opacity Change"}, Case{{{"name", "N"}}, "Rename Layer"},
          Case{{{"visible", "no"}}, "Layer Visibility"}, Case{{{"blend", 3}}, "Blending Change"},
          Case{{{"opacity", 0.5}, {"clipped", false}}, "Layer Properties"},
          Case{json::object(), "Layer Properties"}}) {
        ok(s, "layer.setProps", c.params);
        EXPECT_EQ(titles(s).back(), c.title) << c.params.dump();
    }
    ok(s, "layer.setProps",
       {{"layers", {a, b}},
        {"blend", "linear dodge (add)"},
        {"locks", {{"pixels", true}, {"transparency", true}}},
        {"channels", {true, false, true}}});
    for (auto id : {a, b}) {
        const doc::Layer* l = active_doc(s).layer_by_id(id);
        EXPECT_EQ(l->blend, BlendMode::LinearDodge);
        EXPECT_TRUE(l->locks.pixels);
        EXPECT_FALSE(l->locks.transparency);
        EXPECT_EQ(l->excluded_channels, 2u);
    }
    ok(s, "layer.setProps", {{"layer", bg}, {"opacity", 1}});
    EXPECT_EQ(active_doc(s).layers[0].name, "Background");
    ok(s, "layer.setProps", {{"layer", bg}, {"opacity", 0.5}, {"name", "Kept"}});
    EXPECT_EQ(active_doc(s).layers[0].name, "Kept");
    EXPECT_FALSE(active_doc(s).layers[0].locks.position);

    const std::string pre = "error: invalid parameters for `layer.setProps`: ";
    EXPECT_EQ(run(s, "layer.setProps", {{"layers", json::array()}}),
              pre + "`layers` is a non-empty list of layer ids, got []");
    EXPECT_EQ(run(s, "layer.setProps", {{"layers", {a, 5.0}}}),
              pre + "`layers` holds layer ids, got 5.0");
    EXPECT_EQ(run(s, "layer.setProps", {{"layers", {a, b}}, {"name", "x"}}),
              pre + "`name` renames one layer, not several");
    EXPECT_EQ(run(s, "layer.setProps", {{"opacity", "50%"}}),
              pre + "opacity must be a number in 0..1 (1 = 100 %), got \"50%\"");
    EXPECT_EQ(run(s, "layer.setProps", {{"layer", a}, {"blend", "Pass Through"}}),
              pre + fmt::format("Pass Through applies to groups only; layer {} isn't one", a));
    EXPECT_EQ(run(s, "layer.setProps", {{"blend", "shiny"}}), pre + "unknown blend mode `shiny`");
    EXPECT_EQ(run(s, "layer.setProps", {{"locks", {{"pixel", true}}}}),
              pre + "unknown lock `pixel`");

    const std::size_t states = titles(s).size();
    ok(s, "history.options", {{"makeLayerVisibilityChangesUndoable", false}});
    ok(s, "layer.setProps", {{"layer", a}, {"visible", false}});
    EXPECT_FALSE(active_doc(s).layer_by_id(a)->visible);
    EXPECT_EQ(titles(s).size(), states);
}

TEST(Merge, DownGroupAndFlattenKeepTheComposite) {
    Session s;
    s.add_document(three_layers(), std::nullopt);
    auto original = s.active_document()->content;
    const auto a = original->layers[1].id;
    const auto b = original->layers[2].id;
    EXPECT_EQ(run(s, "layer.mergeDown", {{"layer", original->layers[0].id}}),
              "error: no layer below to merge into");
    EXPECT_EQ(run(s, "layer.mergeDown", {{"layer", b}}), "null");
    ASSERT_EQ(active_doc(s).layers.size(), 2u);
    EXPECT_EQ(active_doc(s).layers[1].id, a);
    EXPECT_EQ(active_doc(s).layers[1].opacity, 1.0f);
    EXPECT_EQ(s.active_document()->active_layer, a);
    expect_same_composite(*original, active_doc(s));
    ok(s, "edit.undo");

    EXPECT_EQ(run(s, "layer.mergeGroup", {{"layer", a}}), "error: Merge Group needs a group");
    ok(s, "layer.setProps", {{"layers", {a, b}}, {"visible", true}});
    s.active_document()->selected = {a, b};
    s.active_document()->active_layer = b;
    // Group A and B by hand and merge the group.
    auto grouped = std::make_shared<doc::Doc>(*s.active_document()->content);
    doc::Layer g = doc::Layer::make_group("G", {grouped->layers[1], grouped->layers[2]});
    g.opacity = 0.4f;
    grouped->layers.resize(1);
    grouped->layers.push_back(std::move(g));
    const auto gid = grouped->layers[1].id;
    s.add_document(grouped, std::nullopt);
    auto before = s.active_document()->content;
    EXPECT_EQ(run(s, "layer.mergeGroup", {{"layer", gid}}), fmt::format("{{\"layer\":{}}}", gid));
    EXPECT_EQ(active_doc(s).layers[1].opacity, 0.4f);
    EXPECT_EQ(active_doc(s).layers[1].blend, BlendMode::Normal);
    expect_same_composite(*before, active_doc(s));

    ok(s, "layer.flattenImage", {{"foo", 1}});
    ASSERT_EQ(active_doc(s).layers.size(), 1u);
    EXPECT_EQ(active_doc(s).layers[0].name, "Background");
    EXPECT_TRUE(active_doc(s).layers[0].locks.position);
    expect_same_composite(*before, active_doc(s));
    EXPECT_EQ(titles(s), json({"Open", "Merge Group", "Flatten Image"}));
}

TEST(Arrange, MovesClippingAndMasks) {
    Session s;
    auto d = three_layers();
    d->layers.push_back(painted("C", {0, 0, 2, 2}, {0, 1, 0, 1}));
    s.add_document(d, std::nullopt);
    const auto bg = d->layers[0].id, a = d->layers[1].id, c = d->layers[3].id;
    EXPECT_EQ(run(s, "layer.arrange.bringToFront", {{"layer", c}}),
              "error: layer can't move further");
    EXPECT_EQ(run(s, "layer.arrange.sendToBack", {{"layer", bg}}),
              "error: the Background layer can't be moved");
    EXPECT_EQ(run(s, "layer.arrange.sendBackward", {{"layer", a}}),
              "error: layer can't move further");
    ok(s, "layer.arrange.sendToBack", {{"layer", c}});
    EXPECT_EQ(root_names(s), (std::vector<std::string>{"Background", "C", "A", "B"}));
    ok(s, "layer.arrange.bringForward", {{"layer", c}});
    EXPECT_EQ(root_names(s), (std::vector<std::string>{"Background", "A", "C", "B"}));
    EXPECT_EQ(titles(s).back(), "Arrange");

    s.active_document()->selected = {a, c, active_doc(s).layers[3].id};
    s.active_document()->active_layer = a;
    ok(s, "layer.createClippingMask");
    EXPECT_FALSE(active_doc(s).layers[1].clipped);
    EXPECT_TRUE(active_doc(s).layers[2].clipped && active_doc(s).layers[3].clipped);
    ok(s, "layer.releaseClippingMask", {{"layer", c}});
    EXPECT_FALSE(active_doc(s).layers[2].clipped || active_doc(s).layers[3].clipped);

    ok(s, "layer.layerMask.revealAll", {{"layer", bg}});
    EXPECT_EQ(active_doc(s).layers[0].name, "Layer 0");
    ASSERT_TRUE(active_doc(s).layers[0].mask);
    EXPECT_EQ(active_doc(s).layers[0].mask->value_at(5, 5), 1.0f);
    EXPECT_EQ(run(s, "layer.layerMask.revealSelection"),
              "error: command `layer.layerMask.revealSelection` is not available right now: no "
              "selection");
    ok(s, "select.rect", {{"x", 0}, {"y", 0}, {"width", 2}, {"height", 2}});
    ok(s, "layer.layerMask.revealSelection", {{"layer", a}});
    EXPECT_FALSE(active_doc(s).selection);
    EXPECT_EQ(active_doc(s).layer_by_id(a)->mask->value_at(1, 1), 1.0f);
    EXPECT_EQ(active_doc(s).layer_by_id(a)->mask->value_at(3, 3), 0.0f);
    ok(s, "layer.layerMask.delete", {{"layer", a}});
    EXPECT_FALSE(active_doc(s).layer_by_id(a)->mask);
    EXPECT_EQ(titles(s).back(), "Delete Layer Mask");
    ok(s, "layer.setProps", {{"layer", a}, {"locked", true}});
    EXPECT_EQ(run(s, "layer.layerMask.hideAll", {{"layer", a}}),
              "error: Could not complete your request because the layer \"A\" is locked");
}

TEST(FillLayers, SolidAndGradient) {
    Session s;
    ok(s, "file.new", {{"width", 4}, {"height", 4}});
    json r = ok(s, "layer.newFillLayer.solidColor", {{"color", "#ff000080"}});
    const doc::Layer& l = active_doc(s).layers.back();
    EXPECT_EQ(r["layer"], l.id);
    EXPECT_EQ(l.name, "Color Fill 1");
    ASSERT_TRUE(l.content.fill());
    EXPECT_EQ(*l.content.fill()->solid(), (Color{ColorMode::Rgb, {1, 0, 0, 0}, 128.0f / 255}));
    ASSERT_TRUE(l.mask);
    EXPECT_EQ(l.mask->value_at(2, 2), 1.0f);
    EXPECT_EQ(titles(s).back(), "New Color Fill Layer");
    EXPECT_EQ(s.active_document()->active_layer, l.id);
    ok(s, "select.rect", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
    ok(s, "layer.newFillLayer.solidColor", {{"color", {1, 0.5, 0}}});
    EXPECT_EQ(active_doc(s).layers.back().name, "Color Fill 2");
    EXPECT_EQ(active_doc(s).layers.back().mask->value_at(3, 3), 0.0f);
    EXPECT_FALSE(active_doc(s).selection);
    const std::string pre = "error: invalid parameters for `layer.newFillLayer.";
    EXPECT_EQ(run(s, "layer.newFillLayer.solidColor", {{"cmyk", {1, 0, 0}}}),
              pre + "solidColor`: `cmyk` must be [c, m, y, k] numbers 0..1");
    EXPECT_EQ(run(s, "layer.newFillLayer.solidColor", {{"path", "WORK"}}),
              pre + "solidColor`: no work path");
    EXPECT_EQ(run(s, "layer.newFillLayer.solidColor", {{"path", "Outline"}}),
              pre + "solidColor`: no path named \"Outline\"");
    // A path object becomes the vector mask as it is read; its reader's message is the error.
    ok(s, "layer.newFillLayer.solidColor",
       {{"path", json::parse(R"({"subpaths":[{"knots":[[0,0],[4,0],[0,4]]}],"fillRule":"EvenOdd",
                                 "inverted":true})")}});
    const doc::Layer& masked = active_doc(s).layers.back();
    ASSERT_TRUE(masked.vector_mask);
    EXPECT_FALSE(masked.mask);
    EXPECT_EQ(masked.vector_mask->path.subpaths.at(0).knots.size(), 3u);
    EXPECT_EQ(masked.vector_mask->path.fill_rule, doc::FillRule::EvenOdd);
    EXPECT_TRUE(masked.vector_mask->path.inverted);
    EXPECT_TRUE(masked.vector_mask->enabled && masked.vector_mask->linked);
    EXPECT_EQ(run(s, "layer.newFillLayer.gradient",
                  {{"path", json::parse(R"({"subpaths":[{"knots":[[1]]}]})")}}),
              pre + "gradient`: knot 0.0: expected [x, y]");
    EXPECT_EQ(run(s, "layer.newFillLayer.solidColor", {{"path", 5}}),
              pre + "solidColor`: path needs `subpaths`");

    Session c;
    ok(c, "file.new", {{"width", 4}, {"height", 4}, {"mode", "cmyk"}});
    ok(c, "layer.newFillLayer.solidColor", {{"cmyk", {0.1, 0.2, 0.3, 0.4}}});
    EXPECT_EQ(*active_doc(c).layers.back().content.fill()->solid(),
              (Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 1}));

    for (auto [angle, want] : {std::pair{270.0, -90.0f}, std::pair{-180.0, 180.0f},
                               std::pair{540.0, 180.0f}, std::pair{45.5, 45.5f}}) {
        ok(s, "layer.newFillLayer.gradient", {{"angle", angle}, {"style", "RADIAL"}});
        const auto* g = active_doc(s).layers.back().content.fill()->gradient();
        ASSERT_TRUE(g);
        EXPECT_EQ(g->angle, want);
        EXPECT_EQ(g->style, doc::GradientStyle::Radial);
    }
    EXPECT_EQ(active_doc(s).layers.back().name, "Gradient Fill 4");
    EXPECT_EQ(run(s, "layer.newFillLayer.gradient", {{"angle", "45"}}),
              pre + "gradient`: `angle` is a number (degrees)");
}

TEST(Lengths, UnitsToPixels) {
    using U = UnitLength::Unit;
    struct Case {
        UnitLength len;
        double resolution, base, ppi, want;
    };
    for (const Case& c :
         {Case{{1, U::Inches}, 300, 0, 72, 300}, Case{{2.54, U::Centimetres}, 300, 0, 72, 300},
          Case{{25.4, U::Millimetres}, 72, 0, 72, 72}, Case{{72, U::Points}, 300, 0, 72, 300},
          Case{{1, U::Picas}, 72, 0, 72, 12}, Case{{50, U::Percent}, 1, 1000, 72, 500},
          Case{{7, U::Pixels}, 0, 0, 72, 7}, Case{{1, U::Inches}, 0, 0, 72, 1e-6}}) {
        auto px = length_in_units_to_pixels(c.len, "width", c.resolution, c.base, c.ppi);
        ASSERT_TRUE(px);
        EXPECT_NEAR(*px, c.want, 1e-9);
    }
    // Traditional points are smaller: 72 of them fall short of an inch.
    EXPECT_NEAR(*length_in_units_to_pixels({72, U::Points}, "width", 300, 0, 72.27),
                72 / 72.27 * 300, 1e-9);
    EXPECT_EQ(length_in_units_to_pixels({-5, U::Pixels}, "margin", 72, 0, 72).error().text(),
              "invalid parameters for `view.newGuideLayout`: margin must be a finite non-negative "
              "length");
    EXPECT_FALSE(length_in_units_to_pixels({1e308, U::Inches}, "width", 1e10, 0, 72));
}
