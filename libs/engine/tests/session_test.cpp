#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_docs.hpp"
#include "velmora/engine/helpers.hpp"
#include "velmora/engine/session.hpp"

using namespace velmora;
using namespace velmora::engine;
using nlohmann::json;

TEST(Session, AddingATakenIdRenumbersTheNewDocument) {
    Session s;
    auto a = fixtures::make_doc(1);
    auto b = std::make_shared<doc::Doc>(*a);
    s.add_document(a, std::nullopt);
    s.add_document(b, std::nullopt);
    EXPECT_NE(s.documents[0].doc_id(), s.documents[1].doc_id());
    EXPECT_EQ(s.documents[0].doc_id(), a->id);
    EXPECT_EQ(s.active, 1u);
}

TEST(Session, ClosingPicksTheNextActiveDocument) {
    struct Case {
        std::size_t active, closed, expected_active, expected_original;
    };
    // Closing the active one at 2 of 4 activates the one that moves into 2; closing the active
    // last one activates the new last; closing 0 keeps the same document active.
    for (const Case& c : {Case{2, 2, 2, 3}, Case{3, 3, 2, 2}, Case{3, 0, 2, 3}}) {
        Session s;
        for (int i = 0; i < 4; ++i) {
            s.add_document(fixtures::make_doc(1), std::nullopt);
        }
        std::uint64_t kept = s.documents[c.expected_original].doc_id();
        s.activate_document(c.active);
        ASSERT_TRUE(s.close_document(c.closed));
        EXPECT_EQ(s.active, c.expected_active);
        EXPECT_EQ(s.active_document()->doc_id(), kept);
    }
    Session one;
    one.add_document(fixtures::make_doc(0), std::nullopt);
    ASSERT_TRUE(one.close_document(0));
    EXPECT_FALSE(one.active);
    EXPECT_FALSE(one.close_document(0));
}

TEST(Session, MovingKeepsTheActiveDocument) {
    Session s;
    for (int i = 0; i < 3; ++i) {
        s.add_document(fixtures::make_doc(1), std::nullopt);
    }
    s.activate_document(0);
    std::uint64_t first = s.documents[0].doc_id();
    EXPECT_EQ(move_document(s, 0, 10), 2u);
    EXPECT_EQ(s.documents[2].doc_id(), first);
    EXPECT_EQ(s.active, 2u);
    EXPECT_FALSE(move_document(s, 5, 0));
}

TEST(Session, MaskTargetingSwapsTheColourPairs) {
    Session s;
    s.add_document(fixtures::make_doc(1), std::nullopt);
    s.add_document(fixtures::make_doc(1), std::nullopt);
    s.documents[1].channel_targeting.kind = ChannelTargeting::Kind::LayerMask;
    s.activate_document(0);
    Color fg = s.foreground;
    s.activate_document(1);
    EXPECT_EQ(s.foreground.c[0], 1.0f);  // black on white became white on black
    s.activate_document(0);
    EXPECT_EQ(s.foreground, fg);
}

TEST(Session, SelectionRules) {
    Session s;
    s.add_document(fixtures::make_doc(3), std::nullopt);
    Document& d = *s.active_document();
    std::uint64_t a = d.content->layers[0].id, b = d.content->layers[1].id;
    d.active_layer = a;
    d.selected = {a, a, 999};
    d.normalize_layer_selection();
    EXPECT_EQ(d.selected, std::vector<std::uint64_t>{a});
    d.selected = {b};
    EXPECT_EQ(d.selected_layer_ids(), std::vector<std::uint64_t>{a});
    d.normalize_layer_selection();
    EXPECT_EQ(d.selected, std::vector<std::uint64_t>{a});
    d.restore_layer_selection({999, {999}});  // deleted layer: the current active one stays
    EXPECT_EQ(d.active_layer, a);
    EXPECT_EQ(s.set_active_layer(12345).error().text(), "no such layer 12345");
    ASSERT_TRUE(s.set_active_layer(b));
    EXPECT_FALSE(d.modified());
    EXPECT_EQ(d.pending_update, Rect{});
}

