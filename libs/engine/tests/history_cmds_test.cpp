#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd_test_util.hpp"
#include "test_docs.hpp"
#include "velmora/engine/edit_step.hpp"

using namespace velmora;
using namespace velmora::engine;
using namespace velmora::engine::testing;
using nlohmann::json;

namespace {

// A new 4 x 4 document with `edits` steps titled "E1", "E2", ..., each renaming the layer.
void with_edits(Session& s, int edits) {
    auto r = execute_command(s, "file.new", {{"width", 4}, {"height", 4}, {"name", "D"}});
    EXPECT_TRUE(r);
    for (int i = 1; i <= edits; ++i) {
        std::string t = "E" + std::to_string(i);
        auto e = run_edit_step(s, t, [&](doc::Doc& d) -> CommandResult {
            d.layers[0].name = t;
            return nullptr;
        });
        EXPECT_TRUE(e);
    }
}

std::string layer_name(const Session& s) {
    return s.active_document()->content->layers[0].name;
}

json history(Session& s) {
    return ok(s, "document.inspect")["history"];
}

}  // namespace

TEST(HistoryCommands, RefusalsOnANewDocument) {
    Session s;
    with_edits(s, 0);
    EXPECT_EQ(run(s, "edit.undo"),
              "error: command `edit.undo` is not available right now: nothing to undo");
    EXPECT_EQ(run(s, "history.selectState", {{"state", 0}}),
              "error: command `history.selectState` is not available right now: the history "
              "holds only one state");
    EXPECT_EQ(run(s, "history.deleteState"),
              "error: command `history.deleteState` is not available right now: the oldest state "
              "can't be deleted");
    EXPECT_EQ(run(s, "history.clear"),
              "error: command `history.clear` is not available right now: the current state is "
              "the only state");
    EXPECT_EQ(run(s, "history.stepForward"),
              "error: command `history.stepForward` is not available right now: no later state");
}

TEST(HistoryCommands, UndoRedoAndSteps) {
    Session s;
    with_edits(s, 3);
    EXPECT_EQ(history(s), json({"Open", "E1", "E2", "E3"}));
    EXPECT_EQ(run(s, "history.stepBackward"), R"({"current":2,"label":"E2","states":4})");
    EXPECT_EQ(layer_name(s), "E2");
    EXPECT_EQ(run(s, "edit.undo"), "true");
    EXPECT_EQ(run(s, "history.undo"), "true");
    EXPECT_EQ(layer_name(s), "Background");
    EXPECT_EQ(run(s, "history.redo"), "true");
    EXPECT_EQ(run(s, "history.stepForward"), R"({"current":2,"label":"E2","states":4})");
    EXPECT_EQ(run(s, "edit.redo"), "true");
    EXPECT_EQ(layer_name(s), "E3");
    EXPECT_EQ(run(s, "history.redo"),
              "error: command `history.redo` is not available right now: nothing to redo");
}

TEST(HistoryCommands, SelectState) {
    Session s;
    with_edits(s, 3);
    const std::string pre = "error: invalid parameters for `history.selectState`: ";
    EXPECT_EQ(run(s, "history.selectState"),
              pre + "missing `state` (the History entry to return to, 0 = oldest)");
    EXPECT_EQ(run(s, "history.selectState", {{"state", "1"}}), pre + "`state` must be a number");
    EXPECT_EQ(run(s, "history.selectState", {{"state", -1}}),
              pre + "`state` = -1 is not a state (0..=3)");
    EXPECT_EQ(run(s, "history.selectState", {{"state", 3}}), R"({"changed":false,"state":3})");
    EXPECT_EQ(run(s, "history.selectState", {{"state", 0}}),
              R"({"changed":true,"current":"Open","state":0})");
    EXPECT_EQ(layer_name(s), "Background");
    EXPECT_EQ(run(s, "edit.redo"), "true");
    EXPECT_EQ(layer_name(s), "E1");
    EXPECT_EQ(run(s, "history.selectState", {{"state", 1.5}}),
              R"({"changed":true,"current":"E2","state":2})");
    EXPECT_EQ(run(s, "history.selectState", {{"state", -0.4}}),
              R"({"changed":true,"current":"Open","state":0})");
    EXPECT_EQ(history(s), json({"Open", "E1", "E2", "E3"}));
}

