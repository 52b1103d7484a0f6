// The Levels and Curves pickers: the points they move for a given or sampled colour, and every
// way the eyedropper member is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "adjust_params/adjust_params.hpp"
#include "adjust_params/eyedropper.hpp"
#include "cmd_test_util.hpp"
#include "velmora/doc/doc.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;
using testing::run;
namespace ap = adjust_params;
using Levels = doc::adjust::Levels;
using Curves = doc::adjust::Curves;

doc::Adjustment parsed(std::string_view kind, const json& p) {
    return *ap::parse_adjustment_params(kind, p, nullptr, ColorMode::Rgb);
}

/// An 8 x 8 document: the top half one colour, the bottom half transparent, with a Levels and a
/// Curves layer above whose outputs are all black, so a sample that saw them would be black.
struct PickDoc {
    Session s;
    std::uint64_t levels = 0, curves = 0;

    explicit PickDoc(ColorMode mode = ColorMode::Rgb) {
        auto d = std::make_shared<doc::Doc>(
            doc::Doc::make("t", doc::Size{8, 8}, mode, SampleFormat::U8));
        auto px = raster::Surface::new_transparent({ColorMode::Rgb, SampleFormat::U8, true});
        px.fill_rect(Rect{0, 0, 8, 4}, std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f});
        d->layers.push_back(doc::Layer::make("Pixels", doc::Content{std::move(px)}));
        d->layers.push_back(
            doc::Layer::make("Levels", doc::Content{parsed("levels", {{"outWhite", 0}})}));
        levels = d->layers.back().id;
        d->layers.push_back(doc::Layer::make(
            "Curves", doc::Content{parsed("curves", {{"points", {{0, 0}, {255, 0}}}})}));
        curves = d->layers.back().id;
        s.add_document(d, std::nullopt);
    }
    template <class T>
    const T& settings(std::uint64_t id) const {
        return *s.active_document()->content->layer_by_id(id)->content.adjustment()->get<T>();
    }
    std::string pick(std::uint64_t id, json eyedropper, json extra = json::object()) {
        extra["layer"] = id;
        extra["eyedropper"] = std::move(eyedropper);
        return run(s, "layer.setAdjustment", std::move(extra));
    }
};

TEST(Eyedropper, LevelsPointsFromAColour) {
    PickDoc d;
    ASSERT_EQ(d.pick(d.levels, {{"point", "black"}, {"color", {0.2, 0.5, 0.999}}}), "null");
    const auto& black = d.settings<Levels>(d.levels);
    EXPECT_EQ(black.per_channel[0].in_black, 0.2f);
    EXPECT_EQ(black.per_channel[1].in_black, 0.5f);
    EXPECT_EQ(black.per_channel[2].in_black, 253.0f / 255.0f);
    EXPECT_EQ(black.per_channel[2].in_white, 1.0f);
    EXPECT_EQ(black.master.out_white, 0.0f);  // the layer's own settings are the base
    ASSERT_EQ(d.pick(d.levels, {{"point", "white"}, {"color", {0, 0, 0}}}), "null");
    EXPECT_EQ(d.settings<Levels>(d.levels).per_channel[1].in_white, 2.0f / 255.0f);
    EXPECT_EQ(d.settings<Levels>(d.levels).per_channel[1].in_black, 0.0f);
    // Neutral gray: each channel maps its component to the colour's luma.
    ASSERT_EQ(d.pick(d.levels, {{"point", "gray"}, {"color", {0.25, 0.5, 0.75}}},
                     {{"outWhite", 255},
                      {"red", {{"inWhite", 255}}},
                      {"green", {{"inWhite", 255}}},
                      {"blue", {{"inWhite", 255}}}}),
              "null");
    const auto& gray = d.settings<Levels>(d.levels);
    const float luma = 0.2126f * 0.25f + 0.7152f * 0.5f + 0.0722f * 0.75f;
    const float comp[] = {0.25f, 0.5f, 0.75f};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(doc::levels_map(gray.per_channel[k], comp[k], false, 0), luma, 2e-3f) << k;
    }
    EXPECT_EQ(gray.master.out_white, 1.0f);
}

