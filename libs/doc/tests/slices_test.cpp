#include <gtest/gtest.h>

#include "velmora/doc/doc.hpp"

using namespace velmora;
using namespace velmora::doc;

namespace {

Doc canvas(std::string name, std::uint32_t w = 100, std::uint32_t h = 100) {
    return Doc::make(std::move(name), {w, h}, ColorMode::Rgb, SampleFormat::U8);
}

Slice stored(std::uint32_t id, Rect r, std::string name = "") {
    Slice s;
    s.id = id;
    s.rect = r;
    s.name = std::move(name);
    s.kind = SliceKind::NoImage;
    return s;
}

}  // namespace

TEST(Slices, BaseName) {
    const std::pair<std::string, std::string> cases[] = {
        {"poster.final.psd", "poster_final"},
        {"my photo", "my_photo"},
        {".hidden", "Untitled"},
        {"", "Untitled"},
        {"..x", "_"},
        {"caf\u00e9-\u65e5\u672c.png", "caf\u00e9-\u65e5\u672c"},
        {"a\u2014b", "a_b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(canvas(in).slice_base_name(), out) << in;
}

TEST(Slices, NoStoredSlicesGiveOneAutomaticRow) {
    auto rows = canvas("shot.png").slice_table();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].number, 1u);
    EXPECT_EQ(rows[0].name, "shot");
    EXPECT_EQ(rows[0].rect, (Rect{0, 0, 100, 100}));
    EXPECT_FALSE(rows[0].stored);
    EXPECT_EQ(rows[0].origin, SliceOrigin::Auto);
    EXPECT_EQ(rows[0].kind, SliceKind::Image);
}

TEST(Slices, OneStoredSliceInTheMiddle) {
    Doc d = canvas("web.psd");
    d.slices.list.push_back(stored(7, {30, 30, 60, 60}, "hero"));
    auto rows = d.slice_table();
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::pair<std::string, Rect>> want = {{"web_01", {0, 0, 100, 30}},
                                                            {"web_02", {0, 30, 30, 60}},
                                                            {"hero", {30, 30, 60, 60}},
                                                            {"web_04", {60, 30, 100, 60}},
                                                            {"web_05", {0, 60, 100, 100}}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].number, i + 1);
        EXPECT_EQ(rows[i].name, want[i].first);
        EXPECT_EQ(rows[i].rect, want[i].second);
    }
    EXPECT_TRUE(rows[2].stored);
    EXPECT_EQ(rows[2].id, 7u);
    EXPECT_EQ(rows[2].kind, SliceKind::NoImage);
}

TEST(Slices, LaterSlicesCutEarlierOnes) {
    Doc d = canvas("a.psd", 100, 10);
    d.slices.list.push_back(stored(1, {0, 0, 100, 10}, "band"));
    d.slices.list.push_back(stored(2, {40, 0, 60, 10}));
    auto rows = d.slice_table();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "band");
    EXPECT_EQ(rows[1].name, "a_02");  // stored with an empty name
    EXPECT_EQ(rows[1].id, 2u);
    EXPECT_EQ(rows[2].name, "band-03");
    EXPECT_EQ(rows[2].rect, (Rect{60, 0, 100, 10}));
}

TEST(Slices, OutsideAndWholeCanvas) {
    Doc d = canvas("x.psd");
    d.slices.list.push_back(stored(1, {200, 200, 300, 300}, "gone"));
    d.slices.list.push_back(stored(2, {-10, -10, 200, 200}));
    auto rows = d.slice_table();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 2u);
    EXPECT_EQ(rows[0].name, "x");
    EXPECT_EQ(rows[0].rect, (Rect{0, 0, 100, 100}));
}

TEST(LayerComps, CaptureAndMissingLayers) {
    Doc d = canvas("c.psd");
    Layer empty = Layer::make("Empty", Content{raster::Surface::new_transparent(PixelFormat{})});
    Layer painted =
        Layer::make("Painted", Content{raster::Surface::new_transparent(PixelFormat{})});
    painted.content.raster()->set_pixel(12, 34, std::array<float, 4>{1, 1, 1, 1});
    painted.visible = false;
    painted.opacity = 0.5f;
    Layer group = Layer::make_group("G");
    Layer board = Layer::make_group("Board");
    board.content.group()->artboard = Artboard{{5, 6, 50, 60}, {}, ""};
    Layer adj = Layer::make("Adj", Content{Adjustment{}});
    Layer fill = Layer::make("Fill", Content{Fill{}});
    for (Layer* l : {&empty, &painted, &group, &board, &adj, &fill}) {
        d.insert_layer(std::nullopt, std::move(*l));
    }
    auto states = capture_comp_states(d);
    ASSERT_EQ(states.size(), 6u);
    EXPECT_FALSE(states[0].position.has_value());
    EXPECT_EQ(states[1].position, (std::array<std::int32_t, 2>{12, 34}));
    EXPECT_EQ(states[1].visible, false);
    EXPECT_EQ(states[1].appearance->opacity, 0.5f);
    EXPECT_FALSE(states[2].position.has_value());
    EXPECT_EQ(states[3].position, (std::array<std::int32_t, 2>{5, 6}));
    EXPECT_FALSE(states[4].position.has_value());
    EXPECT_FALSE(states[5].position.has_value());
    for (const auto& s : states) {
        EXPECT_TRUE(s.visible.has_value());
        EXPECT_TRUE(s.appearance.has_value());
    }

    LayerComp comp;
    comp.states = states;
    EXPECT_TRUE(comp.missing_layer_ids(d).empty());
    const LayerId gone = d.layers[1].id;
    d.remove_layer(gone);
    comp.states.push_back(comp.states[1]);
    EXPECT_EQ(comp.missing_layer_ids(d), (std::vector<std::uint64_t>{gone, gone}));
    EXPECT_TRUE(LayerComp{}.missing_layer_ids(d).empty());
}
