// The adjustment reader: every kind's keys, ranges, defaults and messages, and editing over
// current settings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "adjust_params/adjust_params.hpp"

namespace velmora::engine::adjust_params {
namespace {

using nlohmann::json;
namespace adj = doc::adjust;

constexpr const char* kKinds[] = {
    "brightnessContrast", "levels",        "curves",       "exposure",
    "vibrance",           "hueSaturation", "colorBalance", "blackWhite",
    "photoFilter",        "channelMixer",  "colorLookup",  "invert",
    "posterize",          "threshold",     "gradientMap",  "selectiveColor"};

template <class T>
T read(const char* kind, const json& p, const doc::Adjustment* current = nullptr) {
    auto r = parse_adjustment_params(kind, p, current, ColorMode::Rgb);
    EXPECT_TRUE(r) << kind << " " << p.dump() << " " << (r ? "" : r.error().text());
    return r && r->get<T>() ? *r->get<T>() : T{};
}

std::string error(const char* kind, const json& p, const doc::Adjustment* current = nullptr) {
    auto r = parse_adjustment_params(kind, p, current, ColorMode::Rgb);
    return r ? "ok" : r.error().text();
}

TEST(AdjustmentReader, EveryKindReadsNullAndEmptyAsItsDefaults) {
    for (const char* kind : kKinds) {
        auto from_null = parse_adjustment_params(kind, nullptr, nullptr, ColorMode::Rgb);
        auto from_empty = parse_adjustment_params(kind, json::object(), nullptr, ColorMode::Rgb);
        ASSERT_TRUE(from_null) << kind;
        ASSERT_TRUE(from_empty) << kind;
        EXPECT_EQ(*from_null, *from_empty) << kind;
        EXPECT_EQ(doc::command_kind_name(from_null->kind()), kind);
    }
    EXPECT_EQ(read<adj::HueSaturation>("hueSaturation", {}), adj::HueSaturation{});
    EXPECT_EQ(read<adj::PhotoFilter>("photoFilter", {}), adj::PhotoFilter{});
    EXPECT_EQ(read<adj::ChannelMixer>("channelMixer", {}), adj::ChannelMixer{});
    EXPECT_EQ(read<adj::BlackWhite>("blackWhite", {}), adj::BlackWhite{});
}

TEST(AdjustmentReader, ParamsShapeAndKindErrors) {
    for (const json& bad : {json::array(), json("x"), json(3), json(true)}) {
        EXPECT_EQ(error("levels", bad),
                  "invalid parameters for `levels adjustment`: params must be an object");
        EXPECT_EQ(error("nope", bad),
                  "invalid parameters for `nope adjustment`: params must be an object");
    }
    EXPECT_EQ(error("Levels", {}),
              "invalid parameters for `adjustment`: unknown adjustment kind "
              "`Levels`");
    EXPECT_EQ(error("unsupported", {}),
              "invalid parameters for `adjustment`: unknown adjustment kind `unsupported`");
}

TEST(AdjustmentReader, SimpleKindsClampAndRound) {
    EXPECT_EQ(
        read<adj::BrightnessContrast>("brightnessContrast", {{"brightness", 10}, {"foo", "x"}}),
        (adj::BrightnessContrast{10, 0, false}));
    EXPECT_EQ(read<adj::BrightnessContrast>("brightnessContrast", {{"brightness", 500}}).brightness,
              150.0f);
    EXPECT_EQ(error("brightnessContrast", {{"brightness", "5"}}),
              "invalid parameters for `brightnessContrast adjustment`: `brightness` must be a "
              "number");
    EXPECT_EQ(read<adj::BrightnessContrast>("brightnessContrast", {{"contrast", -80}}).contrast,
              -50.0f);
    EXPECT_EQ(
        read<adj::BrightnessContrast>("brightnessContrast", {{"contrast", -80}, {"legacy", true}})
            .contrast,
        -80.0f);
    const doc::Adjustment legacy{adj::BrightnessContrast{0, -80, true}};
    EXPECT_EQ(
        read<adj::BrightnessContrast>("brightnessContrast", {{"legacy", false}}, &legacy).contrast,
        -50.0f);
    for (auto [given, levels] : {std::pair{2.5, 3u}, {3.5, 4u}, {1.0, 2u}, {300.0, 255u}}) {
        EXPECT_EQ(read<adj::Posterize>("posterize", {{"levels", given}}).levels, levels) << given;
    }
    EXPECT_EQ(read<adj::Threshold>("threshold", {{"level", 0}}).level, 1.0f / 255.0f);
    EXPECT_EQ(read<adj::Threshold>("threshold", {{"level", 127.5}}).level, 128.0f / 255.0f);
    const doc::Adjustment half{adj::Threshold{0.5f}};
    EXPECT_EQ(read<adj::Threshold>("threshold", {}, &half).level, 128.0f / 255.0f);
    EXPECT_EQ(read<adj::Exposure>("exposure", {{"exposure", 30}, {"offset", -1}, {"gamma", 0}}),
              (adj::Exposure{20.0f, -0.5f, 0.01f}));
    // Current settings of another kind are ignored.
    const doc::Adjustment vib{adj::Vibrance{50, 50}};
    EXPECT_EQ(read<adj::Exposure>("exposure", {}, &vib), adj::Exposure{});
    EXPECT_EQ(read<adj::Vibrance>("vibrance", {{"vibrance", -10}}, &vib), (adj::Vibrance{-10, 50}));
}

TEST(AdjustmentReader, HueSaturation) {
    const doc::Adjustment plain{
        adj::HueSaturation{-30, 10, 0, false, adj::HueSaturation::default_ranges()}};
    const auto on = read<adj::HueSaturation>("hueSaturation", {{"colorize", true}}, &plain);
    EXPECT_EQ(on.hue, 330.0f);
    EXPECT_EQ(on.saturation, 25.0f);
    const doc::Adjustment colorized{
        adj::HueSaturation{40, 10, 0, true, adj::HueSaturation::default_ranges()}};
    EXPECT_EQ(read<adj::HueSaturation>("hueSaturation", {}, &colorized).saturation, 10.0f);
    const auto reds =
        read<adj::HueSaturation>("hueSaturation", {{"reds", {{"range", {10, 20, 30, 40}}}}});
    EXPECT_EQ(reds.ranges[0].bounds, (std::array<float, 4>{10, 20, 30, 40}));
    EXPECT_EQ(reds.ranges[0].hue, 0.0f);
    EXPECT_EQ(reds.ranges[1], adj::HueSaturation::default_ranges()[1]);
    EXPECT_EQ(error("hueSaturation", {{"reds", 3}}),
              "invalid parameters for `hueSaturation adjustment`: `reds` must be an object");
    EXPECT_EQ(error("hueSaturation", {{"blues", {{"range", {1, 2, 3}}}}}),
              "invalid parameters for `hueSaturation adjustment`: `range` must be an array of 4 "
              "numbers");
    EXPECT_EQ(read<adj::HueSaturation>("hueSaturation", {{"hue", 200}}).hue, 180.0f);
}

TEST(AdjustmentReader, BalanceBlackWhitePhotoFilter) {
    EXPECT_EQ(read<adj::ColorBalance>("colorBalance", {{"midtones", {150, -150, 0}}}).midtones,
              (std::array<float, 3>{100, -100, 0}));
    EXPECT_EQ(error("colorBalance", {{"midtones", {1, 2}}}),
              "invalid parameters for `colorBalance adjustment`: `midtones` must be an array of 3 "
              "numbers");
    EXPECT_FALSE(read<adj::BlackWhite>("blackWhite", {{"tintColor", "#ff0000"}}).tint);
    EXPECT_EQ(*read<adj::BlackWhite>("blackWhite", {{"tint", true}}).tint,
              (std::array<float, 3>{0.882f, 0.827f, 0.702f}));
    const doc::Adjustment tinted{adj::BlackWhite{{40, 60, 40, 60, 20, 80}, {{{1, 0, 0}}}}};
    EXPECT_FALSE(read<adj::BlackWhite>("blackWhite", {{"tint", false}}, &tinted).tint);
    EXPECT_EQ(read<adj::BlackWhite>("blackWhite", {{"reds", 400}}, &tinted).weights[0], 300.0f);
    EXPECT_TRUE(read<adj::BlackWhite>("blackWhite", {{"reds", 10}}, &tinted).tint);
    const auto cool = read<adj::PhotoFilter>("photoFilter", {{"filter", "cooling80"}});
    EXPECT_EQ(cool.color, (std::array<float, 3>{0, 109.0f / 255.0f, 1}));
    EXPECT_EQ(cool.density, 0.25f);
    EXPECT_EQ(read<adj::PhotoFilter>("photoFilter", {{"filter", "cooling80"}, {"color", "#ff0000"}})
                  .color,
              (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(error("photoFilter", {{"filter", "Cooling80"}}),
              "invalid parameters for `photoFilter adjustment`: unknown filter `Cooling80`");
    EXPECT_EQ(error("photoFilter", {{"filter", 3}}),
              "invalid parameters for `photoFilter adjustment`: `filter` must be a preset id");
}

TEST(AdjustmentReader, ChannelMixerAndGradientMap) {
    using Row = std::array<float, 4>;
    const auto mono = read<adj::ChannelMixer>("channelMixer", {{"monochrome", true}});
    EXPECT_EQ(mono.matrix[0], (Row{0.4f, 0.4f, 0.2f, 0}));
    EXPECT_EQ(mono.matrix[1], (Row{0, 1, 0, 0}));
    EXPECT_EQ(read<adj::ChannelMixer>("channelMixer", {{"monochrome", true}, {"gray", nullptr}})
                  .matrix[0],
              (Row{1, 0, 0, 0}));
    EXPECT_EQ(read<adj::ChannelMixer>("channelMixer", {{"gray", {30, 60, 10, 0}}}).matrix[0],
              (Row{0.3f, 0.6f, 0.1f, 0}));
    EXPECT_EQ(read<adj::ChannelMixer>("channelMixer", {{"red", {250, 0, 0, -300}}}).matrix[0],
              (Row{2, 0, 0, -2}));
    const auto sorted = read<adj::GradientMap>(
        "gradientMap", {{"stops", {{1, "#ff0000"}, {{"location", 0}, {"color", "#0000ff"}}}}});
    ASSERT_EQ(sorted.stops.size(), 2u);
    EXPECT_EQ(sorted.stops[0], (adj::GradientMapStop{0.0f, {0, 0, 1}}));
    EXPECT_EQ(read<adj::GradientMap>("gradientMap", {{"stops", {{1.5, "#000000"}, {0, "#ffffff"}}}})
                  .stops[1]
                  .first,
              1.0f);
    json many = json::array();
    for (int i = 0; i < 65; ++i) {
        many.push_back({0, "#000000"});
    }
    const char* stops_msg =
        "invalid parameters for `gradientMap adjustment`: `stops` must be an array of 2..=64 "
        "[location 0..1, colour] pairs";
    EXPECT_EQ(error("gradientMap", {{"stops", many}}), stops_msg);
    EXPECT_EQ(error("gradientMap", {{"stops", {{0, "#000000"}}}}), stops_msg);
    EXPECT_EQ(error("gradientMap", {{"stops", {{"0", "#000000"}, {1, "#000000"}}}}), stops_msg);
    EXPECT_EQ(error("gradientMap", {{"stops", {{0, "#00"}, {1, "#000000"}}}}),
              "invalid parameters for `gradientMap adjustment`: `stops` must be \"#rrggbb\" or "
              "[r, g, b] in 0..1");
}

TEST(AdjustmentReader, SelectiveColor) {
    using Cmyk = std::array<float, 4>;
    EXPECT_EQ(
        read<adj::SelectiveColor>("selectiveColor", {{"reds", {150, -150, 0, 0}}}).adjustments[0],
        (Cmyk{100, -100, 0, 0}));
    EXPECT_EQ(read<adj::SelectiveColor>("selectiveColor", {{"cyan", 20}}), adj::SelectiveColor{});
    const auto both = read<adj::SelectiveColor>(
        "selectiveColor", {{"colors", "blues"}, {"cyan", 20}, {"blues", {1, 2, 3, 4}}});
    EXPECT_EQ(both.adjustments[4], (Cmyk{20, 2, 3, 4}));
    EXPECT_TRUE(
        read<adj::SelectiveColor>("selectiveColor", {{"method", "absolute"}, {"relative", true}})
            .relative);
    EXPECT_EQ(error("selectiveColor", {{"colors", "Reds"}}),
              "invalid parameters for `selectiveColor`: unknown range `Reds` (ranges: reds, "
              "yellows, greens, cyans, blues, magentas, whites, neutrals, blacks)");
    EXPECT_EQ(error("selectiveColor", {{"greens", {1, 2, 3}}}),
              "invalid parameters for `selectiveColor`: `greens` must be an array of 4 numbers "
              "[c, m, y, k]");
    EXPECT_EQ(error("selectiveColor", {{"greens", {1, "x", 3, 4}}}),
              "invalid parameters for `selectiveColor`: `greens` must be a number");
    EXPECT_EQ(error("selectiveColor", {{"method", "both"}}),
              "invalid parameters for `selectiveColor`: `method` must be \"relative\" or "
              "\"absolute\", not `both`");
    const doc::Adjustment current{both};
    const auto whites =
        read<adj::SelectiveColor>("selectiveColor", {{"whites", {5, 5, 5, 5}}}, &current);
    EXPECT_EQ(whites.adjustments[4], both.adjustments[4]);
    EXPECT_EQ(whites.adjustments[6], (Cmyk{5, 5, 5, 5}));
}

TEST(AdjustmentReader, ColorLookup) {
    const auto warm = read<adj::ColorLookup>("colorLookup", {{"lut", "warm"}});
    EXPECT_EQ(warm.name, "Warm Filter");
    EXPECT_EQ(warm.size, 33u);
    EXPECT_FALSE(warm.source);
    EXPECT_EQ(error("colorLookup", {{"lut", "Warm"}}),
              "invalid parameters for `colorLookup`: unknown look `Warm` (built-ins: warm, cool, "
              "tealOrange, bleachBypass, fadedFilm, dayForNight, monoContrast, crossProcess)");
    const std::string cube =
        "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    const auto loaded = read<adj::ColorLookup>("colorLookup", {{"data", cube}, {"dither", true}});
    EXPECT_EQ(loaded.name, "lut.cube");
    EXPECT_EQ(loaded.size, 2u);
    ASSERT_TRUE(loaded.source);
    EXPECT_TRUE(loaded.dither);
    const doc::Adjustment current{loaded};
    const auto none = read<adj::ColorLookup>("colorLookup", {{"lut", "none"}}, &current);
    EXPECT_FALSE(none.lut);
    EXPECT_FALSE(none.source);
    EXPECT_TRUE(none.name.empty());
    EXPECT_TRUE(none.dither);
    const std::string wide = "DOMAIN_MAX 2 2 2\n" + cube;
    EXPECT_EQ(error("colorLookup", {{"data", wide}}),
              "invalid parameters for `colorLookup`: `lut.cube` declares DOMAIN_MIN [0, 0, 0] / "
              "DOMAIN_MAX [2, 2, 2]: Color Lookup applies the plain 0..1 domain, so the look "
              "would shift; honouring a custom domain is not supported yet");
    EXPECT_FALSE(read<adj::ColorLookup>("colorLookup",
                                        {{"interpolation", "tetrahedral"}, {"tetrahedral", false}})
                     .tetrahedral);
    EXPECT_EQ(error("colorLookup", {{"interpolation", "cubic"}}),
              "invalid parameters for `colorLookup`: `interpolation` must be \"trilinear\" or "
              "\"tetrahedral\", not `cubic`");
    EXPECT_EQ(error("colorLookup", {{"file", "/nonexistent/x.cube"}}),
              "invalid parameters for `colorLookup`: can't read /nonexistent/x.cube");
    EXPECT_EQ(error("colorLookup", {{"data", 3}}),
              "invalid parameters for `colorLookup`: `data` must be a string");
}

}  // namespace
}  // namespace velmora::engine::adjust_params