TEST(HistoryCommands, DeleteStateLinearAndNonLinear) {
    Session s;
    with_edits(s, 2);
    EXPECT_EQ(run(s, "history.deleteState"), R"({"current":"E1","states":2})");
    EXPECT_EQ(layer_name(s), "E1");
    EXPECT_EQ(history(s), json({"Open", "E1"}));
    EXPECT_EQ(run(s, "history.deleteState", {{"state", 0}}),
              "error: invalid parameters for `history.deleteState`: the oldest state can't be "
              "deleted");

    Session l;
    with_edits(l, 4);
    EXPECT_EQ(run(l, "history.deleteState", {{"state", 2}}), R"({"current":"E1","states":2})");
    EXPECT_EQ(history(l), json({"Open", "E1"}));

    Session n;
    with_edits(n, 4);
    ok(n, "history.options", {{"allowNonLinearHistory", true}});
    ok(n, "history.selectState", {{"state", 2}});
    EXPECT_EQ(run(n, "history.deleteState", {{"state", 3}}), R"({"current":"E2","states":3})");
    EXPECT_EQ(layer_name(n), "E2");
    EXPECT_EQ(history(n), json({"Open", "E1", "E2", "E4"}));
    EXPECT_EQ(run(n, "history.deleteState", {{"state", 2}}), R"({"current":"E1","states":2})");
    EXPECT_EQ(layer_name(n), "E1");
    EXPECT_EQ(history(n), json({"Open", "E1", "E4"}));
    EXPECT_EQ(run(n, "history.deleteState", {{"state", 9}}),
              "error: invalid parameters for `history.deleteState`: `state` = 9 is not a state "
              "(0..=2)");
}

TEST(HistoryCommands, ClearAndUndoBringsStatesBack) {
    Session s;
    with_edits(s, 2);
    EXPECT_EQ(run(s, "history.clear"), R"({"current":0,"label":"E2","states":1})");
    EXPECT_EQ(history(s), json({"E2"}));
    EXPECT_EQ(run(s, "edit.undo"), "true");
    EXPECT_EQ(layer_name(s), "E2");
    EXPECT_EQ(history(s), json({"Open", "E1", "E2"}));
}

TEST(HistoryCommands, NewDocumentFromState) {
    Session s;
    with_edits(s, 2);
    const std::uint64_t source_layer = s.active_document()->content->layers[0].id;
    EXPECT_EQ(run(s, "history.newDocument", {{"state", 1}}), R"({"document":1,"name":"E1"})");
    EXPECT_EQ(layer_name(s), "E1");
    EXPECT_NE(s.active_document()->content->layers[0].id, source_layer);
    EXPECT_EQ(history(s), json({"Open"}));
    ok(s, "document.activate", {{"document", 0}});
    EXPECT_EQ(run(s, "history.newDocument", {{"name", "  x "}}), R"({"document":2,"name":"  x "})");
    ok(s, "document.activate", {{"document", 0}});
    EXPECT_EQ(run(s, "history.newDocument", {{"name", 3}}), R"({"document":3,"name":"E2"})");
    ok(s, "document.activate", {{"document", 0}});
    ok(s, "edit.undo");
    EXPECT_EQ(run(s, "history.newDocument", {{"state", 2}}),
              "error: invalid parameters for `history.newDocument`: `state` = 2 is not a state "
              "(0..=1)");
}

