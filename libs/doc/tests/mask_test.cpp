#include "velmora/doc/mask.hpp"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::doc;

TEST(Mask, RevealAndHideAll) {
    std::vector<float> out{9.0f};
    Mask::reveal_all().read_region(Rect{-3, -3, 2, 1}, out);
    EXPECT_EQ(out, std::vector<float>(20, 1.0f));
    Mask::hide_all().read_region(Rect{0, 0, 3, 2}, out);
    EXPECT_EQ(out, std::vector<float>(6, 0.0f));
    Mask::hide_all().read_region(Rect{5, 5, 5, 9}, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Mask::hide_all().surface.tile_count(), 0u);
    EXPECT_EQ(Mask::hide_all().surface.format(),
              (PixelFormat{ColorMode::Grayscale, SampleFormat::U8, false}));
}

TEST(Mask, DensityAndDisabled) {
    Mask m = Mask::hide_all();
    m.surface.set_pixel(1, 0, std::array<float, 1>{1.0f});
    m.density = 0.5f;
    std::vector<float> out;
    m.read_region(Rect{0, 0, 2, 1}, out);
    EXPECT_EQ(out, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(m.value_at(0, 0), 0.5f);
    EXPECT_EQ(m.value_at(1, 0), 1.0f);
    m.density = 0.0f;
    m.read_region(Rect{0, 0, 2, 1}, out);
    EXPECT_EQ(out, (std::vector<float>{1.0f, 1.0f}));
    m.density = 1.0f;
    m.enabled = false;
    m.read_region(Rect{0, 0, 2, 1}, out);
    EXPECT_EQ(out, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(m.value_at(0, 0), 1.0f);
}

TEST(Mask, ValueAtUsesFloorTilesAndDefaultPixel) {
    Mask m = Mask::reveal_all();
    m.surface.set_pixel(-1, 5, std::array<float, 1>{0.0f});
    EXPECT_EQ(m.value_at(-1, 5), 0.0f);    // tile column -1, column 255
    EXPECT_EQ(m.value_at(255, 5), 1.0f);   // tile column 0 is not stored
    EXPECT_EQ(m.value_at(-257, 5), 1.0f);  // tile column -2, default pixel
    m.density = 0.25f;
    EXPECT_EQ(m.value_at(-1, 5), 0.75f);
    EXPECT_EQ(m.value_at(1000, 1000), 1.0f);
}

TEST(Mask, SurfacesWithMoreSamplesReadTheFirst) {
    Mask m;
    m.surface =
        raster::Surface::new_transparent(PixelFormat{ColorMode::Rgb, SampleFormat::U16, true});
    m.surface.set_pixel(0, 0, std::array<float, 4>{0.2f, 0.9f, 0.9f, 1.0f});
    std::vector<float> out;
    m.read_region(Rect{0, 0, 2, 1}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0], 0.2f, 1e-4);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_NEAR(m.value_at(0, 0), 0.2f, 1e-4);
}

TEST(BlendIf, SetChannelRangeKeepsNoFullTail) {
    BlendIf b;
    BlendIfEntry limited{BlendRange{{10, 20}, {255, 255}}, BlendRange{}};
    b.set_channel_range(3, limited);
    ASSERT_EQ(b.ranges.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(b.ranges[i].first.is_full());
        EXPECT_TRUE(b.ranges[i].second.is_full());
    }
    EXPECT_TRUE(b.limits());
    b.set_channel_range(3, BlendIfEntry{});
    EXPECT_TRUE(b.ranges.empty());
    EXPECT_FALSE(b.limits());
}

TEST(Knockout, Parse) {
    EXPECT_EQ(parse_knockout("Deep"), Knockout::deep);
    EXPECT_EQ(parse_knockout("SHALLOW"), Knockout::shallow);
    EXPECT_EQ(parse_knockout("none"), Knockout::none);
    EXPECT_FALSE(parse_knockout("deeper").has_value());
    EXPECT_FALSE(parse_knockout("").has_value());
}