TEST(Session, UpdateRectangleNarrowing) {
    Session s;
    s.add_document(fixtures::make_doc(1), std::nullopt);
    s.narrow_update_rect({0, 0, 10, 10});
    s.narrow_update_rect({20, 20, 30, 30});
    EXPECT_EQ(s.active_document()->pending_update, Rect{});
}

TEST(Helpers, MemoryCheckedBuffers) {
    EXPECT_TRUE(try_f32_vec_with_capacity(0, "filling pixels")->empty());
    EXPECT_EQ(try_f32_vec_with_capacity(1ull << 62, "filling pixels").error().text(),
              "not enough memory for filling pixels (requested size overflowed); the document "
              "was not changed");
    auto huge = try_f32_vec_with_capacity((1ull << 62) - 1, "lifting pixels");
    ASSERT_FALSE(huge);
    EXPECT_NE(huge.error().text().find("not enough memory for lifting pixels (not enough memory "
                                       "for 18446744073709551612 bytes)"),
              std::string::npos);
    auto surface = raster::Surface::new_transparent({ColorMode::Rgb, SampleFormat::U8, true});
    EXPECT_TRUE(read_region_checked(surface, {5, 5, 5, 9}, "x")->empty());
    EXPECT_TRUE(read_region_checked(surface, {0, 9, 4, 5}, "x")->empty());
    EXPECT_EQ(read_region_checked(surface, {0, 0, 2, 3}, "x")->size(), 24u);
    EXPECT_FALSE(
        read_region_checked(surface, {-2147483647, -2147483647, 2147483647, 2147483647}, "x"));
}

TEST(Helpers, SmallOnes) {
    std::vector<std::uint64_t> ids{3, 5, 3, 7};
    EXPECT_EQ(remove_layer_id(ids, 3), 2u);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{5, 7}));
    PaintSymmetry sym;
    sym.angle = std::numeric_limits<double>::infinity();
    EXPECT_EQ(symmetry_json(sym).dump(),
              "{\"center\":[0.0,0.0],\"mode\":\"vertical\",\"rotation\":null}");
    EXPECT_EQ(layer_id_text(42), "LayerId(42)");
    EXPECT_FALSE(keep_if_not_empty(raster::Surface::new_transparent({})));
    JobProgress p;
    p.cancel();
    auto r = run_filter_pass(p, "Blur", [](const auto& cancelled, const auto& report) {
        report(1.5f);
        return cancelled() ? std::nullopt : std::optional(raster::Surface());
    });
    EXPECT_EQ(r.error().text(), "cancelled");
    EXPECT_EQ(p.stage(), "Blur");
    EXPECT_EQ(p.progress(), 1.0f);
}

TEST(Session, StartingToolState) {
    Session s;
    EXPECT_EQ(s.clone_sources.active, 0u);
    for (const auto& slot : s.clone_sources.slots) {
        EXPECT_EQ(slot, CloneSource{});
        EXPECT_EQ(slot.width, 100.0);
        EXPECT_FALSE(slot.source);
    }
    EXPECT_EQ(s.clone_sources.overlay.blend, "normal");
    EXPECT_EQ(s.color_settings.working_cmyk, "coated-cmyk");
    EXPECT_EQ(s.color_settings.blend_text_gamma, 1.45f);
    EXPECT_EQ(s.measurement_columns.selection.size(), 19u);
    EXPECT_EQ(s.measurement_columns.ruler.back(), "angle");
    EXPECT_EQ(s.measurement_columns.count.size(), 8u);
    EXPECT_EQ(s.foreground, (Color{ColorMode::Rgb, {0, 0, 0, 0}, 1}));
    EXPECT_EQ(s.background_color, (Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}));
}
