#include <gtest/gtest.h>

#include "doc_model.hpp"
#include "test_docs.hpp"
#include "velmora/engine/layer_tree.hpp"

using namespace velmora;
using namespace velmora::engine;

namespace {

void paint(doc::Layer& l, int x, int y) {
    float px[4] = {1, 0, 0, 1};
    fixtures::pixels(l).set_pixel(x, y, px);
}

std::optional<Rect> bounds(const doc::Doc& a, const doc::Doc& b) {
    Rect r;
    if (!model::changed_bounds(a, b, r)) {
        return std::nullopt;
    }
    return r;
}

}  // namespace

TEST(ChangeDetection, TableOfEdits) {
    auto base = fixtures::make_doc(3);
    paint(base->layers[0], 10, 10);
    paint(base->layers[1], 700, 300);
    struct Case {
        const char* name;
        std::function<void(doc::Doc&)> edit;
        std::optional<Rect> expected;
    };
    const Case cases[] = {
        {"rename", [](doc::Doc& d) { d.layers[0].name = "x"; }, Rect{}},
        {"paint one tile", [](doc::Doc& d) { paint(d.layers[2], 300, 10); },
         Rect{256, 0, 512, 256}},
        {"reorder", [](doc::Doc& d) { std::swap(d.layers[0], d.layers[1]); }, std::nullopt},
        {"add empty layer", [](doc::Doc& d) { d.layers.push_back(fixtures::raster_layer("new")); },
         Rect{}},
        {"delete painted layer", [](doc::Doc& d) { d.layers.erase(d.layers.begin() + 1); },
         Rect{512, 256, 768, 512}},
        {"hide painted layer", [](doc::Doc& d) { d.layers[0].visible = false; },
         Rect{0, 0, 256, 256}},
        {"add mask", [](doc::Doc& d) { d.layers[1].mask = doc::Mask::reveal_all(); },
         Rect{512, 256, 768, 512}},
        {"move to video", [](doc::Doc& d) { d.layers[1].video = doc::VideoData{}; }, std::nullopt},
    };
    for (const auto& c : cases) {
        auto after = std::make_shared<doc::Doc>(*base);
        c.edit(*after);
        EXPECT_EQ(bounds(*base, *after), c.expected) << c.name;
    }
}

TEST(ChangeDetection, MaskFeatherGrowsTheTile) {
    auto base = fixtures::make_doc(1);
    paint(base->layers[0], 300, 300);
    doc::Mask m = doc::Mask::reveal_all();
    m.feather = 10;
    base->layers[0].mask = m;
    auto after = std::make_shared<doc::Doc>(*base);
    float v = 0.5f;
    after->layers[0].mask->surface.set_pixel(300, 300, {&v, 1});
    // Tile (256..512) grown by ceil(30) + 2, cut to the layer's extent and the canvas.
    EXPECT_EQ(bounds(*base, *after), (Rect{256, 256, 512, 512}));
}

TEST(ChangeDetection, CleanStateAndDeepTrees) {
    auto base = fixtures::make_doc(1);
    auto renamed = std::make_shared<doc::Doc>(*base);
    renamed->layers[0].name = "other";
    EXPECT_FALSE(model::docs_equal(*base, *renamed));
    EXPECT_TRUE(model::docs_equal(*base, *std::make_shared<doc::Doc>(*base)));
    auto deep = fixtures::make_doc(0);
    doc::Layer inner = fixtures::raster_layer("leaf");
    for (int i = 0; i < 257; ++i) {
        inner = doc::Layer::make_group("g", {inner});
    }
    deep->layers.push_back(inner);
    auto copy = std::make_shared<doc::Doc>(*deep);
    copy->layers[0].name = "renamed";  // a change the walk must look at, 257 groups deep
    EXPECT_FALSE(bounds(*deep, *copy));
}

TEST(LayerTree, ClippingGroupsAndSiblings) {
    auto d = fixtures::make_doc(4);
    d->layers[2].clipped = true;
    d->layers[3].clipped = true;
    auto ids = [&](int i) { return d->layers[i].id; };
    std::vector<std::uint64_t> group{ids(1), ids(2), ids(3)};
    EXPECT_EQ(clipping_group_ids(*d, ids(2)), group);
    EXPECT_EQ(clipping_group_ids(*d, ids(1)), group);
    EXPECT_TRUE(clipping_group_ids(*d, ids(0)).empty());
    d->layers[0].clipped = true;  // clipped at the bottom: no base
    EXPECT_TRUE(clipping_group_ids(*d, ids(0)).empty());
    EXPECT_EQ(sibling_layer(*d, ids(1), 1)->id, ids(2));
    EXPECT_EQ(sibling_layer(*d, ids(3), 1), nullptr);
    int visited = 0;
    auto g = fixtures::make_doc(0);
    g->layers.push_back(doc::Layer::make_group(
        "g",
        {fixtures::raster_layer("a"), fixtures::raster_layer("b"), fixtures::raster_layer("c")}));
    std::vector<std::string> order;
    visit_layers(g->layers, [&](const doc::Layer& l) { order.push_back(l.name), ++visited; });
    EXPECT_EQ(order, (std::vector<std::string>{"g", "a", "b", "c"}));
}

TEST(LayerTree, ClippingAfterReorder) {
    auto d = fixtures::make_doc(3);
    d->layers[2].clipped = true;  // layer 2 clips to layer 1
    auto moved = d->layers[0].id;
    // Move layer 0 between 1 and 2: the clipped layer above makes it join the group.
    std::swap(d->layers[0], d->layers[1]);
    update_clipping_after_reorder(*d, {moved}, ReorderPlan{{moved}, {}, {}}, false);
    EXPECT_TRUE(d->layer_by_id(moved)->clipped);
}

TEST(LayerTree, SurfacesWithAndWithoutMasks) {
    auto d = fixtures::make_doc(1);
    d->layers[0].mask = doc::Mask::reveal_all();
    d->layers.push_back(doc::Layer::make_group("g", {fixtures::raster_layer("inner")}));
    int surfaces = 0, masks = 0;
    auto count = [&](const raster::Surface&, bool mask) { mask ? ++masks : ++surfaces; };
    for_each_layer_surface(d->layers, false, count);
    EXPECT_EQ(surfaces, 2);
    EXPECT_EQ(masks, 0);
    for_each_layer_surface(d->layers, true, count);
    EXPECT_EQ(masks, 1);
}
