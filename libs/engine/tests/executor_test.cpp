#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine_internal.hpp"
#include "test_docs.hpp"
#include "velmora/engine/executor.hpp"
#include "velmora/engine/registry.hpp"
#include "velmora/raster/errors.hpp"

using namespace velmora;
using namespace velmora::engine;
using nlohmann::json;

namespace {
std::string error_of(Session& s, std::string_view id, json p) {
    auto r = execute_command(s, id, std::move(p));
    return r ? std::string("ok") : r.error().text();
}
}  // namespace

TEST(Executor, RefusalsBeforeTheHandler) {
    Session s;
    bool hook_called = false;
    s.command_hook = [&](std::string_view, const json&) {
        hook_called = true;
        return std::optional<CommandError>();
    };
    EXPECT_EQ(error_of(s, "no.such", nullptr), "unknown command `no.such`");
    EXPECT_FALSE(hook_called);
    for (const json& p : {json::array(), json(3), json("x")}) {
        EXPECT_EQ(error_of(s, "jobs.list", p),
                  "invalid parameters for `jobs.list`: params must be a JSON object");
    }
    EXPECT_EQ(error_of(s, "file.close", nullptr),
              "command `file.close` is not available right now: no document open");
    EXPECT_TRUE(hook_called);
    EXPECT_EQ(error_of(s, "jobs.list", nullptr), "ok");
}

TEST(Executor, HookRefusesAndUnbuiltFamiliesSaySo) {
    Session s;
    s.add_document(fixtures::make_doc(1), std::nullopt);
    EXPECT_EQ(error_of(s, "layer.select", json::object()), "`layer.select` is not built yet");
    s.command_hook = [](std::string_view id, const json&) {
        return id == "select.all" ? std::optional(CommandError::message("outside the roots"))
                                  : std::nullopt;
    };
    EXPECT_EQ(error_of(s, "select.all", nullptr), "outside the roots");
}

TEST(Executor, GuardTurnsCrashesIntoTheCommandsError) {
    Session s;
    CommandSpec spec;
    spec.id = "test.crash";
    for (Handler h :
         {+[](Session&, const json&) -> CommandResult { throw raster::CapacityOverflow(); },
          +[](Session&, const json&) -> CommandResult { throw std::runtime_error("boom"); },
          +[](Session&, const json& p) -> CommandResult { return p.at("missing"); }}) {
        spec.handler = h;
        auto r = detail::run_guarded(spec, s, json::object());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(),
                  "`test.crash` failed with an internal error (logged); the document is unchanged");
    }
    EXPECT_EQ(error_of(s, "jobs.list", nullptr), "ok");  // the next command runs normally
}

TEST(Executor, PerCommandFieldsAreEmptyAfterEveryRun) {
    Session s;
    s.add_document(fixtures::make_doc(1), "/tmp/doc.velm");
    ASSERT_TRUE(execute_command(s, "jobs.list", json{{"coalesce", "k"}}, true));
    EXPECT_FALSE(s.coalesce_key);
    EXPECT_FALSE(s.background);
    EXPECT_FALSE(current_doc_path());  // the path set for the run is gone again
    EXPECT_EQ(error_of(s, "jobs.cancel", json{{"job", -1}}),
              "invalid parameters for `jobs.cancel`: `job` must be a job id");
    EXPECT_EQ(error_of(s, "jobs.cancel", json{{"job", "7"}}),
              "invalid parameters for `jobs.cancel`: `job` must be a job id");
    EXPECT_EQ(error_of(s, "jobs.cancel", json{{"job", 7}}), "no running job 7");
    EXPECT_EQ(execute_command(s, "jobs.cancel", json{{"job", nullptr}})->result().dump(),
              "{\"cancelled\":0}");
}

TEST(Executor, PreparationAddsTheAdjustmentKind) {
    Session s;
    s.add_document(fixtures::make_doc(1), std::nullopt);
    auto p = prepare_command_params(s, *lookup_command("image.adjustments.levels"), json{{"x", 1}});
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (json{{"__kind", "levels"}, {"x", 1}}));
    auto q = prepare_command_params(s, *lookup_command("layer.newAdjustmentLayer.curves"), nullptr);
    EXPECT_EQ(*q, (json{{"__kind", "curves"}}));
}

TEST(Executor, MissingLayerErrorsListTheLayers) {
    Session s;
    EXPECT_EQ(explain_missing_layer(s, CommandError::no_such_layer(12)).text(), "no such layer 12");
    s.add_document(fixtures::make_doc(0), std::nullopt);
    EXPECT_EQ(explain_missing_layer(s, CommandError::no_such_layer(12)).text(),
              "no such layer 12; the document has no layers");
    EXPECT_EQ(explain_missing_layer(s, CommandError::message("m")).text(), "m");
}

TEST(Executor, UnknownKeyCheckOfHideAndShow) {
    CommandSpec spec;
    spec.id = "layer.hideLayers";
    spec.params = "{\"layer\":id?}";
    EXPECT_EQ(detail::check_unknown_keys(spec, json{{"layers", 1}})->text(),
              "invalid parameters for `layer.hideLayers`: unknown parameter `layers` (expected: "
              "layer)");
    EXPECT_FALSE(detail::check_unknown_keys(
        spec, json{{"layer", 3}, {"target", "mask"}, {"coalesce", "a"}}));
    spec.params = "{}";
    EXPECT_EQ(detail::check_unknown_keys(spec, json{{"x", 1}})->text(),
              "invalid parameters for `layer.hideLayers`: unknown parameter `x` (no parameters)");
}

TEST(Executor, ReadinessWithoutRunning) {
    Session s;
    EXPECT_EQ(check_command_ready(s, "nope", nullptr), "unknown command `nope`");
    EXPECT_EQ(check_command_ready(s, "file.close", nullptr), "no document open");
    EXPECT_FALSE(check_command_ready(s, "jobs.list", nullptr));
}
