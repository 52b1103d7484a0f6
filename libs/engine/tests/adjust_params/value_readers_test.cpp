// The lenient key readers: null equals absent, numbers clamp, wrong types name the key.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "adjust_params/adjust_params.hpp"

namespace velmora::engine::adjust_params {
namespace {

using nlohmann::json;

AdjustmentParamsCtx ctx_of(const json& p) {
    return {"levels adjustment", &p};
}

TEST(AdjustValueReaders, NumbersClampAndWrongTypesNameTheKey) {
    struct Case {
        json params;
        float expected;
        const char* error;
    };
    const Case cases[] = {
        {json::object(), 7.0f, nullptr},
        {{{"v", nullptr}}, 7.0f, nullptr},
        {{{"v", 1e9}}, 255.0f, nullptr},
        {{{"v", -3}}, 0.0f, nullptr},
        {{{"v", 5}}, 5.0f, nullptr},
        {{{"v", 2.5}}, 2.5f, nullptr},
        {{{"v", 1e300}}, 255.0f, nullptr},
        {{{"v", "12"}}, 0.0f, "invalid parameters for `levels adjustment`: `v` must be a number"},
        {{{"v", true}}, 0.0f, "invalid parameters for `levels adjustment`: `v` must be a number"},
    };
    for (const auto& c : cases) {
        auto r = read_f32_param(ctx_of(c.params), "v", 7.0f, 0.0f, 255.0f);
        if (c.error) {
            ASSERT_FALSE(r) << c.params.dump();
            EXPECT_EQ(r.error().text(), c.error);
        } else {
            ASSERT_TRUE(r) << c.params.dump();
            EXPECT_EQ(*r, c.expected) << c.params.dump();
        }
    }
    // A default outside the range is pulled into it.
    const json empty = json::object();
    EXPECT_EQ(*read_f32_param(ctx_of(empty), "v", 400.0f, 0.0f, 255.0f), 255.0f);
}

TEST(AdjustValueReaders, BooleansObjectsAndArrays) {
    const json p = {{"b", 1},
                    {"o", 3},
                    {"a2", json::array({1, 2})},
                    {"ax", json::array({1, "x", 3})},
                    {"ok", json::array({1, 2e7, -3})},
                    {"n", nullptr}};
    const auto c = ctx_of(p);
    EXPECT_EQ(read_bool_param(c, "b", false).error().detail(), "`b` must be true or false");
    EXPECT_EQ(*read_bool_param(c, "n", true), true);
    EXPECT_EQ(read_object_param(c, "o").error().detail(), "`o` must be an object");
    EXPECT_FALSE(read_object_param(c, "n")->has_value());
    EXPECT_EQ(read_f32_array_param(c, "a2", 3).error().detail(),
              "`a2` must be an array of 3 numbers");
    EXPECT_EQ(read_f32_array_param(c, "ax", 3).error().detail(), "`ax` must be a number");
    EXPECT_EQ(**read_f32_array_param(c, "ok", 3), (std::vector<float>{1, 1000000, -3}));
    EXPECT_FALSE(read_f32_array_param(c, "n", 3)->has_value());
}

TEST(AdjustValueReaders, Colours) {
    const RgbColor orange{1.0f, 128.0f / 255.0f, 0.0f};
    for (const char* s : {"#FF8000", "ff8000", "##ff8000", "#ff8000cc"}) {
        auto c = parse_rgb_color_value("x", "color", json(s));
        ASSERT_TRUE(c) << s;
        EXPECT_EQ(*c, orange) << s;
    }
    const char* msg = "`color` must be \"#rrggbb\" or [r, g, b] in 0..1";
    for (const json& bad : {json("#f80"), json("#gg8000"), json::array({0.5, 0.5}),
                            json::array({0.5, "a", 0}), json(3), json(nullptr)}) {
        auto c = parse_rgb_color_value("x", "color", bad);
        ASSERT_FALSE(c) << bad.dump();
        EXPECT_EQ(c.error().detail(), msg) << bad.dump();
    }
    EXPECT_EQ(*parse_rgb_color_value("x", "color", json::array({0.5, 2, -1, 7})),
              (RgbColor{0.5f, 1.0f, 0.0f}));
}

TEST(AdjustValueReaders, MixerRowAndTargetKeys) {
    const float given[] = {250.0f, 50.0f};
    EXPECT_EQ(channel_mixer_row(given), (std::array<float, 4>{2.0f, 0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(params_object_map(nullptr), json::object());
    EXPECT_EQ(params_object_map(3), json::object());
    EXPECT_EQ(params_object_map(json::array({1})), json::object());
    const json p = {{"layer", 3},      {"__kind", "levels"}, {"gamma", 1.2},
                    {"coalesce", "k"}, {"channel", "red"},   {"targetChannel", 1}};
    EXPECT_EQ(params_object_map(p), (json{{"gamma", 1.2}}));
}

}  // namespace
}  // namespace velmora::engine::adjust_params
