#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "velmora/doc/doc.hpp"

using namespace velmora;
using namespace velmora::doc;

namespace {

Layer pixel(const char* name) {
    return Layer::make(name, Content{raster::Surface::new_transparent(PixelFormat{})});
}

// Root [A, G(B, C), D], with ids remembered by name.
struct Fixture {
    Doc doc = Doc::make("test.psd", {100, 80}, ColorMode::Rgb, SampleFormat::U8);
    LayerId a, g, b, c, d;
    Fixture() {
        Layer lb = pixel("B"), lc = pixel("C");
        b = lb.id;
        c = lc.id;
        std::vector<Layer> kids;
        kids.push_back(std::move(lb));
        kids.push_back(std::move(lc));
        a = doc.insert_layer(std::nullopt, pixel("A"));
        g = doc.insert_layer(std::nullopt, Layer::make_group("G", std::move(kids)));
        d = doc.insert_layer(std::nullopt, pixel("D"));
    }
    std::vector<std::string> names(const std::vector<Layer>& list) const {
        std::vector<std::string> out;
        for (const auto& l : list)
            out.push_back(l.name);
        return out;
    }
};

}  // namespace

TEST(Tree, FindByIdAndIndexPath) {
    Fixture f;
    EXPECT_EQ(find_layer_by_id(std::vector<Layer>{}, f.a), nullptr);
    ASSERT_NE(f.doc.layer_by_id(f.g), nullptr);
    EXPECT_EQ(f.doc.layer_by_id(f.g)->name, "G");  // the group itself, not a child
    EXPECT_EQ(f.doc.layer_index_path(f.c), (IndexPath{1, 1}));
    EXPECT_FALSE(f.doc.layer_index_path(999999999).has_value());

    IndexPath path{7};
    EXPECT_FALSE(layer_path_by_id(f.doc.layers, 999999999, path));
    EXPECT_EQ(path, (IndexPath{7}));  // unchanged when not found
    EXPECT_TRUE(layer_path_by_id(f.doc.layers, f.b, path));
    EXPECT_EQ(path, (IndexPath{7, 1, 0}));  // appended

    EXPECT_EQ(f.doc.layer_at_path({1, 0})->name, "B");
    EXPECT_EQ(f.doc.layer_at_path({0, 0}), nullptr);  // A is not a group
    EXPECT_EQ(f.doc.layer_at_path({1, 2}), nullptr);
    EXPECT_EQ(f.doc.layer_at_path({}), nullptr);
    f.doc.layer_mut_by_id(f.c)->name = "C2";
    EXPECT_EQ(f.doc.layer_by_id(f.c)->name, "C2");
}

TEST(Tree, TwoGroupsDeepGivesThreeIndices) {
    Fixture f;
    Layer inner = Layer::make_group("Inner");
    const LayerId inner_id = inner.id;
    f.doc.insert_layer(f.b, std::move(inner));
    Layer deep = pixel("Deep");
    const LayerId deep_id = deep.id;
    f.doc.layer_mut_by_id(inner_id)->children()->push_back(std::move(deep));
    EXPECT_EQ(f.doc.layer_index_path(deep_id), (IndexPath{1, 1, 0}));
    EXPECT_EQ(f.doc.max_group_depth(), 2u);
}

TEST(Tree, FlatLayersInPreOrder) {
    Fixture f;
    auto flat = f.doc.flat_layers();
    ASSERT_EQ(flat.size(), 5u);
    const std::vector<std::pair<std::string, IndexPath>> want = {
        {"A", {0}}, {"G", {1}}, {"B", {1, 0}}, {"C", {1, 1}}, {"D", {2}}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(flat[i].layer->name, want[i].first);
        EXPECT_EQ(flat[i].path, want[i].second);
        EXPECT_EQ(flat[i].depth, want[i].second.size() - 1);
    }
}

TEST(Tree, InsertRemoveMove) {
    Fixture f;
    Layer e = pixel("E");
    const LayerId e_id = e.id;
    EXPECT_EQ(f.doc.insert_layer(f.b, std::move(e)), e_id);
    EXPECT_EQ(f.names(*f.doc.layer_by_id(f.g)->children()),
              (std::vector<std::string>{"B", "E", "C"}));
    f.doc.insert_layer(123456789, pixel("Top"));  // unknown target: on top of the document
    EXPECT_EQ(f.names(f.doc.layers), (std::vector<std::string>{"A", "G", "D", "Top"}));

    auto removed = f.doc.remove_layer(f.g);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->children()->size(), 3u);
    EXPECT_EQ(f.doc.layer_by_id(f.b), nullptr);
    EXPECT_EQ(f.doc.layer_by_id(e_id), nullptr);
    EXPECT_FALSE(f.doc.remove_layer(f.g).has_value());

    EXPECT_FALSE(f.doc.move_layer_by(f.doc.layers.back().id, 1));
    EXPECT_FALSE(f.doc.move_layer_by(f.a, -1));
    EXPECT_FALSE(f.doc.move_layer_by(f.a, INT32_MIN));
    EXPECT_TRUE(f.doc.move_layer_by(f.d, -1));
    EXPECT_EQ(f.names(f.doc.layers), (std::vector<std::string>{"D", "A", "Top"}));
    EXPECT_TRUE(f.doc.move_layer_by(f.d, 2));
    EXPECT_EQ(f.names(f.doc.layers), (std::vector<std::string>{"A", "Top", "D"}));
    EXPECT_FALSE(f.doc.move_layer_by(999999999, 1));
}

