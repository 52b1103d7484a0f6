#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine_internal.hpp"
#include "test_docs.hpp"
#include "velmora/engine/edit_step.hpp"
#include "velmora/engine/history.hpp"

using namespace velmora;
using namespace velmora::engine;
using nlohmann::json;

namespace {

CommandResult step(Session& s, const char* title, std::function<void(doc::Doc&)> f = {}) {
    return run_edit_step(s, title, [&](doc::Doc& d) -> CommandResult {
        if (f) {
            f(d);
        }
        return json(nullptr);
    });
}

Document& open(Session& s, int layers = 1) {
    s.add_document(fixtures::make_doc(layers), std::nullopt);
    return *s.active_document();
}

}  // namespace

TEST(EditStep, EmptyBodyStillRecordsAndStaysClean) {
    Session s;
    Document& d = open(s);
    s.subject_cache.emplace(d.doc_id(), 1);
    ASSERT_TRUE(step(s, "Nothing"));
    EXPECT_EQ(d.history.kept.size(), 1u);
    EXPECT_EQ(d.history.current_title, "Nothing");
    EXPECT_EQ(d.revision, 2u);
    EXPECT_FALSE(d.modified());
    EXPECT_EQ(d.pending_update, Rect{});
    EXPECT_TRUE(s.subject_cache);  // a known empty change keeps the analysis caches
}

TEST(EditStep, FailingBodyLeavesTheDocumentAlone) {
    Session s;
    Document& d = open(s);
    s.pending_sampler_transform = Affine{};
    auto before = d.content;
    auto r = run_edit_step(s, "Fail", [](doc::Doc& w) -> CommandResult {
        w.name = "changed";
        return tl::unexpected(CommandError::message("no"));
    });
    EXPECT_EQ(r.error().text(), "no");
    EXPECT_EQ(d.content, before);
    EXPECT_EQ(d.revision, 1u);
    EXPECT_TRUE(d.history.kept.empty());
    EXPECT_FALSE(s.pending_sampler_transform);  // taken whatever happens
    Session empty;
    EXPECT_EQ(step(empty, "X").error().text(), "no active document");
}

TEST(EditStep, PaintingOneTileReportsThatTile) {
    Session s;
    Document& d = open(s);
    ASSERT_TRUE(step(s, "Brush", [](doc::Doc& w) {
        float px[4] = {1, 0, 0, 1};
        fixtures::pixels(w.layers[0]).set_pixel(300, 10, px);
    }));
    EXPECT_EQ(d.pending_update, (Rect{256, 0, 512, 256}));
    EXPECT_TRUE(d.modified());
    // The untouched tile of the previous state is still shared, not copied.
    ASSERT_EQ(d.history.kept.back().content->layers[0].content.raster()->tile_count(), 0u);
}

TEST(EditStep, RepeatedCoalesceKeyMergesIntoOneState) {
    Session s;
    Document& d = open(s);
    s.coalesce_key = "drag";
    ASSERT_TRUE(step(s, "Move"));  // nothing to merge into yet: pushes
    ASSERT_TRUE(step(s, "Move"));
    ASSERT_TRUE(step(s, "Move"));
    EXPECT_EQ(d.history.kept.size(), 1u);
    s.coalesce_key.reset();
    ASSERT_TRUE(step(s, "Other"));
    s.coalesce_key = "drag";
    ASSERT_TRUE(step(s, "Move"));  // a step without the key in between starts a new state
    EXPECT_EQ(d.history.kept.size(), 3u);
    EXPECT_EQ(d.revision, 6u);
}

TEST(EditStep, SamplersMoveWithTheCanvasAndDropOffIt) {
    Session s;
    Document& d = open(s);
    d.samplers = {{10, 10}, {900, 5}};  // the second lands at x = width
    s.pending_sampler_transform = Affine{1, 0, 0, 1, 100, 50};
    ASSERT_TRUE(step(s, "Canvas Size"));
    ASSERT_EQ(d.samplers.size(), 1u);
    EXPECT_EQ(d.samplers[0].x, 110);
    EXPECT_EQ(d.samplers[0].y, 60);
    EXPECT_EQ(s.removed_samplers, 1u);
}

