// The history store: pushes, the limit and the pin, linear and non-linear history, undo, redo,
// reverting the last push, clearing, deleting and folding states.
#include <gtest/gtest.h>

#include "test_docs.hpp"

using namespace velmora;
using namespace velmora::ops;
using velmora::ops::testing::blank;

namespace {

std::vector<std::string> kept_titles(const OpList& h) {
    std::vector<std::string> out;
    for (const auto& r : h.kept)
        out.push_back(r.title);
    return out;
}

std::vector<std::string> redo_titles_from_top(const OpList& h) {
    std::vector<std::string> out;
    for (auto it = h.redo_stack.rbegin(); it != h.redo_stack.rend(); ++it)
        out.push_back(it->title);
    return out;
}

OpList with_pushes(int n, std::uint64_t limit = 50) {
    OpList h({});
    h.limit = limit;
    for (int i = 1; i <= n; ++i)
        h.push("Step " + std::to_string(i), blank(), {});
    return h;
}

}  // namespace

TEST(OpList, NewStoreHoldsOpenNumberedZero) {
    OpList h(LayerSelection{7, {7}});
    EXPECT_EQ(h.titles(), std::vector<std::string>{"Open"});
    EXPECT_EQ(h.current_number, 0u);
    EXPECT_EQ(h.next_number, 1u);
    EXPECT_EQ(h.limit, 50u);
    EXPECT_EQ(h.current_selection, (LayerSelection{7, {7}}));

    h.push("Brush", blank(), {});
    EXPECT_EQ(h.current_number, 1u);
    EXPECT_EQ(kept_titles(h), std::vector<std::string>{"Open"});
    EXPECT_EQ(h.kept.front().number, 0u);
}

TEST(OpList, FiftyFirstPushDropsOpenIntoLastPush) {
    OpList h = with_pushes(51);
    ASSERT_EQ(h.kept.size(), 50u);
    EXPECT_EQ(h.kept.front().title, "Step 1");
    ASSERT_TRUE(h.last_push);
    ASSERT_EQ(h.last_push->dropped.size(), 1u);
    EXPECT_EQ(h.last_push->dropped[0].first, 0u);
    EXPECT_EQ(h.last_push->dropped[0].second.title, "Open");
}

TEST(OpList, PinnedOldestSurvivesTheLimitFromTwoUp) {
    struct Case {
        std::uint64_t limit;
        std::vector<std::string> kept;
    };
    const Case cases[] = {{2, {"Open", "Step 4"}}, {1, {"Step 4"}}};
    for (const auto& c : cases) {
        OpList h({});
        h.limit = c.limit;
        h.pin = 0;
        for (int i = 1; i <= 5; ++i)
            h.push("Step " + std::to_string(i), blank(), {});
        EXPECT_EQ(kept_titles(h), c.kept) << "limit " << c.limit;
    }
}

TEST(OpList, PushAfterUndosLinearDropsRedoNonLinearKeepsIt) {
    for (bool non_linear : {false, true}) {
        OpList h({});
        h.non_linear = non_linear;
        h.push("A", blank(), {});
        h.touch_layer_ids({1});
        h.push("B", blank(), {});
        h.touch_layer_ids({2});
        h.push("C", blank(), {});
        h.touch_layer_ids({3});
        ASSERT_TRUE(h.undo(blank()));
        ASSERT_TRUE(h.undo(blank()));
        ASSERT_EQ(h.current_title, "A");
        h.push("D", blank(), {});
        h.touch_layer_ids({4});
        if (!non_linear) {
            EXPECT_EQ(kept_titles(h), (std::vector<std::string>{"Open", "A"}));
            EXPECT_EQ(h.current_touched_ids, (std::vector<std::uint64_t>{4}));
            EXPECT_EQ(h.last_push->moved_redo, 0u);
        } else {
            // The next state forward is appended first.
            EXPECT_EQ(kept_titles(h), (std::vector<std::string>{"Open", "A", "B", "C"}));
            EXPECT_EQ(h.current_touched_ids, (std::vector<std::uint64_t>{2, 3, 4}));
            EXPECT_EQ(h.last_push->moved_redo, 2u);
        }
        EXPECT_TRUE(h.redo_stack.empty());
    }
}

TEST(OpList, TouchLayerIdsKeepsFirstInsertionOrder) {
    OpList h({});
    h.touch_layer_ids({5, 3, 5});
    EXPECT_EQ(h.current_touched_ids, (std::vector<std::uint64_t>{5, 3}));
    h.touch_layer_ids({3, 7});
    EXPECT_EQ(h.current_touched_ids, (std::vector<std::uint64_t>{5, 3, 7}));
}