TEST(Eyedropper, CurvesPointsFromAColour) {
    PickDoc d;
    ASSERT_EQ(d.pick(d.curves, {{"point", "white"}, {"color", {0.8, 0.8, 0.8}}}), "null");
    const auto& white = d.settings<Curves>(d.curves);
    EXPECT_EQ(white.per_channel[0], (doc::CurvePoints{{0, 0}, {0.8f, 1}}));
    EXPECT_EQ(white.master.back().output, 1.0f);  // the composite ends at white again
    ASSERT_EQ(d.pick(d.curves, {{"point", "black"}, {"color", {0.2, 1, 0.2}}},
                     {{"points", {{0, 0}, {255, 255}}},
                      {"red", {{0, 0}, {255, 255}}},
                      {"green", {{0, 0}, {255, 255}}}}),
              "null");
    const auto& black = d.settings<Curves>(d.curves);
    EXPECT_EQ(black.per_channel[0], (doc::CurvePoints{{0.2f, 0}, {1, 1}}));
    // A black point at 1 cannot be placed; the channel's far end goes to 0 instead.
    EXPECT_EQ(black.per_channel[1], (doc::CurvePoints{{0, 0}, {1, 0}}));
    ASSERT_EQ(d.pick(d.curves, {{"point", "gray"}, {"color", {0.2, 0.4, 0.6}}},
                     {{"red", {{0, 0}, {255, 255}}},
                      {"green", {{0, 0}, {255, 255}}},
                      {"blue", {{0, 0}, {255, 255}}}}),
              "null");
    const auto& gray = d.settings<Curves>(d.curves);
    const float k = 0.2126f * 0.2f + 0.7152f * 0.4f + 0.0722f * 0.6f;
    for (int ch = 0; ch < 3; ++ch) {
        const float x = 0.2f * static_cast<float>(ch + 1);
        const auto& c = gray.per_channel[ch];
        EXPECT_TRUE(std::any_of(c.begin(), c.end(), [&](const doc::CurvePoint& p) {
            return std::fabs(p.input - x) < 1e-6f && std::fabs(p.output - k) < 1e-6f;
        })) << ch;
    }
}

TEST(Eyedropper, SamplesTheImageBelowTheLayer) {
    PickDoc d;
    // The edited layer is hidden while sampling, the others are not: the Levels layer is below
    // the all-black Curves layer, so sampling for Levels sees black.
    EXPECT_EQ(d.pick(d.levels, {{"point", "black"}, {"at", {3.5, 1}}}), "null");
    EXPECT_EQ(d.settings<Levels>(d.levels).per_channel[0].in_black, 0.0f);
    // Sampling for the Curves layer hides it; the Levels layer below maps to black.
    ASSERT_EQ(run(d.s, "layer.setAdjustment", {{"layer", d.levels}}), "null");
    ASSERT_EQ(d.pick(d.curves, {{"point", "black"}, {"at", {3.5, 1}}, {"size", 3}}), "null");
    const auto& c = d.settings<Curves>(d.curves);
    EXPECT_NEAR(c.per_channel[0].front().input, 0.2f, 1e-6f);
    EXPECT_NEAR(c.per_channel[2].front().input, 0.6f, 1e-6f);
    EXPECT_EQ(d.pick(d.curves, {{"point", "white"}, {"at", {0, 7}}}),
              "error: invalid parameters for `eyedropper`: the sampled pixel is transparent");
}

