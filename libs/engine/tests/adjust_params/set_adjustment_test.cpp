// `layer.setAdjustment` through the executor: settings laid over the layer's own, defaults
// when none is given, one undoable step, its refusals, and the adjustment params that
// `document.inspect` shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "adjust_params/adjust_params.hpp"
#include "cmd_test_util.hpp"
#include "velmora/doc/doc.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;
using testing::ok;
using testing::run;

doc::Adjustment parsed(std::string_view kind, const json& p, ColorMode m = ColorMode::Rgb) {
    auto r = adjust_params::parse_adjustment_params(kind, p, nullptr, m);
    EXPECT_TRUE(r) << kind << " " << p.dump();
    return r ? *r : doc::Adjustment{};
}

/// An 8 x 8 document: a pixel layer of one colour at the bottom, adjustment layers above.
struct Fixture {
    Session s;
    std::uint64_t pixel = 0;
    std::vector<std::uint64_t> adjustments;

    explicit Fixture(std::vector<doc::Adjustment> adjs, ColorMode mode = ColorMode::Rgb,
                     std::array<float, 4> colour = {0.2f, 0.4f, 0.6f, 1.0f}) {
        auto d = std::make_shared<doc::Doc>(
            doc::Doc::make("t", doc::Size{8, 8}, mode, SampleFormat::U8));
        const PixelFormat fmt{ColorMode::Rgb, SampleFormat::U8, true};
        auto px = raster::Surface::new_transparent(fmt);
        px.fill_rect(Rect{0, 0, 8, 4}, colour);  // the bottom half stays transparent
        d->layers.push_back(doc::Layer::make("Pixels", doc::Content{std::move(px)}));
        pixel = d->layers.back().id;
        for (auto& a : adjs) {
            d->layers.push_back(doc::Layer::make("Adjustment", doc::Content{std::move(a)}));
            adjustments.push_back(d->layers.back().id);
        }
        s.add_document(d, std::nullopt);
    }

    const doc::Adjustment& adjustment(std::size_t i = 0) const {
        return *s.active_document()->content->layer_by_id(adjustments[i])->content.adjustment();
    }
    std::string set(json p, std::size_t i = 0) {
        if (p.is_object() && !p.contains("layer")) {
            p["layer"] = adjustments[i];
        }
        return run(s, "layer.setAdjustment", std::move(p));
    }
};

TEST(SetAdjustment, EachKindKeepsWhatIsNotGivenAndResetsWithNoSettings) {
    struct Case {
        const char* kind;
        json start;
        json edit;
        json merged;  // what the layer then holds, as params
    };
    const Case cases[] = {
        {"brightnessContrast",
         {{"brightness", 10}, {"contrast", 20}},
         {{"contrast", 5}},
         {{"brightness", 10}, {"contrast", 5}}},
        {"levels",
         {{"inBlack", 10}, {"red", {{"gamma", 2}}}},
         {{"inWhite", 200}},
         {{"inBlack", 10}, {"inWhite", 200}, {"red", {{"gamma", 2}}}}},
        {"curves",
         {{"points", {{0, 0}, {100, 150}, {255, 255}}}},
         {{"blue", {{0, 20}, {255, 255}}}},
         {{"points", {{0, 0}, {100, 150}, {255, 255}}}, {"blue", {{0, 20}, {255, 255}}}}},
        {"exposure",
         {{"exposure", 1}, {"gamma", 2}},
         {{"offset", 0.1}},
         {{"exposure", 1}, {"gamma", 2}, {"offset", 0.1}}},
        {"vibrance",
         {{"vibrance", 30}},
         {{"saturation", -5}},
         {{"vibrance", 30}, {"saturation", -5}}},
        {"hueSaturation",
         {{"hue", 20}, {"reds", {{"hue", 5}}}},
         {{"lightness", 9}},
         {{"hue", 20}, {"reds", {{"hue", 5}}}, {"lightness", 9}}},
        {"colorBalance",
         {{"shadows", {1, 2, 3}}},
         {{"highlights", {4, 5, 6}}},
         {{"shadows", {1, 2, 3}}, {"highlights", {4, 5, 6}}}},
        {"blackWhite",
         {{"reds", 10}, {"tint", true}},
         {{"blues", 90}},
         {{"reds", 10}, {"tint", true}, {"blues", 90}}},
        {"photoFilter",
         {{"filter", "sepia"}},
         {{"density", 70}},
         {{"filter", "sepia"}, {"density", 70}}},
        {"channelMixer",
         {{"green", {10, 20, 30, 0}}},
         {{"red", {0, 0, 100, 0}}},
         {{"green", {10, 20, 30, 0}}, {"red", {0, 0, 100, 0}}}},
        {"colorLookup", {{"lut", "cool"}}, {{"dither", true}}, {{"lut", "cool"}, {"dither", true}}},
        {"invert", json::object(), {{"anything", 1}}, json::object()},
        {"posterize", {{"levels", 8}}, {{"levels", 6}}, {{"levels", 6}}},
        {"threshold", {{"level", 200}}, {{"level", 90}}, {{"level", 90}}},
        {"gradientMap",
         {{"reverse", true}},
         {{"dither", true}},
         {{"reverse", true}, {"dither", true}}},
        {"selectiveColor",
         {{"reds", {1, 2, 3, 4}}},
         {{"method", "absolute"}},
         {{"reds", {1, 2, 3, 4}}, {"method", "absolute"}}},
    };
    for (const auto& c : cases) {
        Fixture f({parsed(c.kind, c.start)});
        const doc::Adjustment before = f.adjustment();
        const auto revision = f.s.active_document()->revision;
        EXPECT_EQ(f.set(c.edit), "null") << c.kind;
        EXPECT_EQ(f.adjustment(), parsed(c.kind, c.merged)) << c.kind;
        EXPECT_EQ(f.s.active_document()->revision, revision + 1) << c.kind;
        EXPECT_EQ(ok(f.s, "document.inspect")["history"].back(), "Modify Adjustment") << c.kind;
        ok(f.s, "edit.undo");
        EXPECT_EQ(f.adjustment(), before) << c.kind;
        EXPECT_EQ(f.set(json::object()), "null") << c.kind;
        EXPECT_EQ(f.adjustment(), parsed(c.kind, json::object())) << c.kind;
    }
}

