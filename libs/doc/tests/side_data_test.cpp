#include "velmora/doc/side_data.hpp"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::doc;

TEST(Guides, ColoursFollowTheirGuides) {
    Guides g;
    g.vertical = {10.0};
    g.horizontal = {10.0, 20.0};
    g.set_color(true, 10.0, std::array<std::uint8_t, 3>{255, 0, 0});
    g.set_color(false, 20.0, std::array<std::uint8_t, 3>{0, 255, 0});
    g.set_color(true, 10.0, std::array<std::uint8_t, 3>{0, 0, 255});
    ASSERT_EQ(g.colors.size(), 2u);
    EXPECT_EQ(g.colors.back().rgb, (std::array<std::uint8_t, 3>{0, 0, 255}));
    g.vertical = {11.0};  // moved: a horizontal guide at 10 does not keep the vertical colour
    g.prune_colors();
    ASSERT_EQ(g.colors.size(), 1u);
    EXPECT_FALSE(g.colors[0].vertical);
    g.set_color(false, 20.0, std::nullopt);
    EXPECT_TRUE(g.colors.empty());
}

TEST(RectSubtract, Table) {
    struct Case {
        Rect r;
        std::vector<Rect> others;
        std::vector<Rect> want;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {{0, 0, 10, 10}}, {}},
        {{0, 0, 10, 10}, {}, {{0, 0, 10, 10}}},
        {{0, 0, 0, 10}, {}, {}},
        {{0, 0, 10, 10},
         {{3, 3, 6, 6}},
         {{0, 0, 10, 3}, {0, 3, 3, 6}, {6, 3, 10, 6}, {0, 6, 10, 10}}},
        {{0, 0, 10, 10}, {{-5, -5, 5, 20}}, {{5, 0, 10, 10}}},
        {{0, 0, 10, 10}, {{0, 0, 5, 5}, {0, 5, 5, 10}}, {{5, 0, 10, 10}}},
        {{0, 0, 10, 10},
         {{0, 0, 5, 3}, {0, 6, 5, 10}},
         {{5, 0, 10, 3}, {0, 3, 10, 6}, {5, 6, 10, 10}}},
        {{0, 0, 10, 10}, {{20, 20, 30, 30}}, {{0, 0, 10, 10}}},
    };
    for (const auto& c : cases) {
        auto got = rect_subtract(c.r, c.others);
        ASSERT_EQ(got.size(), c.want.size()) << to_debug_string(c.r);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], c.want[i]) << i << ": " << to_debug_string(got[i]);
        }
    }
}

TEST(Duotone, InkCurvesAndDisplayColour) {
    DuotoneInk black{"Black", {0, 0, 0}, {}};
    Duotone d{{black}, std::nullopt};
    for (float g : {0.0f, 0.25f, 1.0f}) {
        auto rgb = d.rgb_at(g);
        EXPECT_FLOAT_EQ(rgb[0], g);
        EXPECT_FLOAT_EQ(rgb[2], g);
    }
    EXPECT_EQ(Duotone{}.rgb_at(0.3f), (std::array<float, 3>{1, 1, 1}));

    DuotoneInk one{"A", {1, 0, 0}, {{0.2f, 0.7f}}};
    EXPECT_FLOAT_EQ(one.curve_value(0.0f), 0.7f);
    EXPECT_FLOAT_EQ(one.curve_value(0.9f), 0.7f);
    DuotoneInk two{"B", {0, 0, 1}, {{0.0f, 0.0f}, {1.0f, 0.5f}}};
    EXPECT_FLOAT_EQ(two.curve_value(0.5f), 0.25f);
    EXPECT_FLOAT_EQ(two.curve_value(1.5f), 0.5f);
    DuotoneInk flat{"C", {0, 0, 1}, {{0.5f, 0.2f}, {0.5f, 0.9f}}};  // zero-width segment
    EXPECT_FLOAT_EQ(flat.curve_value(0.5f), 0.2f);
    EXPECT_FLOAT_EQ(flat.curve_value(0.7f), 0.9f);
}

TEST(MeasurementScale, DefaultIsExact) {
    EXPECT_TRUE(MeasurementScale::make_default().is_default());
    MeasurementScale s;
    s.units = "Pixels";
    EXPECT_FALSE(s.is_default());
    MeasurementScale t;
    t.pixel_length = 1.0000001;
    EXPECT_FALSE(t.is_default());
}
