#include "velmora/doc/pattern.hpp"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::doc;

namespace {

Pattern pat(std::string id, std::string name, std::uint32_t w = 4, std::uint32_t h = 4,
            SampleFormat s = SampleFormat::U8) {
    return Pattern{std::move(id), std::move(name), w, h,
                   raster::Surface::new_transparent(PixelFormat{ColorMode::Rgb, s, true})};
}

}  // namespace

TEST(Unlocalize, Table) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"$$$/Presets/Patterns/Bubbles=Bubbles", "Bubbles"},
        {"$$$/a=b=c", "b=c"},
        {"$$$/Key=", ""},
        {"$$$/NoValue", "$$$/NoValue"},
        {"$$$/", "$$$/"},
        {"Name\0\0"s, "Name"},
        {"Name \0"s, "Name "},
        {"$$$/K=v\0"s, "v"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(unlocalize_ps_string(in), out) << in;
}

TEST(FindPattern, IdThenExactNameThenFoldedDisplayName) {
    std::vector<Pattern> list;
    list.push_back(pat("p1", "BUBBLES"));
    list.push_back(pat("p2", "bubbles"));
    list.push_back(pat("p3", "$$$/Presets/Leaves=Leaves"));
    EXPECT_EQ(find_pattern(list, "p3", "bubbles")->id, "p3");
    EXPECT_EQ(find_pattern(list, "stale", "bubbles")->id, "p2");  // exact name beats folding
    EXPECT_EQ(find_pattern(list, "", "Bubbles")->id, "p1");       // folded, first in order
    EXPECT_EQ(find_pattern(list, "", "leaves")->id, "p3");
    EXPECT_EQ(find_pattern(list, "", ""), nullptr);
    EXPECT_EQ(find_pattern(list, "nope", ""), nullptr);
    EXPECT_EQ(find_pattern(list, "", "leave"), nullptr);
    EXPECT_EQ(list[2].display_name(), "Leaves");
}

TEST(PatternSize, CapsBySampleFormat) {
    EXPECT_EQ(pat("", "", 0, 10).size_problem(), "it is empty");
    EXPECT_FALSE(pat("", "", 8192, 8192).size_problem().has_value());
    EXPECT_EQ(pat("", "", 8192, 8193).size_problem(),
              "it is 8192 \u00d7 8193 px at 8 bits per channel, and a pattern of that depth "
              "paints up to 67108864 px in all");
    EXPECT_FALSE(pat("", "", 8192, 4096, SampleFormat::U16).size_problem().has_value());
    EXPECT_TRUE(pat("", "", 8192, 4097, SampleFormat::U16).size_problem().has_value());
    EXPECT_FALSE(pat("", "", 4096, 4096, SampleFormat::F32).size_problem().has_value());
    EXPECT_EQ(pat("", "", 4096, 4097, SampleFormat::F32).size_problem(),
              "it is 4096 \u00d7 4097 px at 32 bits per channel, and a pattern of that depth "
              "paints up to 16777216 px in all");
    EXPECT_TRUE(pat("", "", 0xFFFFFFFFu, 0xFFFFFFFFu).size_problem().has_value());
}