TEST(SetAdjustment, TargetKeysAreNotSettings) {
    Fixture f(
        {parsed("posterize", {{"levels", 8}}), parsed("curves", {{"red", {{0, 9}, {255, 255}}}})});
    EXPECT_EQ(f.set({{"coalesce", "k"}}), "null");
    EXPECT_EQ(f.adjustment(), parsed("posterize", {}));
    EXPECT_EQ(f.set({{"channel", "red"}}, 1), "null");
    EXPECT_EQ(f.adjustment(1), parsed("curves", {}));
    // Naming another layer edits it without making it active.
    const auto active = f.s.active_document()->active_layer;
    EXPECT_EQ(f.set({{"levels", 5}}), "null");
    EXPECT_EQ(f.s.active_document()->active_layer, active);
    EXPECT_EQ(f.adjustment().get<doc::adjust::Posterize>()->levels, 5u);
    // Without `layer` the active layer is edited.
    EXPECT_EQ(run(f.s, "layer.setAdjustment", {{"channel", "red"}}), "null");
}

TEST(SetAdjustment, Refusals) {
    doc::Adjustment unsupported{doc::adjust::Unsupported{"xyz", {}}};
    Fixture f({parsed("brightnessContrast", {}), unsupported, parsed("hueSaturation", {})});
    const auto revision = f.s.active_document()->revision;
    const json eyedropper = {{"point", "black"}, {"color", {0.1, 0.1, 0.1}}};
    struct Case {
        json params;
        std::string error;
    };
    const Case cases[] = {
        {{{"layer", f.pixel}}, "error: not an adjustment layer"},
        {{{"layer", f.pixel}, {"eyedropper", eyedropper}},
         "error: invalid parameters for `eyedropper`: `eyedropper` applies to Levels and Curves "
         "adjustment layers only"},
        {{{"layer", f.adjustments[2]}, {"eyedropper", eyedropper}},
         "error: invalid parameters for `eyedropper`: `eyedropper` applies to Levels and Curves "
         "adjustment layers only"},
        {{{"layer", f.adjustments[1]}},
         "error: this adjustment can't be edited (kept as imported)"},
        {{{"layer", 987654321}}, "error: no such layer 987654321"},
        {{{"layer", 987654321}, {"eyedropper", eyedropper}}, "error: no such layer 987654321"},
        {{{"layer", f.adjustments[0]}, {"brightness", "x"}},
         "error: invalid parameters for `brightnessContrast adjustment`: `brightness` must be a "
         "number"},
        {{{"layer", f.adjustments[2]}, {"reds", {{"range", {1, 2}}}}},
         "error: invalid parameters for `hueSaturation adjustment`: `range` must be an array of 4 "
         "numbers"},
    };
    for (const auto& c : cases) {
        // A missing layer's error goes on with the document's layer listing.
        EXPECT_EQ(run(f.s, "layer.setAdjustment", c.params).substr(0, c.error.size()), c.error)
            << c.params.dump();
    }
    EXPECT_EQ(f.s.active_document()->revision, revision);
    Session empty;
    EXPECT_EQ(run(empty, "layer.setAdjustment", json::object()),
              "error: command `layer.setAdjustment` is not available right now: no document open");
}

TEST(SetAdjustment, InspectionShowsEachKindsParams) {
    std::vector<doc::Adjustment> adjs;
    for (std::size_t k = 0; k < 16; ++k) {
        adjs.push_back(parsed(doc::command_kind_name(static_cast<doc::Adjustment::Kind>(k)), {}));
    }
    adjs[0] = parsed("brightnessContrast", {{"brightness", 12}});
    adjs.push_back(doc::Adjustment{doc::adjust::Unsupported{"abcd", {}}});
    Fixture f(adjs);
    const json layers = ok(f.s, "document.inspect")["layers"];
    ASSERT_EQ(layers.size(), adjs.size() + 1);
    for (std::size_t i = 0; i < adjs.size(); ++i) {
        const json& a = layers[adjs.size() - 1 - i]["adjustment"];
        EXPECT_EQ(a["params"], adjust_params::adjustment_to_params(adjs[i])) << a.dump();
    }
    const json& bc = layers[adjs.size() - 1]["adjustment"];
    EXPECT_EQ(bc, (json{{"kind", "brightnessContrast"},
                        {"params", {{"brightness", 12.0}, {"contrast", 0.0}, {"legacy", false}}}}));
    EXPECT_EQ(layers[0]["adjustment"]["params"], json::object());
    EXPECT_EQ(layers[0]["adjustment"]["psdKey"], "abcd");
}

}  // namespace
}  // namespace velmora::engine
