#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "cmd/command_tables.hpp"
#include "engine_internal.hpp"
#include "test_docs.hpp"
#include "velmora/engine/executor.hpp"
#include "velmora/engine/registry.hpp"
#include "velmora/engine/session.hpp"

using namespace velmora::engine;
using nlohmann::json;

namespace {

// The parameter text grammar: an object first, strings closed, brackets balanced outside them.
bool params_text_parses(std::string_view t) {
    if (t.empty() || t.front() != '{') {
        return false;
    }
    int depth = 0;
    bool in_string = false;
    for (char c : t) {
        if (c == '"') {
            in_string = !in_string;
        } else if (!in_string && (c == '{' || c == '[')) {
            ++depth;
        } else if (!in_string && (c == '}' || c == ']')) {
            if (--depth < 0) {
                return false;
            }
        }
    }
    return depth == 0 && !in_string;
}

std::size_t position(const std::string& id) {
    const auto& c = command_catalogue();
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c[i].id == id) {
            return i;
        }
    }
    return c.size();
}
}  // namespace

TEST(Catalogue, FixedPoints) {
    using namespace velmora::engine::detail;
    const auto& c = command_catalogue();
    ASSERT_GE(c.size(), 197u);  // 159 core + 38 generated; family tables join as they land
    EXPECT_EQ(c.front().id, "file.new");
    EXPECT_EQ(position("document.pixel"), 50u);
    EXPECT_EQ(position("layer.newAdjustmentLayer.brightnessContrast"),
              position("document.pixel") + 1);
    EXPECT_EQ(position("layer.list"),
              83u + layer_style_command_table().size() + contour_lib_command_table().size());
    auto actions = actions_command_table();
    EXPECT_EQ(c.back().id, actions.empty() ? "layer.layerMask.edit" : actions.back().id);
    auto core = core_command_table();
    ASSERT_EQ(core.size(), 159u);
    EXPECT_EQ(core.back().id, "layer.layerMask.edit");
}

TEST(Catalogue, GeneratedAdjustmentPairsInOrder) {
    const char* kinds[] = {"brightnessContrast", "levels",        "curves",         "exposure",
                           "vibrance",           "hueSaturation", "colorBalance",   "blackWhite",
                           "photoFilter",        "channelMixer",  "invert",         "posterize",
                           "threshold",          "gradientMap",   "selectiveColor", "colorLookup"};
    std::size_t at = position("document.pixel") + 1;
    const auto& c = command_catalogue();
    for (const char* k : kinds) {
        EXPECT_EQ(c[at++].id, std::string("layer.newAdjustmentLayer.") + k);
        EXPECT_EQ(c[at++].id, std::string("image.adjustments.") + k);
    }
    EXPECT_EQ(lookup_command("image.adjustments.levels")->shortcut, "Cmd+L");
    EXPECT_FALSE(lookup_command("image.adjustments.exposure")->shortcut);
    EXPECT_FALSE(lookup_command("layer.newAdjustmentLayer.levels")->shortcut);
    EXPECT_EQ(lookup_command("layer.newAdjustmentLayer.invert")->params,
              "{} + {\"path\":\"work\"|saved path name|{\xE2\x80\xA6path}? (the active path: "
              "becomes the vector mask; else the selection is the layer mask, or white with no "
              "selection)}");
}

TEST(Catalogue, GeneratedPathEditsFollowTheVectorTable) {
    const char* ids[] = {"path.moveAnchors",  "path.moveHandle", "path.bendSegment",
                         "path.convertPoint", "path.addAnchor",  "path.deleteAnchor"};
    std::size_t first = position(ids[0]);
    for (std::size_t i = 0; i < 6; ++i) {
        const CommandSpec& s = command_catalogue()[first + i];
        EXPECT_EQ(s.id, ids[i]);
        EXPECT_EQ(s.params.rfind("{\"name\":str|\"work\"|\"layer\"=\"work\",\"layer\":id?", 0), 0u);
        EXPECT_TRUE(s.params.ends_with("} \xE2\x86\x92 {name,path}"));
        EXPECT_TRUE(s.menu.empty());
    }
    EXPECT_EQ(command_catalogue()[first - 1].id, "select.drop");
}

TEST(Catalogue, LookupIsExact) {
    EXPECT_NE(lookup_command("file.new"), nullptr);
    for (const char* id : {"File.new", "file.new ", "", "file"}) {
        EXPECT_EQ(lookup_command(id), nullptr) << id;
    }
}