TEST(OpList, ClearRedoWithNothingKeepsTheLastPush) {
    OpList h = with_pushes(1);
    h.clear_redo();
    EXPECT_TRUE(h.last_push);
    EXPECT_TRUE(h.revert_last_push());
}

TEST(OpList, UndoWithOnlyTheCurrentStateGivesNothing) {
    OpList h({});
    EXPECT_FALSE(h.undo(blank()));
    OpList p = with_pushes(1);
    ASSERT_TRUE(p.undo(blank()));
    EXPECT_FALSE(p.undo(blank()));
}

TEST(OpList, UndoThenRedoReturnsToTheSameState) {
    OpList h({});
    auto live = blank();
    h.push("Move", blank(), LayerSelection{3, {3, 4}});
    h.touch_layer_ids({9});
    auto undone = h.undo(live);
    ASSERT_TRUE(undone);
    EXPECT_EQ(h.current_title, "Open");
    EXPECT_EQ(h.redo_stack.size(), 1u);
    auto redone = h.redo(undone->first);
    ASSERT_TRUE(redone);
    EXPECT_EQ(redone->first, live);
    EXPECT_EQ(redone->second, (LayerSelection{3, {3, 4}}));
    EXPECT_EQ(h.current_title, "Move");
    EXPECT_EQ(h.current_number, 1u);
    EXPECT_EQ(h.current_touched_ids, (std::vector<std::uint64_t>{9}));
    EXPECT_TRUE(h.redo_stack.empty());
    EXPECT_FALSE(h.redo(blank()));
}

TEST(OpList, ThreePushesTwoUndos) {
    OpList h = with_pushes(3);
    h.undo(blank());
    h.undo(blank());
    EXPECT_EQ(h.kept.size(), 1u);
    EXPECT_EQ(h.redo_stack.size(), 2u);
    EXPECT_EQ(h.titles(), (std::vector<std::string>{"Open", "Step 1"}));
    EXPECT_EQ(redo_titles_from_top(h), (std::vector<std::string>{"Step 2", "Step 3"}));
}

TEST(OpList, ClearHistoryIsUndoneByOneUndo) {
    OpList h = with_pushes(1);
    h.pin = 0;
    EXPECT_TRUE(h.clear_history());
    EXPECT_EQ(h.titles(), std::vector<std::string>{"Step 1"});
    EXPECT_FALSE(h.pin);
    auto live = blank();
    auto r = h.undo(live);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, live);
    EXPECT_EQ(h.current_title, "Step 1");
    EXPECT_EQ(h.titles(), (std::vector<std::string>{"Open", "Step 1"}));
    EXPECT_EQ(h.pin, std::optional<std::uint64_t>{0});
    ASSERT_TRUE(h.undo(blank()));
    EXPECT_EQ(h.current_title, "Open");

    OpList empty({});
    EXPECT_FALSE(empty.clear_history());
}

TEST(OpList, PushWhileClearedDropsTheBackup) {
    OpList h = with_pushes(2);
    ASSERT_TRUE(h.clear_history());
    h.push("After", blank(), {});
    EXPECT_FALSE(h.cleared);
    ASSERT_TRUE(h.undo(blank()));
    EXPECT_EQ(h.current_title, "Step 2");
    EXPECT_EQ(h.titles(), std::vector<std::string>{"Step 2"});
}

TEST(OpList, RevertRestoresTheStateDroppedOverTheLimit) {
    OpList h({});
    h.limit = 2;
    auto before_step1 = blank();
    h.push("Step 1", before_step1, {});
    auto before_step2 = blank();
    h.push("Step 2", before_step2, {});
    auto before_step3 = blank();
    h.push("Step 3", before_step3, {});
    ASSERT_EQ(kept_titles(h), (std::vector<std::string>{"Step 1", "Step 2"}));
    auto r = h.revert_last_push();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, before_step3);
    EXPECT_EQ(h.current_title, "Step 2");
    EXPECT_EQ(kept_titles(h), (std::vector<std::string>{"Open", "Step 1"}));
    EXPECT_FALSE(h.revert_last_push());
}

TEST(OpList, RevertInNonLinearModeRestoresTheRedoStack) {
    OpList h = with_pushes(3);
    h.non_linear = true;
    h.undo(blank());
    h.undo(blank());
    const std::uint64_t top = h.redo_stack.back().number;
    h.push("D", blank(), {});
    ASSERT_TRUE(h.revert_last_push());
    ASSERT_EQ(h.redo_stack.size(), 2u);
    EXPECT_EQ(h.redo_stack.back().number, top);
    EXPECT_EQ(h.current_title, "Step 1");
}

