#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/command_tables.hpp"
#include "cmd_test_util.hpp"
#include "smart/smart_checks.hpp"
#include "smart_fixtures.hpp"
#include "velmora/engine/registry.hpp"

using namespace velmora;
using namespace velmora::engine;
using namespace velmora::engine::smart_fixtures;

namespace {

std::string reason(const Session& s, const char* id) {
    const CommandSpec* spec = lookup_command(id);
    EXPECT_NE(spec, nullptr) << id;
    if (spec == nullptr || spec->availability == nullptr) {
        return "available";
    }
    return spec->availability(s).value_or("available");
}

}  // namespace

TEST(SmartTable, RowsInOrderRecordableWithoutShortcuts) {
    auto t = velmora::engine::detail::smart_command_table();
    ASSERT_EQ(t.size(), 25u);
    EXPECT_EQ(t.front().id, "layer.smartObjects.convertToSmartObject");
    EXPECT_EQ(t[10].id, "layer.smartObjects.updateChanged");
    EXPECT_EQ(t[10].title, "Update Changed Linked Content");
    EXPECT_TRUE(t[10].menu.empty());
    EXPECT_EQ(t.back().id, "layer.smartFilter.transfer");
    EXPECT_EQ(t[1].menu, (std::vector<std::string>{"Filter"}));
    EXPECT_EQ(t[6].title, "Replace Contents\xE2\x80\xA6");
    for (const auto& e : t) {
        EXPECT_TRUE(e.recordable) << e.id;
        EXPECT_FALSE(e.shortcut) << e.id;
        EXPECT_EQ(lookup_command(e.id)->id, e.id);
    }
    // Entries whose bodies are not built answer so, once they are available.
    Session s;
    auto d =
        std::make_shared<doc::Doc>(doc::Doc::make("d", {4, 4}, ColorMode::Rgb, SampleFormat::U8));
    d->layers.push_back(linked_layer("s", "x.png"));
    s.add_document(d, std::nullopt);
    EXPECT_EQ(velmora::engine::testing::run(s, "layer.smartObjects.newSmartObjectViaCopy"),
              "error: `layer.smartObjects.newSmartObjectViaCopy` is not built yet");
}

TEST(SmartTable, AvailabilityReasons) {
    Session s;
    for (const auto& e : velmora::engine::detail::smart_command_table()) {
        EXPECT_EQ(reason(s, e.id.c_str()), "no document open") << e.id;
    }
    auto d =
        std::make_shared<doc::Doc>(doc::Doc::make("d", {4, 4}, ColorMode::Rgb, SampleFormat::U8));
    d->layers.push_back(doc::Layer::make("adj", doc::Content{doc::Adjustment{}}));
    d->layers.push_back(doc::Layer::make("type", doc::Content{doc::TextData{}}));
    d->layers.push_back(embedded_layer("emb", "e.png", {}));
    d->layers.push_back(linked_layer("lnk", "x.png"));
    d->layers.back().content.smart()->smart_filters.push_back(
        doc::SmartFilter{"filter.blur.gaussianBlur", nlohmann::json::object()});
    const auto adj = d->layers[0].id, type = d->layers[1].id, emb = d->layers[2].id,
               lnk = d->layers[3].id;
    s.add_document(d, std::nullopt);
    struct Case {
        doc::LayerId active;
        const char* id;
        const char* reason;
    } cases[] = {
        {adj, "layer.smartObjects.editContents",
         "the active layer is an Adjustment layer, not a smart object"},
        {type, "layer.smartObjects.editContents",
         "the active layer is a Type layer, not a smart object"},
        {emb, "layer.smartObjects.updateModifiedContent", "the smart object is embedded"},
        {lnk, "layer.smartObjects.updateModifiedContent", "available"},
        {emb, "layer.smartFilter.delete", "the smart object has no smart filters"},
        {lnk, "layer.smartFilter.delete", "available"},
        {lnk, "layer.smartFilter.deleteFilterMask", "the smart object has no filter mask"},
        {lnk, "filter.convertForSmartFilters", "the layer is already a smart object"},
        {lnk, "layer.smartObjects.convertToSmartObject", "the layer is already a smart object"},
        {type, "filter.convertForSmartFilters", "available"},
        {adj, "layer.smartFilter.transfer", "available"},
        {adj, "layer.smartObjects.updateChanged", "available"},
    };
    for (const auto& c : cases) {
        s.active_document()->active_layer = c.active;
        s.active_document()->selected = {c.active};
        EXPECT_EQ(reason(s, c.id), c.reason) << c.id;
    }
    // Two selected layers make converting available even with a smart object active.
    s.active_document()->active_layer = lnk;
    s.active_document()->selected = {emb, lnk};
    EXPECT_EQ(reason(s, "layer.smartObjects.convertToSmartObject"), "available");
    EXPECT_EQ(reason(s, "filter.convertForSmartFilters"), "the layer is already a smart object");
    s.active_document()->active_layer = 12345678;
    EXPECT_EQ(reason(s, "layer.smartObjects.rasterize"), "no active layer");

    EXPECT_EQ(smart::check_filter_mask_target(d->layers[3]), std::nullopt);
    EXPECT_EQ(smart::check_filter_mask_target(d->layers[2]),
              "smart object \"emb\" has no smart filters, so no filter mask");
    EXPECT_EQ(smart::check_filter_mask_target(d->layers[1]),
              "the active layer is a Type layer, not a smart object");
}