// One table over the whole catalogue: ids unique and dotted lower camel, shortcuts distinct,
// every parameter text's keys readable, and every handler given hostile values answers a
// result or an error without crashing.
TEST(Catalogue, EveryEntryIsWellFormed) {
    const std::regex id_form("^[a-z][a-zA-Z0-9]*(\\.[a-zA-Z0-9]+)+$");
    std::set<std::string> ids;
    std::set<std::string> shortcuts;
    const json hostile[] = {nullptr,
                            json::object(),
                            json{{"layer", "x"}},
                            json{{"layer", -1}},
                            json{{"x", json::array()}},
                            json{{"radius", 1e308}}};
    for (const auto& s : command_catalogue()) {
        EXPECT_TRUE(ids.insert(s.id).second) << "repeated id " << s.id;
        EXPECT_TRUE(std::regex_match(s.id, id_form)) << s.id;
        if (s.shortcut) {
            EXPECT_TRUE(shortcuts.insert(*s.shortcut).second) << *s.shortcut;
        }
        EXPECT_TRUE(params_text_parses(s.params)) << s.id;
        for (const auto& p : hostile) {
            Session session;
            auto r = detail::run_guarded(s, session, p);
            if (!r) {
                EXPECT_FALSE(r.error().text().empty()) << s.id;
                EXPECT_EQ(r.error().text().find("failed with an internal error"), std::string::npos)
                    << s.id << " crashed on " << p.dump();
            }
        }
    }
}

TEST(Listing, ObjectsAndMatching) {
    Session s;
    const CommandSpec* rect = lookup_command("select.rect");
    json o = command_availability(s, *rect, std::string("no document open"));
    EXPECT_EQ(o.size(), 9u);
    EXPECT_EQ(o["needsDocument"], true);
    EXPECT_EQ(o["menu"], json::array());
    EXPECT_EQ(o["shortcut"], nullptr);
    json u = command_availability(s, *lookup_command("edit.undo"), std::string("nothing to undo"));
    EXPECT_EQ(u.size(), 8u);
    EXPECT_EQ(u["needsDocument"], false);
    json ok = command_availability(s, *lookup_command("jobs.list"), std::nullopt);
    EXPECT_EQ(ok["enabled"], true);
    EXPECT_EQ(ok["disabledReason"], nullptr);
    EXPECT_EQ(ok.dump().substr(0, 20), "{\"disabledReason\":nu");
    EXPECT_TRUE(list_commands_matching(ok, "BACKGROUND JOBS"));
    EXPECT_TRUE(list_commands_matching(ok, "jobs.l"));
    EXPECT_TRUE(list_commands_matching(ok, ""));
    EXPECT_FALSE(list_commands_matching(ok, "gaussian"));
    EXPECT_FALSE(list_commands_matching(json::array(), ""));
}

TEST(Listing, RunIfEnabled) {
    Session s;
    EXPECT_EQ(run_command_if_enabled(s, "no.such", nullptr).error().text(),
              "unknown command `no.such`");
    EXPECT_EQ(run_command_if_enabled(s, "file.close", nullptr).error().text(),
              "command `file.close` is not available right now: no document open");
    EXPECT_EQ(run_command_if_enabled(s, "edit.undo", nullptr).error().text(),
              "command `edit.undo` is not available right now: nothing to undo");
    EXPECT_EQ(run_command_if_enabled(s, "jobs.list", nullptr)->dump(), "{\"jobs\":[]}");
}

TEST(Catalogue, AvailabilityOfCoreEntries) {
    Session s;
    struct Case {
        const char* id;
        const char* reason;  // null: available
    };
    auto check = [&](std::initializer_list<Case> cases) {
        for (const auto& c : cases) {
            const CommandSpec* spec = lookup_command(c.id);
            ASSERT_NE(spec, nullptr) << c.id;
            auto r = spec->availability ? spec->availability(s) : std::nullopt;
            if (c.reason == nullptr) {
                EXPECT_FALSE(r) << c.id << ": " << r.value_or("");
            } else {
                EXPECT_EQ(r.value_or("available"), c.reason) << c.id;
            }
        }
    };
    check({{"file.new", nullptr},
           {"file.close", "no document open"},
           {"edit.undo", "nothing to undo"},
           {"select.deselect", "no selection"},
           {"layer.stampVisible", "no document"},
           {"history.clear", "no document open"}});
    auto d = fixtures::make_doc(1);
    d->layers.push_back(velmora::doc::Layer::make_group("G"));
    s.add_document(d, std::nullopt);
    check({{"edit.undo", "nothing to undo"},
           {"history.clear", "the current state is the only state"},
           {"history.stepBackward", "no earlier state"},
           {"edit.fill", "active layer is a Group layer, not a pixel layer"},
           {"filter.vanishingPoint",
            "Vanishing Point needs a pixel layer (active layer is a Group layer)"},
           {"layer.toggleMaskOverlay", "layer \"G\" has no layer mask"}});
    ASSERT_TRUE(s.set_active_layer(d->layers[0].id));
    check({{"image.adjustments.desaturate", nullptr}, {"layer.setProps", nullptr}});
}