TEST(Eyedropper, Refusals) {
    PickDoc d;
    const std::string pre = "error: invalid parameters for `eyedropper`: ";
    const std::string point = pre + "`eyedropper.point` must be \"black\", \"gray\" or \"white\"";
    struct Case {
        json eyedropper;
        std::string error;
    };
    const Case cases[] = {
        {nullptr, point},
        {{{"point", "grey"}, {"color", {0, 0, 0}}}, point},
        {{{"point", "Black"}, {"color", {0, 0, 0}}}, point},
        {{{"color", {0, 0, 0}}}, point},
        {{{"point", "black"}}, pre + "`eyedropper` needs `at` [x, y] or `color` [r, g, b]"},
        {{{"point", "black"}, {"color", {1, 2}}},
         pre + "`eyedropper.color` must be [r, g, b] in 0..1"},
        {{{"point", "black"}, {"color", nullptr}},
         pre + "`eyedropper.color` must be [r, g, b] in 0..1"},
        {{{"point", "black"}, {"at", {1}}},
         pre + "`eyedropper.at` must be [x, y] in document pixels"},
        {{{"point", "black"}, {"at", {8, 0}}}, pre + "`eyedropper.at` is outside the image"},
        {{{"point", "black"}, {"at", {-0.5, 0}}}, pre + "`eyedropper.at` is outside the image"},
        {{{"point", "black"}, {"at", {1, 1}}, {"size", 4}},
         pre + "`size` = 4 must be \"point\" or one of [1, 3, 5, 11, 31, 51, 101]"},
        {{{"point", "black"}, {"at", {1, 1}}, {"size", 3.0}},
         pre + "`size` = 3.0 must be \"point\" or one of [1, 3, 5, 11, 31, 51, 101]"},
        {{{"point", "black"}, {"color", {1e300, 0, 0}}},
         "error: invalid parameters for `levels eyedropper`: sample components must be finite"},
    };
    const auto revision = d.s.active_document()->revision;
    for (const auto& c : cases) {
        EXPECT_EQ(d.pick(d.levels, c.eyedropper), c.error) << c.eyedropper.dump();
    }
    EXPECT_EQ(
        d.pick(d.levels, {{"point", "black"}, {"color", {0, 0, 0}}}, {{"cyan", json::object()}}),
        "error: invalid parameters for `levels eyedropper`: only RGB channel Levels are "
        "supported");
    EXPECT_EQ(d.pick(d.levels, {{"point", "black"}, {"color", {0, 0, 0}}}, {{"gamma", "x"}}),
              "error: invalid parameters for `levels adjustment`: `gamma` must be a number");
    EXPECT_EQ(d.s.active_document()->revision, revision);
    // "color" wins over "at": an off-canvas position is not looked at.
    EXPECT_EQ(d.pick(d.levels, {{"point", "black"}, {"color", {0, 0, 0}}, {"at", {99, 99}}}),
              "null");

    PickDoc gray(ColorMode::Grayscale);
    EXPECT_EQ(gray.pick(gray.levels, {{"point", "gray"}, {"color", {0.5, 0.5, 0.5}}}),
              "error: invalid parameters for `levels eyedropper`: Neutral Gray is unavailable for "
              "Grayscale documents");
    ASSERT_EQ(gray.pick(gray.levels, {{"point", "white"}, {"color", {0.1, 0.2, 0.3}}}), "null");
    EXPECT_NEAR(gray.settings<Levels>(gray.levels).master.in_white, 0.2f, 1e-6f);
    ASSERT_EQ(gray.pick(gray.curves, {{"point", "black"}, {"color", {0.3, 0.3, 0.3}}}), "null");
    EXPECT_NEAR(gray.settings<Curves>(gray.curves).master.front().input, 0.3f, 1e-6f);
    PickDoc cmyk(ColorMode::Cmyk);
    EXPECT_EQ(cmyk.pick(cmyk.curves, {{"point", "black"}, {"color", {0.5, 0.5, 0.5}}}),
              "error: invalid parameters for `curves eyedropper`: only RGB and Grayscale "
              "documents are supported");
}

TEST(Eyedropper, EntryPointForTheAdjustmentCommands) {
    PickDoc d;
    EXPECT_FALSE(*ap::apply_adjustment_eyedropper(d.s, "levels", {{"gamma", 2}}));
    EXPECT_EQ(ap::apply_adjustment_eyedropper(
                  d.s, "exposure", {{"eyedropper", {{"point", "black"}, {"at", {1, 1}}}}})
                  .error()
                  .text(),
              "invalid parameters for `eyedropper`: `eyedropper` applies to Levels and Curves "
              "only");
    // Nothing is hidden here: the all-black Curves layer on top is what is sampled.
    auto picked = ap::apply_adjustment_eyedropper(
        d.s, "levels", {{"gamma", 2}, {"eyedropper", {{"point", "white"}, {"at", {1, 1}}}}});
    ASSERT_TRUE(picked && *picked);
    EXPECT_EQ((*picked)->get<Levels>()->per_channel[0].in_white, 2.0f / 255.0f);
    EXPECT_EQ((*picked)->get<Levels>()->master.gamma, 2.0f);
}

TEST(Eyedropper, CurveEndPointFallbacks) {
    doc::CurvePoints c = doc::kIdentityCurve;
    ap::curve_set_end_point(c, 1.0f, true);
    EXPECT_EQ(c, (doc::CurvePoints{{0, 0}, {1, 0}}));
    c = doc::kIdentityCurve;
    ap::curve_set_end_point(c, 0.0f, false);
    EXPECT_EQ(c, (doc::CurvePoints{{0, 1}, {1, 1}}));
    doc::CurvePoints empty;
    ap::curve_set_end_point(empty, 0.5f, true);
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(ap::curve_points_round_trip(doc::kIdentityCurve, 1.0f, 1.0f));
    EXPECT_FALSE(ap::curve_points_round_trip({{0, 0}, {0.001f, 0.5f}, {1, 1}}, 0.0f, 0.0f));
}

}  // namespace
}  // namespace velmora::engine
