#include "velmora/doc/shared.hpp"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::doc;

TEST(LabelColor, ParseLowerCaseNamesOnly) {
    EXPECT_EQ(parse_label_color("gray"), LabelColor::Gray);
    EXPECT_EQ(parse_label_color("fuchsia"), LabelColor::Fuchsia);
    EXPECT_FALSE(parse_label_color("grey").has_value());
    EXPECT_FALSE(parse_label_color("None").has_value());
    EXPECT_FALSE(parse_label_color("").has_value());
    for (std::size_t i = 0; i < kLabelColorCount; ++i) {
        auto c = static_cast<LabelColor>(i);
        EXPECT_EQ(parse_label_color_name(name(c)), c);
    }
}

TEST(Artboard, DerivedFormatting) {
    EXPECT_EQ(to_debug_string(ArtboardBackground::white()), "White");
    EXPECT_EQ(
        to_debug_string(ArtboardBackground::custom_color(Color{ColorMode::Rgb, {1, 0, 0, 0}, 1})),
        "Custom(Color { mode: Rgb, c: [1.0, 0.0, 0.0, 0.0], alpha: 1.0 })");
    Artboard a{{0, 0, 390, 844}, ArtboardBackground::transparent(), "iPhone"};
    EXPECT_EQ(to_debug_string(a),
              "Artboard { rect: Rect { x0: 0, y0: 0, x1: 390, y1: 844 }, background: "
              "Transparent, preset: \"iPhone\" }");
    EXPECT_EQ(ArtboardBackground::white(), ArtboardBackground{});
    EXPECT_NE(ArtboardBackground::white(), ArtboardBackground::black());
}

TEST(SharedBytes, EqualByIdentityOrContent) {
    SharedBytes a(std::vector<std::uint8_t>{1, 2, 3});
    SharedBytes b = a;
    EXPECT_TRUE(a.shares_with(b));
    EXPECT_EQ(a, SharedBytes(std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_NE(a, SharedBytes(std::vector<std::uint8_t>{1, 2}));
}
