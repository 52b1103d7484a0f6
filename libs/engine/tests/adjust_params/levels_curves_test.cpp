// Levels and Curves from params: the channel space, composite and channel keys over a base,
// the pencil switch, smoothing, and the fourth slot.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "adjust_params/adjust_params.hpp"

namespace velmora::engine::adjust_params {
namespace {

using doc::AdjustmentSpace;
using nlohmann::json;
using Levels = doc::adjust::Levels;
using Curves = doc::adjust::Curves;

Levels levels(const json& p, const doc::Adjustment* base = nullptr, ColorMode m = ColorMode::Rgb) {
    auto r = parse_adjustment_params("levels", p, base, m);
    EXPECT_TRUE(r) << p.dump() << " " << (r ? "" : r.error().text());
    return r ? *r->get<Levels>() : Levels{};
}

Curves curves(const json& p, const doc::Adjustment* base = nullptr, ColorMode m = ColorMode::Rgb) {
    auto r = parse_adjustment_params("curves", p, base, m);
    EXPECT_TRUE(r) << p.dump() << " " << (r ? "" : r.error().text());
    return r ? *r->get<Curves>() : Curves{};
}

std::string error(const char* kind, const json& p, ColorMode m = ColorMode::Rgb) {
    auto r = parse_adjustment_params(kind, p, nullptr, m);
    return r ? "ok" : r.error().text();
}

TEST(LevelsParams, SpaceFollowsKeysThenBaseThenMode) {
    struct Case {
        json params;
        ColorMode mode;
        AdjustmentSpace space;
    };
    const json obj = json::object();
    const Case cases[] = {
        {obj, ColorMode::Rgb, AdjustmentSpace::Rgb},
        {obj, ColorMode::Cmyk, AdjustmentSpace::Cmyk},
        {obj, ColorMode::Lab, AdjustmentSpace::Lab},
        {obj, ColorMode::Grayscale, AdjustmentSpace::Rgb},
        {{{"lightness", obj}}, ColorMode::Rgb, AdjustmentSpace::Lab},
        {{{"lightness", obj}, {"red", obj}}, ColorMode::Rgb, AdjustmentSpace::Rgb},
        {{{"b", obj}, {"red", obj}}, ColorMode::Rgb, AdjustmentSpace::Lab},
        {{{"black", obj}}, ColorMode::Lab, AdjustmentSpace::Cmyk},
        {{{"red", nullptr}}, ColorMode::Cmyk, AdjustmentSpace::Cmyk},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(levels(c.params, nullptr, c.mode).space, c.space) << c.params.dump();
    }
}

TEST(LevelsParams, ChannelValues) {
    EXPECT_EQ(levels({{"inBlack", 300}}).master.in_black, 253.0f / 255.0f);
    EXPECT_EQ(levels({{"inBlack", 300}}).master.in_white, 1.0f);
    EXPECT_EQ(levels({{"inBlack", 100}, {"inWhite", 50}}).master.in_white, 102.0f / 255.0f);
    EXPECT_EQ(levels({{"gamma", 0}}).master.gamma, 0.01f);
    EXPECT_EQ(levels({{"outBlack", 200}, {"outWhite", 10}}).master.out_black, 200.0f / 255.0f);
    EXPECT_EQ(error("levels", {{"gamma", "1"}}),
              "invalid parameters for `levels adjustment`: `gamma` must be a number");
    EXPECT_EQ(error("levels", {{"red", {{"outWhite", false}}}}),
              "invalid parameters for `levels adjustment`: `outWhite` must be a number");
    EXPECT_EQ(error("levels", {{"gray", 5}}),
              "invalid parameters for `levels adjustment`: `gray` must be an object");
    EXPECT_EQ(error("levels", {{"gray", 5}}, ColorMode::Lab), "ok");
    EXPECT_EQ(error("levels", {{"green", 5}}),
              "invalid parameters for `levels adjustment`: `green` must be an object");
    // Lab reads the top-level keys into the lightness slot, not the composite.
    const Levels lab = levels({{"inBlack", 10}}, nullptr, ColorMode::Lab);
    EXPECT_EQ(lab.per_channel[0].in_black, 10.0f / 255.0f);
    EXPECT_EQ(lab.master, doc::LevelsChannel{});
    // "gray" is the composite again on RGB.
    EXPECT_EQ(levels({{"gray", {{"gamma", 2}}}}).master.gamma, 2.0f);
}

TEST(LevelsParams, EditingABaseKeepsWhatIsNotGivenAndResetsOnASpaceChange) {
    const doc::Adjustment base{levels({{"inBlack", 20}, {"green", {{"gamma", 1.5}}}})};
    const Levels kept = levels({{"red", {{"inWhite", 200}}}}, &base);
    EXPECT_EQ(kept.master.in_black, 20.0f / 255.0f);
    EXPECT_EQ(kept.per_channel[1].gamma, 1.5f);
    EXPECT_EQ(kept.per_channel[0].in_white, 200.0f / 255.0f);
    const Levels cmyk = levels({{"cyan", {{"inBlack", 5}}}}, &base);
    EXPECT_EQ(cmyk.space, AdjustmentSpace::Cmyk);
    EXPECT_EQ(cmyk.master.in_black, 20.0f / 255.0f);
    EXPECT_EQ(cmyk.per_channel[1], doc::LevelsChannel{});
    EXPECT_EQ(cmyk.per_channel[0].in_black, 5.0f / 255.0f);
    EXPECT_EQ(levels({{"black", {{"inBlack", 9}}}}).black.in_black, 9.0f / 255.0f);
    EXPECT_EQ(levels({{"red", json::object()}}).black, doc::LevelsChannel{});
}

TEST(CurvesParams, PointsChannelsAndErrors) {
    const json s =
        json::array({json::array({0, 0}), json::array({128, 160}), json::array({255, 255})});
    const Curves c = curves({{"points", s}, {"blue", s}});
    EXPECT_EQ(c.master.size(), 3u);
    EXPECT_EQ(c.per_channel[2].size(), 3u);
    EXPECT_EQ(c.per_channel[0], doc::kIdentityCurve);
    EXPECT_TRUE(c.black.empty());
    EXPECT_EQ(curves({{"gray", s}}).master, c.master);
    EXPECT_EQ(curves({{"points", s}}, nullptr, ColorMode::Lab).per_channel[0], c.master);
    EXPECT_EQ(error("curves", {{"gray", "x"}}),
              "invalid parameters for `curves adjustment`: `points` must be an array of 2..=19 "
              "[input, output] pairs in 0..255");
    EXPECT_EQ(error("curves", {{"pencil", 1}}),
              "invalid parameters for `curves adjustment`: `pencil` must be true or false");
    EXPECT_EQ(error("curves", {{"smooth", "2"}}),
              "invalid parameters for `curves adjustment`: `smooth` must be a number");
    // A CMYK black curve is kept only when it does something.
    const json identity = json::array({json::array({0, 0}), json::array({255, 255})});
    EXPECT_TRUE(curves({{"black", identity}}).black.empty());
    EXPECT_EQ(curves({{"black", s}}).black.size(), 3u);
}

TEST(CurvesParams, PencilSwitchAndSmoothing) {
    const json s =
        json::array({json::array({0, 0}), json::array({64, 16}), json::array({255, 255})});
    const doc::Adjustment points{curves({{"points", s}})};
    const Curves drawn = curves({{"pencil", true}}, &points);
    EXPECT_TRUE(drawn.pencil);
    EXPECT_EQ(drawn.master.size(), 256u);
    EXPECT_EQ(drawn.per_channel[1].size(), 256u);
    EXPECT_TRUE(drawn.black.empty());
    const doc::Adjustment drawn_adj{drawn};
    const Curves fitted = curves({{"pencil", false}}, &drawn_adj);
    EXPECT_FALSE(fitted.pencil);
    EXPECT_LE(fitted.master.size(), 16u);
    EXPECT_GE(fitted.master.size(), 3u);
    EXPECT_EQ(fitted.per_channel[0], doc::kIdentityCurve);
    // Smoothing counts whole passes, up to ten, and does nothing to point curves.
    json step = json::array();
    for (int i = 0; i < 256; ++i) {
        step.push_back(i < 128 ? 0 : 255);
    }
    auto at = [&](double smooth, int i) {
        return curves({{"pencil", true}, {"points", step}, {"smooth", smooth}}).master[i].output;
    };
    EXPECT_EQ(at(0, 127), 0.0f);
    EXPECT_GT(at(1, 127), 0.0f);
    EXPECT_NE(at(2.5, 125), at(2, 125));
    EXPECT_EQ(at(2.5, 125), at(3, 125));
    EXPECT_EQ(at(99, 120), at(10, 120));
    EXPECT_EQ(curves({{"points", s}, {"smooth", 5}}).master, points.get<Curves>()->master);
}

}  // namespace
}  // namespace velmora::engine::adjust_params