TEST(Tree, UniqueLayerName) {
    Doc doc;
    EXPECT_EQ(doc.unique_layer_name("Layer"), "Layer 1");
    doc.insert_layer(std::nullopt, pixel("Layer 1"));
    doc.insert_layer(std::nullopt, Layer::make_group("G", {}));
    doc.layers.back().children()->push_back(pixel("Layer 3"));
    EXPECT_EQ(doc.unique_layer_name("Layer"), "Layer 2");
    Doc plain;
    plain.insert_layer(std::nullopt, pixel("Layer"));
    plain.insert_layer(std::nullopt, pixel("layer 1"));
    EXPECT_EQ(plain.unique_layer_name("Layer"), "Layer 1");
}

TEST(Tree, EffectiveLocksInheritFromGroups) {
    Fixture f;
    f.doc.layer_mut_by_id(f.g)->locks.position = true;
    f.doc.layer_mut_by_id(f.b)->locks.all = true;
    Locks b = f.doc.effective_locks(f.b);
    EXPECT_TRUE(b.position);
    EXPECT_TRUE(b.all);
    EXPECT_FALSE(b.pixels);  // `all` is not expanded
    EXPECT_TRUE(f.doc.effective_locks(f.c).position);
    EXPECT_FALSE(f.doc.effective_locks(f.a).position);
    EXPECT_EQ(f.doc.effective_locks(999999999), Locks{});
    // An unreachable layer returns what the reachable prefixes gave.
    EXPECT_TRUE(f.doc.effective_locks_at_path({1, 9}).position);
}

TEST(Tree, MaxGroupDepth) {
    Doc doc;
    EXPECT_EQ(doc.max_group_depth(), 0u);
    doc.insert_layer(std::nullopt, pixel("A"));
    doc.insert_layer(std::nullopt, Layer::make_group("Empty"));
    EXPECT_EQ(doc.max_group_depth(), 0u);
    Fixture f;
    EXPECT_EQ(f.doc.max_group_depth(), 1u);
}

TEST(Tree, DeepTreesNeedNoRecursion) {
    // Lookups, depth and freeing walk with explicit stacks: a tree far deeper than any
    // accepted document is handled without exhausting the call stack.
    Layer root = Layer::make_group("g0");
    Layer* cur = &root;
    LayerId deepest = 0;
    for (int i = 1; i < 100000; ++i) {
        cur->children()->push_back(Layer::make_group("g"));
        cur = &cur->children()->back();
        deepest = cur->id;
    }
    Doc doc;
    doc.insert_layer(std::nullopt, std::move(root));
    EXPECT_EQ(doc.max_group_depth(), 99999u);
    EXPECT_EQ(doc.layer_index_path(deepest)->size(), 100000u);
    doc.layers.clear();
}

TEST(Tree, NextLinkGroupId) {
    Fixture f;
    EXPECT_EQ(f.doc.next_link_group_id(), 1u);
    f.doc.layer_mut_by_id(f.a)->link_group = 3;
    f.doc.layer_mut_by_id(f.c)->link_group = 7;
    EXPECT_EQ(f.doc.next_link_group_id(), 8u);
    f.doc.layer_mut_by_id(f.c)->link_group = UINT64_MAX;
    f.doc.layer_mut_by_id(f.a)->link_group = 1;
    EXPECT_EQ(f.doc.next_link_group_id(), 2u);
}

TEST(Tree, Artboards) {
    Fixture f;
    f.doc.layer_mut_by_id(f.g)->content.group()->artboard = Artboard{{0, 0, 50, 40}, {}, "A4"};
    Layer nested = Layer::make_group("Nested");
    nested.content.group()->artboard = Artboard{};
    f.doc.insert_layer(f.b, std::move(nested));
    auto boards = f.doc.artboards();
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(std::get<0>(boards[0]), "G");
    EXPECT_EQ(std::get<1>(boards[0]), f.g);
    EXPECT_EQ(std::get<2>(boards[0])->preset, "A4");
    EXPECT_EQ(f.doc.artboard_id_of(f.c), f.g);
    EXPECT_EQ(f.doc.artboard_id_of(f.g), f.g);
    EXPECT_FALSE(f.doc.artboard_id_of(f.a).has_value());
}

