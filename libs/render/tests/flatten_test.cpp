// Flattening float RGBA to 8-bit: the rounding of every channel, short inputs and empty rects,
// and bytes that do not depend on the thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <tbb/task_arena.h>

#include "velmora/render/flatten.hpp"

namespace velmora::render {
namespace {

TEST(Flatten, ChannelRounding) {
    const Rect r{5, 7, 8, 8};
    std::vector<compose::Rgba> px{
        {0.25f, 0.5f, 1.2f, -0.3f}, {NAN, 1.0f, 0.0f, 0.5f}, {INFINITY, -INFINITY, 0.998f, 0.002f}};
    const auto img = flatten_rgba_f32_to_rgba8(r, px);
    ASSERT_EQ(img.width, 3u);
    ASSERT_EQ(img.height, 1u);
    const std::vector<std::uint8_t> want{64, 128, 255, 0, 0, 255, 0, 128, 255, 0, 254, 1};
    EXPECT_EQ(std::vector<std::uint8_t>(img.bytes.begin(), img.bytes.end()), want);
}

TEST(Flatten, EmptyAndShortInputs) {
    EXPECT_TRUE(flatten_rgba_f32_to_rgba8(Rect{3, 3, 3, 9}, {}).bytes.empty());
    EXPECT_EQ(flatten_rgba_f32_to_rgba8(Rect{3, 3, 1, 9}, {}).width, 0u);
    const std::vector<compose::Rgba> one{{1, 1, 1, 1}};
    const auto img = flatten_rgba_f32_to_rgba8(Rect{0, 0, 4, 5}, one);
    ASSERT_EQ(img.bytes.size(), 80u);
    EXPECT_EQ(img.bytes[3], 255);
    for (std::size_t i = 4; i < img.bytes.size(); ++i)
        ASSERT_EQ(img.bytes[i], 0) << i;
}

TEST(Flatten, SameBytesOnOneThread) {
    const Rect r{0, 0, 301, 257};  // several chunks, the last one partial
    compose::RgbaImage in = compose::RgbaImage::transparent(r);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-0.2f, 1.2f);
    for (auto& p : in.pixels)
        p = {d(rng), d(rng), d(rng), d(rng)};
    const auto pool = flatten_rgba_f32_to_rgba8(in);
    tbb::task_arena one(1);
    Rgba8Image single;
    one.execute([&] { single = flatten_rgba_f32_to_rgba8(in); });
    EXPECT_TRUE(std::equal(pool.bytes.begin(), pool.bytes.end(), single.bytes.begin()));
    for (std::size_t i = 0; i < 4 * in.pixels.size(); i += 997)
        EXPECT_EQ(pool.bytes[i],
                  static_cast<std::uint8_t>(std::floor(std::min(
                      std::clamp(in.pixels[i / 4][i % 4], 0.0f, 1.0f) * 255.0f + 0.5f, 255.0f))));
}

}  // namespace
}  // namespace velmora::render