TEST(EditStep, SymmetryBeyondTheLimitIsRemoved) {
    PaintSymmetry sym;
    sym.center_x = 10;
    sym.center_y = 10;
    EXPECT_FALSE(transform_paint_symmetry(sym, Affine{1, 0, 0, 1, 2e6, 0}));
    auto turned = transform_paint_symmetry(sym, Affine{0, 1, -1, 0, 0, 0});
    ASSERT_TRUE(turned);
    EXPECT_NEAR(turned->angle, 90.0, 1e-9);
    EXPECT_NEAR(turned->center_x, -10.0, 1e-9);
}

TEST(History, UndoAndRedoAcrossTheLimit) {
    Session s;
    s.options.history_states = 3;
    Document& d = open(s);
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(step(s, "Step", [i](doc::Doc& w) { w.layers[0].name = std::to_string(i); }));
    }
    EXPECT_EQ(d.history.kept.size(), 3u);  // "Open" and step 1 were dropped
    EXPECT_EQ(d.history.kept.front().number, 2u);
    int undone = 0;
    while (s.undo()) {
        ++undone;
    }
    EXPECT_EQ(undone, 3);
    EXPECT_EQ(d.content->layers[0].name, "2");
    EXPECT_EQ(d.history.current_number, 2u);
    EXPECT_TRUE(s.redo());
    EXPECT_TRUE(s.redo());
    EXPECT_EQ(d.content->layers[0].name, "4");
    ASSERT_TRUE(step(s, "New"));  // linear history: the remaining redo state is gone
    EXPECT_FALSE(s.redo());
}

TEST(History, PinnedOldestStateSurvivesTheLimit) {
    Session s;
    s.options.history_states = 2;
    Document& d = open(s);
    d.history.pin = 0;  // the "Open" state is the History Brush source
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(step(s, "Step"));
    }
    ASSERT_EQ(d.history.kept.size(), 2u);
    EXPECT_EQ(d.history.kept.front().number, 0u);
    EXPECT_EQ(d.history.kept.back().number, 2u);
}

