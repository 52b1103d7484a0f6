// Settings written as parameters: the keys and number forms of each kind, and reading the
// written parameters back gives the same settings for every kind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "adjust_params/adjust_params.hpp"

namespace velmora::engine::adjust_params {
namespace {

using nlohmann::json;
namespace adj = doc::adjust;

doc::Adjustment parsed(const char* kind, const json& p, ColorMode m = ColorMode::Rgb) {
    auto r = parse_adjustment_params(kind, p, nullptr, m);
    EXPECT_TRUE(r) << kind << " " << p.dump() << " " << (r ? "" : r.error().text());
    return r ? *r : doc::Adjustment{};
}

json pairs(std::initializer_list<std::pair<double, double>> ps) {
    json a = json::array();
    for (auto [x, y] : ps) {
        a.push_back(json::array({x, y}));
    }
    return a;
}

TEST(AdjustmentToParams, EveryKindReadsBackAsItWasWritten) {
    struct Case {
        const char* kind;
        json params;
        ColorMode mode;
    };
    json drawn = json::array();
    for (int i = 0; i < 256; ++i) {
        drawn.push_back(i < 100 ? i * 0.5 : i);
    }
    const json s = pairs({{0, 10}, {64.5, 40.25}, {200, 230}, {255, 250}});
    const Case cases[] = {
        {"brightnessContrast",
         {{"brightness", 12.5}, {"contrast", -80}, {"legacy", true}},
         ColorMode::Rgb},
        {"levels",
         {{"inBlack", 10}, {"gamma", 1.234}, {"green", {{"outWhite", 200.5}}}},
         ColorMode::Rgb},
        {"levels", {{"cyan", {{"inBlack", 3}}}, {"black", {{"gamma", 2}}}}, ColorMode::Rgb},
        {"levels", {{"inBlack", 30}, {"a", {{"outBlack", 4}}}}, ColorMode::Lab},
        {"curves", {{"points", s}, {"red", s}}, ColorMode::Rgb},
        {"curves", {{"black", s}, {"magenta", s}}, ColorMode::Cmyk},
        {"curves", {{"points", s}, {"b", s}}, ColorMode::Lab},
        {"curves", {{"pencil", true}, {"points", drawn}, {"smooth", 2}}, ColorMode::Rgb},
        {"exposure", {{"exposure", 1.5}, {"offset", -0.1}, {"gamma", 2.2}}, ColorMode::Rgb},
        {"vibrance", {{"vibrance", 33}, {"saturation", -12.25}}, ColorMode::Rgb},
        {"hueSaturation",
         {{"hue", -40},
          {"lightness", 8},
          {"greens", {{"hue", 15}, {"range", {80, 100, 140, 170}}}}},
         ColorMode::Rgb},
        {"hueSaturation", {{"colorize", true}, {"hue", 300}}, ColorMode::Rgb},
        {"colorBalance",
         {{"shadows", {10, -20, 30}}, {"preserveLuminosity", false}},
         ColorMode::Rgb},
        {"blackWhite", {{"reds", 70}, {"tint", true}, {"tintColor", "#336699"}}, ColorMode::Rgb},
        {"blackWhite", {{"magentas", -5}}, ColorMode::Rgb},
        {"photoFilter", {{"filter", "underwater"}, {"density", 60}}, ColorMode::Rgb},
        {"channelMixer", {{"monochrome", true}, {"blue", {10, 20, 30, 40}}}, ColorMode::Rgb},
        {"channelMixer", {{"green", {-50, 150, 0, 5}}}, ColorMode::Rgb},
        {"colorLookup", {{"interpolation", "tetrahedral"}, {"dither", true}}, ColorMode::Rgb},
        {"invert", json::object(), ColorMode::Rgb},
        {"posterize", {{"levels", 7}}, ColorMode::Rgb},
        {"threshold", {{"level", 90}}, ColorMode::Rgb},
        {"gradientMap",
         {{"stops", {{0, "#102030"}, {0.25, "#ff0000"}, {1, "#ffffff"}}}, {"reverse", true}},
         ColorMode::Rgb},
        {"selectiveColor",
         {{"method", "absolute"}, {"neutrals", {1, -2, 3.5, 100}}},
         ColorMode::Rgb},
    };
    for (const auto& c : cases) {
        const doc::Adjustment a = parsed(c.kind, c.params, c.mode);
        const json written = adjustment_to_params(a);
        auto back = parse_adjustment_params(c.kind, written, nullptr, c.mode);
        ASSERT_TRUE(back) << c.kind << " " << written.dump();
        EXPECT_EQ(*back, a) << c.kind << " " << written.dump();
    }
}

TEST(AdjustmentToParams, KeysAndNumberForms) {
    EXPECT_EQ(adjustment_to_params(doc::Adjustment{adj::Invert{}}), json::object());
    EXPECT_EQ(adjustment_to_params(doc::Adjustment{adj::Unsupported{}}), json::object());
    EXPECT_EQ(adjustment_to_params(doc::Adjustment{adj::ColorLookup{}}),
              (json{{"interpolation", "trilinear"}, {"dither", false}}));
    adj::ChannelMixer mixer;
    mixer.matrix[1] = {0.5f, 0.12345f, 0, 0};
    const json m = adjustment_to_params(doc::Adjustment{mixer});
    EXPECT_FALSE(m.contains("gray"));
    EXPECT_EQ(m["green"], json::array({50.0, 12.3, 0.0, 0.0}));
    mixer.monochrome = true;
    const json mono = adjustment_to_params(doc::Adjustment{mixer});
    EXPECT_EQ(mono["gray"], mono["red"]);
    EXPECT_EQ(adjustment_to_params(doc::Adjustment{adj::BlackWhite{}}),
              (json{{"tint", false},
                    {"tintColor", "#e1d3b3"},
                    {"reds", 40.0},
                    {"yellows", 60.0},
                    {"greens", 40.0},
                    {"cyans", 60.0},
                    {"blues", 20.0},
                    {"magentas", 80.0}}));
    adj::Levels lv;
    lv.master.in_black = 0.5f;
    lv.master.gamma = 1.23456f;
    lv.per_channel[0].in_black = 0.2f;
    const json l = adjustment_to_params(doc::Adjustment{lv});
    EXPECT_EQ(l["inBlack"], 127.5);
    EXPECT_EQ(l["gamma"], 1.235);
    EXPECT_EQ(l["red"]["inBlack"], 51.0);
    EXPECT_FALSE(l.contains("black"));
    lv.space = doc::AdjustmentSpace::Lab;
    const json lab = adjustment_to_params(doc::Adjustment{lv});
    EXPECT_EQ(lab["inBlack"], lab["lightness"]["inBlack"]);
    EXPECT_TRUE(lab.contains("a") && lab.contains("b") && !lab.contains("red"));
    adj::Curves cv;
    EXPECT_FALSE(adjustment_to_params(doc::Adjustment{cv}).contains("pencil"));
    EXPECT_EQ(adjustment_to_params(doc::Adjustment{cv})["points"], pairs({{0, 0}, {255, 255}}));
    cv.space = doc::AdjustmentSpace::Cmyk;
    cv.black.clear();
    const json cmyk = adjustment_to_params(doc::Adjustment{cv});
    EXPECT_EQ(cmyk["black"], pairs({{0, 0}, {255, 255}}));
    cv.space = doc::AdjustmentSpace::Lab;
    cv.per_channel[0] = {{0, 0.5f}, {1, 1}};
    const json labc = adjustment_to_params(doc::Adjustment{cv});
    EXPECT_EQ(labc["points"], labc["lightness"]);
    cv.pencil = true;
    const json pencil = adjustment_to_params(doc::Adjustment{cv});
    EXPECT_EQ(pencil["pencil"], true);
    ASSERT_EQ(pencil["points"].size(), 256u);
    EXPECT_EQ(pencil["points"][0], 127.5);
    EXPECT_EQ(adjustment_to_params(doc::Adjustment{adj::Threshold{0.5f}})["level"], 128.0);
    EXPECT_EQ(adjustment_to_params(doc::Adjustment{adj::Exposure{NAN, 0, 1}})["exposure"], nullptr);
    EXPECT_EQ(adjustment_to_params(doc::Adjustment{adj::Exposure{1.1f, 0, 1}})["exposure"], 1.1);
}

}  // namespace
}  // namespace velmora::engine::adjust_params