TEST(OpList, RevertAfterUndoGivesNothing) {
    OpList h = with_pushes(2);
    h.undo(blank());
    EXPECT_FALSE(h.revert_last_push());
}

TEST(OpList, DeleteKeptState) {
    OpList h({});
    h.push("A", blank(), {});
    h.touch_layer_ids({1});
    h.push("B", blank(), {});
    h.touch_layer_ids({2});
    h.push("C", blank(), {});
    h.touch_layer_ids({3});
    EXPECT_FALSE(h.delete_kept_state(0));
    EXPECT_FALSE(h.delete_kept_state(3));
    // Newest kept state ("B") merges its ids into the current state.
    EXPECT_TRUE(h.delete_kept_state(2));
    EXPECT_EQ(kept_titles(h), (std::vector<std::string>{"Open", "A"}));
    EXPECT_EQ(h.current_touched_ids, (std::vector<std::uint64_t>{3, 2}));
    // An inner state merges into the kept state after it.
    h.push("D", blank(), {});
    EXPECT_TRUE(h.delete_kept_state(1));
    EXPECT_EQ(kept_titles(h), (std::vector<std::string>{"Open", "C"}));
    EXPECT_EQ(h.kept[1].touched_layer_ids, (std::vector<std::uint64_t>{3, 2, 1}));
}

TEST(OpList, DeleteRedoState) {
    OpList h({});
    for (std::uint64_t i = 1; i <= 3; ++i) {
        h.push("S" + std::to_string(i), blank(), {});
        h.touch_layer_ids({i});
    }
    h.undo(blank());
    h.undo(blank());
    h.undo(blank());
    ASSERT_EQ(redo_titles_from_top(h), (std::vector<std::string>{"S1", "S2", "S3"}));
    EXPECT_FALSE(h.delete_redo_state(3));
    EXPECT_TRUE(h.delete_redo_state(0));
    EXPECT_EQ(redo_titles_from_top(h), (std::vector<std::string>{"S2", "S3"}));
    EXPECT_EQ(h.redo_stack.back().touched_layer_ids, (std::vector<std::uint64_t>{2, 1}));
    EXPECT_TRUE(h.delete_redo_state(1));
    EXPECT_EQ(redo_titles_from_top(h), std::vector<std::string>{"S2"});
    EXPECT_EQ(h.redo_stack.back().touched_layer_ids, (std::vector<std::uint64_t>{2, 1}));
}

TEST(OpList, PopLatestFoldsTheNewestKeptState) {
    OpList h({});
    h.push("A", blank(), {});
    h.touch_layer_ids({1});
    h.push("B", blank(), {});
    h.touch_layer_ids({2});
    EXPECT_TRUE(h.pop_latest());
    EXPECT_EQ(kept_titles(h), std::vector<std::string>{"Open"});
    EXPECT_EQ(h.current_touched_ids, (std::vector<std::uint64_t>{2, 1}));

    OpList c = with_pushes(1);
    ASSERT_TRUE(c.clear_history());
    EXPECT_TRUE(c.pop_latest());
    EXPECT_FALSE(c.cleared);
    EXPECT_TRUE(c.kept.empty());

    OpList r = with_pushes(1);
    r.undo(blank());
    EXPECT_FALSE(r.pop_latest());
    EXPECT_TRUE(r.redo_stack.empty());
}

TEST(OpList, DiscardCurrentMergesIdsIntoTheNextState) {
    OpList h({});
    h.push("A", blank(), {});
    h.touch_layer_ids({1});
    h.push("B", blank(), {});
    h.touch_layer_ids({2});
    h.push("C", blank(), {});
    h.touch_layer_ids({3});
    h.undo(blank());  // current B, redo [C]
    auto r = h.discard_current();
    ASSERT_TRUE(r);
    EXPECT_EQ(h.current_title, "A");
    EXPECT_EQ(h.redo_stack.back().touched_layer_ids, (std::vector<std::uint64_t>{3, 2}));
    OpList empty({});
    EXPECT_FALSE(empty.discard_current());
}

TEST(OpList, ClearAllKeepsOnlyTheCurrentState) {
    OpList h = with_pushes(3);
    h.pin = 1;
    h.undo(blank());
    h.clear_all();
    EXPECT_TRUE(h.kept.empty());
    EXPECT_TRUE(h.redo_stack.empty());
    EXPECT_FALSE(h.pin);
    EXPECT_FALSE(h.last_push);
    EXPECT_EQ(h.current_title, "Step 2");
}