TEST(Layer, NewLayerAndDocumentDefaults) {
    Layer l = pixel("L");
    EXPECT_TRUE(l.visible);
    EXPECT_EQ(l.opacity, 1.0f);
    EXPECT_EQ(l.fill_opacity, 1.0f);
    EXPECT_EQ(l.blend, BlendMode::Normal);
    EXPECT_EQ(l.locks, Locks{});
    EXPECT_TRUE(l.effects.enabled);
    EXPECT_TRUE(l.effects.items.empty());
    EXPECT_EQ(l.advanced, AdvancedBlending{});
    EXPECT_FALSE(l.advanced.blend_interior);
    EXPECT_TRUE(l.advanced.blend_clipped);
    EXPECT_TRUE(l.advanced.transparency_shapes);
    EXPECT_EQ(l.label, LabelColor::None);
    EXPECT_EQ(Layer::make_group("G").blend, BlendMode::PassThrough);
    Doc d = Doc::make("x", {1, 1}, ColorMode::Cmyk, SampleFormat::U16);
    EXPECT_EQ(d.resolution_dpi, 72.0f);
    EXPECT_EQ(d.global_light, (GlobalLight{120.0f, 30.0f}));
    EXPECT_EQ(d.text_styles.basic.name, "Basic Paragraph");
    EXPECT_TRUE(d.measurement.scale.is_default());
    EXPECT_NE(Doc{}.id, Doc{}.id);
}

TEST(Layer, RenewIds) {
    Fixture f;
    Layer group = *f.doc.layer_by_id(f.g);
    group.psd_id = 5;
    group.children()->at(0).psd_id = 6;
    std::set<LayerId> before{group.id, group.children()->at(0).id, group.children()->at(1).id};
    Layer fresh = group.renew_ids_cloned();
    EXPECT_EQ(group.id, f.g);  // the source keeps its ids
    std::set<LayerId> after{fresh.id, fresh.children()->at(0).id, fresh.children()->at(1).id};
    EXPECT_EQ(after.size(), 3u);
    for (LayerId id : after)
        EXPECT_FALSE(before.contains(id));
    EXPECT_FALSE(fresh.psd_id.has_value());
    EXPECT_FALSE(fresh.children()->at(0).psd_id.has_value());
    EXPECT_LT(fresh.id, fresh.children()->at(0).id);  // pre-order
    EXPECT_LT(fresh.children()->at(0).id, fresh.children()->at(1).id);
}

TEST(Layer, IdsAreUniqueAcrossThreads) {
    std::vector<std::vector<LayerId>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&got, t] {
            for (int i = 0; i < 1000; ++i)
                got[t].push_back(next_layer_id());
        });
    }
    for (auto& th : threads)
        th.join();
    std::set<LayerId> all;
    for (const auto& v : got)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), 4000u);
    const LayerId high = next_layer_id() + 1000;
    raise_layer_id_counter_above(high);
    EXPECT_GT(next_layer_id(), high);
    raise_layer_id_counter_above(1);  // never lowers
    EXPECT_GT(next_layer_id(), high);
}

TEST(Doc, CopySharesPixelTiles) {
    Doc doc;
    Layer l = pixel("P");
    const float px[4] = {1, 0, 0, 1};
    l.content.raster()->set_pixel(3, 3, px);
    doc.insert_layer(std::nullopt, std::move(l));
    Doc copy = doc;
    const raster::Surface& a = *doc.layers[0].content.raster();
    const raster::Surface& b = *copy.layers[0].content.raster();
    EXPECT_TRUE(a.shares_tile_with(b, raster::TileKey{0, 0}));
    EXPECT_EQ(copy.layers[0].id, doc.layers[0].id);
    EXPECT_TRUE(copy.layers == doc.layers);
    EXPECT_TRUE(copy == doc);
    copy.layers[0].content.raster()->set_pixel(3, 3, std::array<float, 4>{0, 1, 0, 1});
    EXPECT_FALSE(a.shares_tile_with(*copy.layers[0].content.raster(), raster::TileKey{0, 0}));
    EXPECT_FALSE(copy.layers == doc.layers);
    EXPECT_FALSE(copy == doc);
}

TEST(Doc, RegionOrSelectionBounds) {
    Doc doc = Doc::make("x", {100, 50}, ColorMode::Rgb, SampleFormat::U8);
    EXPECT_EQ(region_or_selection_bounds(Rect{1, 2, 3, 4}, &doc), (Rect{1, 2, 3, 4}));
    EXPECT_FALSE(region_or_selection_bounds(std::nullopt, &doc).has_value());
    EXPECT_FALSE(region_or_selection_bounds(std::nullopt, nullptr).has_value());
    const PixelFormat gray{ColorMode::Grayscale, SampleFormat::U8, false};
    doc.selection = raster::Surface::new_transparent(gray);
    doc.selection->set_pixel(-5, 10, std::array<float, 1>{1.0f});
    doc.selection->set_pixel(120, 20, std::array<float, 1>{1.0f});
    EXPECT_EQ(region_or_selection_bounds(std::nullopt, &doc), (Rect{0, 10, 100, 21}));
    doc.selection = raster::Surface::new_transparent(gray);
    doc.selection->set_pixel(500, 500, std::array<float, 1>{1.0f});
    EXPECT_EQ(region_or_selection_bounds(std::nullopt, &doc), (Rect{0, 0, 0, 0}));
}