TEST(HistoryCommands, SnapshotsAndSource) {
    Session s;
    with_edits(s, 1);
    EXPECT_EQ(run(s, "history.newSnapshot"), R"({"name":"Snapshot 1","snapshot":1})");
    EXPECT_EQ(run(s, "history.newSnapshot", {{"name", "  keep  "}, {"from", "mergedLayers"}}),
              R"({"name":"keep","snapshot":2})");
    const std::string pre = "error: invalid parameters for `history.";
    EXPECT_EQ(run(s, "history.newSnapshot", {{"name", "   "}}),
              pre + "newSnapshot`: `name` must be a non-empty string");
    EXPECT_EQ(run(s, "history.newSnapshot", {{"from", "all"}}),
              pre +
                  "newSnapshot`: `from` must be \"fullDocument\", \"mergedLayers\" or "
                  "\"currentLayer\"");
    EXPECT_EQ(run(s, "history.renameSnapshot", {{"snapshot", 9}}),
              pre + "renameSnapshot`: no snapshot 9");
    EXPECT_EQ(run(s, "history.renameSnapshot", {{"snapshot", 1}}),
              pre + "renameSnapshot`: `name` is required");
    EXPECT_EQ(run(s, "history.selectSnapshot", {{"snapshot", 1.0}}),
              pre + "selectSnapshot`: `snapshot` must be a snapshot id");
    EXPECT_EQ(run(s, "history.deleteSnapshot", {{"snapshot", 1}}),
              R"({"snapshot":1,"snapshots":2})");
    EXPECT_EQ(run(s, "history.newSnapshot", {{"from", "currentLayer"}}),
              R"({"name":"Snapshot 3","snapshot":3})");

    EXPECT_EQ(run(s, "history.selectSnapshot", {{"snapshot", 2}}),
              R"({"name":"keep","snapshot":2})");
    const doc::Doc& d = *s.active_document()->content;
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(d.layers[0].name, "Merged Layers");
    EXPECT_EQ(d.name, "D");
    EXPECT_EQ(s.active_document()->active_layer, d.layers[0].id);
    EXPECT_EQ(history(s), json({"Open", "E1", "keep"}));
    ok(s, "edit.undo");
    EXPECT_EQ(layer_name(s), "E1");

    // The History Brush source.
    EXPECT_EQ(ok(s, "document.inspect")["historySource"],
              json::parse(R"({"label":"Open","state":0})"));
    EXPECT_EQ(run(s, "history.setSource", {{"state", 1}}), R"({"label":"E1","state":1})");
    EXPECT_EQ(run(s, "history.setSource", {{"state", 2.0}}),
              pre + "setSource`: `state` must be a non-negative integer, not 2.0");
    EXPECT_EQ(run(s, "history.setSource", {{"state", 3}}),
              pre +
                  "setSource`: no history state 3: a History panel row (0..3, the greyed redo "
                  "rows last)");
    EXPECT_EQ(run(s, "history.setSource", {{"state", 1}, {"snapshot", 0}}),
              pre + "setSource`: pass a `state` or a `snapshot`, not both");
    EXPECT_EQ(run(s, "history.setSource", json::object()),
              pre +
                  "setSource`: pass the `state` (a History panel row, 0 = oldest) or the "
                  "`snapshot` id to paint from");
    EXPECT_EQ(run(s, "history.setSource", {{"snapshot", 3}}),
              R"({"name":"Snapshot 3","snapshot":3})");
    ok(s, "history.deleteSnapshot", {{"snapshot", 3}});
    EXPECT_EQ(ok(s, "document.inspect")["historySource"], json());
}

TEST(HistoryCommands, Options) {
    Session s;
    const std::string want =
        R"({"allowNonLinearHistory":false,"makeLayerVisibilityChangesUndoable":true})";
    EXPECT_EQ(run(s, "history.options"), want);
    EXPECT_EQ(run(s, "history.options", json::object()), want);
    EXPECT_EQ(run(s, "history.options", {{"allowNonLinearHistory", true}, {"zoom", 1}}),
              "error: invalid parameters for `history.options`: unknown option `zoom` (expected "
              "allowNonLinearHistory, makeLayerVisibilityChangesUndoable)");
    EXPECT_EQ(run(s, "history.options", {{"allowNonLinearHistory", 1}}),
              "error: invalid parameters for `history.options`: `allowNonLinearHistory` must be "
              "true or false");
    EXPECT_EQ(run(s, "history.options"), want);
    EXPECT_EQ(run(s, "history.options", {{"makeLayerVisibilityChangesUndoable", false}}),
              R"({"allowNonLinearHistory":false,"makeLayerVisibilityChangesUndoable":false})");
}
