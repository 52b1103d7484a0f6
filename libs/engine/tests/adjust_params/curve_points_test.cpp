// Curve values in params: pairs merged and counted, drawn levels, and the conversions between
// point and drawn curves.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "adjust_params/adjust_params.hpp"
#include "velmora/compose/effects_paint.hpp"

namespace velmora::engine::adjust_params {
namespace {

using nlohmann::json;

constexpr const char* kPairsMsg =
    "`points` must be an array of 2..=19 [input, output] pairs in 0..255";

json distinct_pairs(int n) {
    json a = json::array();
    for (int i = 0; i < n; ++i) {
        a.push_back(json::array({i * 10, i * 10}));
    }
    return a;
}

TEST(CurvePoints, PairsAreSortedMergedAndCounted) {
    struct Case {
        json value;
        std::size_t points;  // 0: refused
    };
    json twenty_two_merge = distinct_pairs(20);
    twenty_two_merge[1] = json::array({0.3, 5});
    const Case cases[] = {
        {json::array({json::array({0, 0}), json::array({255, 255})}), 2},
        {json::array({json::array({0, 0}), json::array({0.3, 10}), json::array({255, 255})}), 2},
        {json::array({json::array({0, 0}), json::array({0, 0})}), 0},
        {distinct_pairs(19), 19},
        {distinct_pairs(20), 0},
        {twenty_two_merge, 19},
        {json::array({json::array({0, 0}), json::array({255.0000005, 255})}), 2},
        {json::array({json::array({0, 0}), json::array({256, 255})}), 0},
        {json::array({json::array({-0.5, 0}), json::array({255, 255})}), 0},
        {json::array({json::array({0, 0}), json::array({1, "x"})}), 0},
        {json::array({json::array({0, 0, 0}), json::array({1, 1})}), 0},
        {json::array(), 0},
        {json("x"), 0},
    };
    for (const auto& c : cases) {
        auto r = read_curve_value("curves adjustment", "points", c.value, false);
        if (c.points == 0) {
            ASSERT_FALSE(r) << c.value.dump();
            EXPECT_EQ(r.error().detail(), kPairsMsg) << c.value.dump();
        } else {
            ASSERT_TRUE(r) << c.value.dump();
            EXPECT_EQ(r->size(), c.points) << c.value.dump();
        }
    }
    json sixty_five = json::array();
    for (int i = 0; i < 65; ++i) {
        sixty_five.push_back(json::array({0, 0}));
    }
    EXPECT_FALSE(parse_curve_points("c", "points", sixty_five));
    auto sorted = parse_curve_points("c", "points",
                                     json::array({json::array({255, 0}), json::array({0, 255})}));
    EXPECT_EQ(*sorted, (doc::CurvePoints{{0, 1}, {1, 0}}));
    auto edge = parse_curve_points(
        "c", "points", json::array({json::array({0, 0}), json::array({255.0000005, 255})}));
    EXPECT_EQ(edge->back().input, 1.0f);
}

TEST(CurvePoints, DrawnLevels) {
    json ramp = json::array();
    for (int i = 0; i < 256; ++i) {
        ramp.push_back(i);
    }
    EXPECT_EQ(*read_curve_value("c", "points", ramp, false), doc::kIdentityCurve);
    auto drawn = read_curve_value("c", "points", ramp, true);
    ASSERT_EQ(drawn->size(), 256u);
    EXPECT_EQ((*drawn)[17].input, 17.0f / 255.0f);
    json short_ramp = ramp;
    short_ramp.erase(short_ramp.size() - 1);
    EXPECT_EQ(read_curve_value("c", "red", short_ramp, false).error().detail(),
              "`red` must be 256 output levels in 0..255 (a pencil-drawn map) or [input, output] "
              "pairs");
}

TEST(CurvePoints, DrawingAndFitting) {
    const doc::CurvePoints drawn = points_to_pencil(doc::kIdentityCurve);
    ASSERT_EQ(drawn.size(), 256u);
    for (std::size_t i = 0; i < 256; i += 51) {
        EXPECT_NEAR(drawn[i].output, i / 255.0f, 1e-5f);
    }
    // An S curve drawn by hand is fitted within one level, with the ends at 0 and 1.
    doc::CurvePoints s;
    for (int i = 0; i < 256; ++i) {
        const float x = i / 255.0f;
        s.push_back({x, 0.5f - 0.5f * std::cos(x * 3.14159265f)});
    }
    const doc::CurvePoints fitted = pencil_to_points(s);
    ASSERT_GE(fitted.size(), 3u);
    ASSERT_LE(fitted.size(), 16u);
    EXPECT_EQ(fitted.front().input, 0.0f);
    EXPECT_EQ(fitted.back().input, 1.0f);
    const auto lut = compose::curve_lut_from_points(fitted);
    for (int i = 0; i < 256; ++i) {
        const float v = lut[static_cast<std::size_t>(std::lround(i / 255.0 * 4095))];
        EXPECT_NEAR(v, s[i].output, 1.5f / 255.0f) << i;
    }
}

}  // namespace
}  // namespace velmora::engine::adjust_params