TEST(History, NonLinearKeepsUndoneStates) {
    Session s;
    s.options.allow_non_linear_history = true;
    Document& d = open(s);
    for (const char* t : {"A", "B", "C"}) {
        ASSERT_TRUE(step(s, t));
    }
    ASSERT_TRUE(s.undo());
    ASSERT_TRUE(s.undo());
    ASSERT_TRUE(step(s, "D"));
    std::vector<std::string> titles;
    for (const auto& k : d.history.kept) {
        titles.push_back(k.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Open", "A", "B", "C"}));
    EXPECT_EQ(d.history.current_title, "D");
}

TEST(History, InvisibleVisibilityChangesSurviveUndo) {
    Session s;
    s.options.make_layer_visibility_changes_undoable = false;
    Document& d = open(s, 2);
    ASSERT_TRUE(step(s, "Paint", [](doc::Doc& w) { w.layers[1].name = "painted"; }));
    // Hidden later without a state of its own (as a non-undoable visibility command does).
    auto hidden = std::make_shared<doc::Doc>(*d.content);
    hidden->layers[0].visible = false;
    d.content = hidden;
    ASSERT_TRUE(s.undo());
    EXPECT_FALSE(d.content->layers[0].visible);
    EXPECT_EQ(d.content->layers[1].name, "Layer");
}

TEST(History, RevertRemovesTheStepForGood) {
    Session s;
    Document& d = open(s);
    ASSERT_TRUE(step(s, "Duplicate",
                     [](doc::Doc& w) { w.layers.push_back(fixtures::raster_layer("copy")); }));
    EXPECT_EQ(d.content->layers.size(), 2u);
    EXPECT_TRUE(s.revert_last_step());
    EXPECT_EQ(d.content->layers.size(), 1u);
    EXPECT_TRUE(d.history.kept.empty());
    EXPECT_FALSE(s.redo());
    EXPECT_FALSE(s.revert_last_step());  // only "Open" left: the fallback undo does not move
}

TEST(History, MemoryBudgetDropsTheOldestStates) {
    Session s;
    s.options.memory_usage_mb = 1;  // four 256 x 256 RGBA tiles
    Document& d = open(s);
    for (int i = 0; i < 10; ++i) {
        // Each step rewrites the same tile, so every older version is held by history alone.
        ASSERT_TRUE(step(s, "Brush", [i](doc::Doc& w) {
            float px[4] = {static_cast<float>(i) / 10, 0, 0, 1};
            fixtures::pixels(w.layers[0]).set_pixel(5, 5, px);
        }));
    }
    EXPECT_LT(d.history.kept.size(), 10u);
    EXPECT_GE(d.history.kept.size(), 1u);
    EXPECT_EQ(d.history.kept.back().number, 9u);  // the newest past states stay
}

TEST(EditStep, TargetedChannelKeepsTheOthers) {
    Session s;
    Document& d = open(s);
    ASSERT_TRUE(step(s, "Setup", [](doc::Doc& w) {
        float px[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        fixtures::pixels(w.layers[0]).set_pixel(3, 3, px);
    }));
    s.channel_target = 1;  // green
    ASSERT_TRUE(step(s, "Brush", [](doc::Doc& w) {
        float px[4] = {1.0f, 1.0f, 1.0f, 0.0f};
        fixtures::pixels(w.layers[0]).set_pixel(3, 3, px);
    }));
    s.channel_target.reset();
    float out[4];
    d.content->layers[0].content.raster()->get_pixel(3, 3, out);
    EXPECT_NEAR(out[0], 0.2f, 0.01f);
    EXPECT_NEAR(out[1], 1.0f, 0.01f);
    EXPECT_NEAR(out[2], 0.6f, 0.01f);
    EXPECT_NEAR(out[3], 1.0f, 0.01f);
}

TEST(AfterCommand, FadeStateFollowsTheLastFadeableStep) {
    Session s;
    Document& d = open(s);
    ASSERT_TRUE(step(s, "Gaussian Blur", [](doc::Doc& w) {
        float px[4] = {1, 0, 0, 1};
        fixtures::pixels(w.layers[0]).set_pixel(1, 1, px);
    }));
    detail::after_command(s, "filter.blur.gaussianBlur", json{{"radius", 4}}, true, 0, {});
    ASSERT_TRUE(s.fade);
    EXPECT_EQ(s.fade->kind, FadeState::Kind::LayerPixels);
    EXPECT_EQ(s.fade->title, "Gaussian Blur");
    EXPECT_EQ(s.fade->target, *d.active_layer);
    detail::after_command(s, "filter.blur.gaussianBlur", json{{"target", {{"channel", 1}}}}, true,
                          0, {});
    EXPECT_EQ(s.fade->kind, FadeState::Kind::Channel);
    EXPECT_EQ(s.fade->target, 1u);
    ASSERT_TRUE(
        step(s, "Add Mask", [](doc::Doc& w) { w.layers[0].mask = doc::Mask::reveal_all(); }));
    ASSERT_TRUE(step(s, "Brush Tool", [](doc::Doc& w) {
        float v = 0.5f;
        w.layers[0].mask->surface.set_pixel(2, 2, {&v, 1});
    }));
    detail::after_command(s, "paint.brush", json::object(), true, 0, {});
    EXPECT_EQ(s.fade->kind, FadeState::Kind::LayerMask);
    // A command that does not edit documents is never logged.
    std::size_t logged = s.command_log.size();
    detail::after_command(s, "view.zoomIn", nullptr, false, logged, {});
    EXPECT_EQ(s.command_log.size(), logged);
    EXPECT_EQ(s.command_log.back().first, "paint.brush");
}
