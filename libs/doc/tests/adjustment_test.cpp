#include "velmora/doc/adjustment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;
using namespace velmora::doc;

TEST(HueBounds, Normalisation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::array<float, 4> in, out;
    };
    const Case cases[] = {
        {{-45, -15, 15, 45}, {-45, -15, 15, 45}},
        {{315, 345, 15, 45}, {-45, -15, 15, 45}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{nan, 0, 0, 0}, {-45, -15, 15, 45}},
        {{10, 5, 20, 30}, {-350, 5, 9, 9}},
        {{-400, -370, -340, -310}, {-40, -10, 20, 50}},
    };
    for (const auto& c : cases) {
        auto r = normalize_hue_bounds(c.in[0], c.in[1], c.in[2], c.in[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(r[i], c.out[i]) << c.in[0] << " #" << i;
    }
}

TEST(CurveTable, IdentityLineAndOrder) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& pts : std::vector<std::vector<std::pair<float, float>>>{
             {}, {{inf, 0.5f}, {0.5f, NAN}}, {{0.3f, 0.9f}}}) {
        auto t = curve_table_from_points(pts);
        ASSERT_EQ(t.size(), 256u);
        for (int i = 0; i < 256; ++i)
            EXPECT_FLOAT_EQ(t[i], i / 255.0f);
    }
    auto line = curve_table_from_points({{1.0f, 0.8f}, {0.0f, 0.2f}});
    EXPECT_FLOAT_EQ(line[0], 0.2f);
    EXPECT_FLOAT_EQ(line[255], 0.8f);
    EXPECT_NEAR(line[51], 0.2f + 0.6f * 0.2f, 1e-6);
    EXPECT_EQ(curve_table_from_points({{0.5f, 2.0f}, {1.0f, 1.0f}, {0.0f, -1.0f}})[0], 0.0f);
}

TEST(PencilPoints, RepeatMissingAndNonFiniteValues) {
    auto p = pencil_points_from_values({0.1f, NAN, 0.7f});
    ASSERT_EQ(p.size(), 256u);
    EXPECT_FLOAT_EQ(p[1].second, 0.1f);
    EXPECT_FLOAT_EQ(p[2].second, 0.7f);
    EXPECT_FLOAT_EQ(p[255].second, 0.7f);
    EXPECT_FLOAT_EQ(p[255].first, 1.0f);
    EXPECT_EQ(pencil_points_from_values({})[5].second, 0.0f);
}

TEST(LevelsTables, FloatAndQuantised) {
    LevelsChannel id;
    auto t = levels_table_float(id, id, 0, 4096);
    ASSERT_EQ(t.size(), 4096u);
    EXPECT_FLOAT_EQ(t[1000], 1000 / 4095.0f);
    EXPECT_TRUE(levels_table_float(id, id, 10, 10).empty());

    LevelsChannel step{0.5f, 0.5f, 1.0f, 0.0f, 1.0f};
    auto s = levels_table_float(id, step, 0, 4096);
    EXPECT_EQ(s[2047], 0.0f);  // 2047 / 4095 < 0.5
    EXPECT_EQ(s[2048], 1.0f);

    // Quantised to 255 levels every entry lies on the grid.
    LevelsChannel g{0.1f, 0.9f, 1.7f, 0.05f, 0.95f};
    auto q = levels_table(id, g, true, 255.0f, 0, 4096);
    for (float v : q)
        EXPECT_FLOAT_EQ(std::round(v * 255.0f), v * 255.0f);
    // Unquantised identity master leaves the channel's result.
    EXPECT_FLOAT_EQ(levels_table(id, id, false, 0.0f, 4095, 4096)[0], 1.0f);
    // A gamma above 1 has a finite slope at 0 and still reaches 1 at the end.
    EXPECT_FLOAT_EQ(levels_map(LevelsChannel{0, 1, 2.0f, 0, 1}, 1.0f, false, 0), 1.0f);
    EXPECT_GT(levels_map(LevelsChannel{0, 1, 2.0f, 0, 1}, 0.25f, false, 0), 0.25f);
}

TEST(Adjustment, NewValuesAndNames) {
    auto levels = Adjustment::make(Adjustment::Kind::Levels, ColorMode::Cmyk);
    EXPECT_EQ(levels.get<Adjustment::Levels>()->space, AdjustmentSpace::Cmyk);
    EXPECT_EQ(
        Adjustment::make(Adjustment::Kind::Curves, ColorMode::Lab).get<Adjustment::Curves>()->space,
        AdjustmentSpace::Lab);
    EXPECT_EQ(Adjustment::make(Adjustment::Kind::Curves, ColorMode::Indexed)
                  .get<Adjustment::Curves>()
                  ->master,
              kIdentityCurve);
    auto hs = Adjustment::make(Adjustment::Kind::HueSaturation, ColorMode::Rgb);
    const auto& ranges = hs.get<Adjustment::HueSaturation>()->ranges;
    EXPECT_EQ(ranges[0].bounds, (std::array<float, 4>{-45, -15, 15, 45}));
    EXPECT_EQ(ranges[5].bounds, (std::array<float, 4>{255, 285, 315, 345}));
    EXPECT_FLOAT_EQ(Adjustment::make(Adjustment::Kind::Threshold, ColorMode::Rgb)
                        .get<Adjustment::Threshold>()
                        ->level,
                    128.0f / 255.0f);
    EXPECT_EQ(Adjustment::make(Adjustment::Kind::Posterize, ColorMode::Rgb).kind(),
              Adjustment::Kind::Posterize);
    for (std::size_t i = 0; i + 1 < Adjustment::kKindCount; ++i) {
        auto k = static_cast<Adjustment::Kind>(i);
        EXPECT_EQ(parse_command_kind(command_kind_name(k)), k);
    }
    EXPECT_FALSE(parse_command_kind("").has_value());
    EXPECT_FALSE(parse_command_kind("Levels").has_value());
}

TEST(Adjustment, DebugFormNamesKindAndFields) {
    EXPECT_EQ(to_debug_string(Adjustment::make(Adjustment::Kind::Invert, ColorMode::Rgb)),
              "Invert");
    EXPECT_EQ(to_debug_string(Adjustment::make(Adjustment::Kind::Exposure, ColorMode::Rgb)),
              "Exposure { exposure: 0.0, offset: 0.0, gamma: 1.0 }");
    EXPECT_EQ(to_debug_string(Adjustment::make(Adjustment::Kind::GradientMap, ColorMode::Rgb)),
              "GradientMap { stops: [(0.0, [0.0, 0.0, 0.0]), (1.0, [1.0, 1.0, 1.0])], reverse: "
              "false, dither: false }");
}
