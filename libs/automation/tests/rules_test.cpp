// The small document rules: raw resolution, extensions, UTF-8, failed action steps, arrange
// no-ops and missing fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "velmora/automation/document_rules.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::automation {
namespace {

TEST(Rules, RawDefaultResolutionIsClampedAndOnlyForMarkedNotes) {
    struct Case {
        double preference;
        bool marked;
        float expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {{0.5, true, 1.0f},
                          {20000, true, 10000.0f},
                          {300, true, 300.0f},
                          {nan, true, 72.0f},
                          {300, false, 72.0f}};
    for (const Case& c : cases) {
        doc::Doc d = doc::Doc::make("raw", {4, 4}, ColorMode::Rgb, SampleFormat::U8);
        d.resolution_dpi = 72.0f;
        std::vector<std::string> notes = {"other"};
        if (c.marked) {
            notes.push_back("camera raw developed with default settings (exposure 0)");
        }
        apply_raw_default_resolution(d, notes, c.preference);
        EXPECT_EQ(d.resolution_dpi, c.expected) << c.preference;
    }
}

TEST(Rules, ExtensionsAndComponents) {
    EXPECT_EQ(lower_extension("dir.x/a.PsDt"), "psdt");
    EXPECT_EQ(lower_extension("a\\b.VELM"), "velm");
    EXPECT_EQ(lower_extension(".velm"), std::nullopt);
    EXPECT_EQ(lower_extension("name."), std::nullopt);
    EXPECT_EQ(lower_extension("dir.png/name"), std::nullopt);
    EXPECT_EQ(last_component("a/b\\c.png"), "c.png");
}

TEST(Rules, Utf8Validation) {
    EXPECT_TRUE(is_valid_utf8("plain/ascii.png"));
    EXPECT_TRUE(is_valid_utf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
    for (const char* bad :
         {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
    }
}

TEST(Rules, FailedActionSteps) {
    using nlohmann::json;
    EXPECT_EQ(describe_failed_action_step("actions.play", json::parse(R"({"action":"Tone",
        "failed":{"step":2,"error":"no active document"}})")),
              "action `Tone` step 3 failed: no active document");
    EXPECT_EQ(describe_failed_action_step("actions.conditional",
                                          json::parse(R"({"action":5,"failed":true})")),
              "action `` step 1 failed: unknown error");
    EXPECT_EQ(describe_failed_action_step("actions.play", json::parse(R"({"action":"Tone"})")),
              std::nullopt);
    EXPECT_EQ(describe_failed_action_step("layer.new", json::parse(R"({"failed":{}})")),
              std::nullopt);
}

TEST(Rules, ArrangeAtTheEndOfItsListIsANoOp) {
    engine::Session s;
    doc::Doc d = doc::Doc::make("d", {4, 4}, ColorMode::Rgb, SampleFormat::U8);
    d.layers.push_back(doc::Layer::make_group("bottom"));
    d.layers.push_back(doc::Layer::make_group("top"));
    const auto bottom = d.layers[0].id;
    const auto top = d.layers[1].id;
    s.add_document(std::make_shared<doc::Doc>(std::move(d)), std::nullopt);
    const auto layer = [](std::uint64_t id) { return nlohmann::json{{"layer", id}}; };
    EXPECT_TRUE(arrange_is_noop(s, "layer.arrange.bringToFront", layer(top)));
    EXPECT_TRUE(arrange_is_noop(s, "layer.arrange.bringForward", layer(top)));
    EXPECT_FALSE(arrange_is_noop(s, "layer.arrange.sendBackward", layer(top)));
    EXPECT_TRUE(arrange_is_noop(s, "layer.arrange.sendToBack", layer(bottom)));
    EXPECT_FALSE(arrange_is_noop(s, "layer.arrange.bringForward", layer(bottom)));
    EXPECT_FALSE(arrange_is_noop(s, "layer.new", layer(top)));
    EXPECT_FALSE(arrange_is_noop(s, "layer.arrange.sendToBack", layer(9999999)));
}

TEST(Rules, MissingFontsAreListedOnceEach) {
    doc::Doc d = doc::Doc::make("t", {4, 4}, ColorMode::Rgb, SampleFormat::U8);
    doc::TextData text;
    text.font_family = "Velmora Missing Face Regular";
    doc::Layer a = doc::Layer::make("a", doc::Content{text});
    doc::Layer b = doc::Layer::make("b", doc::Content{text});
    d.layers.push_back(std::move(a));
    d.layers.push_back(doc::Layer::make_group("g", {std::move(b)}));
    const auto missing = collect_missing_fonts(d);
    ASSERT_EQ(missing, std::vector<std::string>{"Velmora Missing Face Regular"});
    EXPECT_EQ(format_missing_font_warnings(missing),
              std::vector<std::string>{"font 'Velmora Missing Face Regular' is not installed; "
                                       "text may render using a fallback face"});
    EXPECT_TRUE(collect_missing_fonts(doc::Doc::make("e", {1, 1}, ColorMode::Rgb, SampleFormat::U8))
                    .empty());
}

}  // namespace
}  // namespace velmora::automation
