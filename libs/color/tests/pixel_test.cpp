// The sample codec and the colour-mode conversion of one pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "velmora/color/cmyk.hpp"
#include "velmora/color/color.hpp"
#include "velmora/color/pixel.hpp"

namespace velmora::color {
namespace {

std::vector<std::uint8_t> encode(SampleFormat s, float v) {
    const PixelFormat f{ColorMode::Grayscale, s, false};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(f.bytes_per_pixel()), 0xEE);
    const float in[1] = {v};
    encode_pixel(f, in, out);
    return out;
}

TEST(SampleRule, EncodingCases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float v;
        unsigned u8;
        unsigned u16;
    } cases[] = {
        {0.5f, 128, 32768}, {1.2f, 255, 65535}, {-0.3f, 0, 0},          {nan, 0, 0},
        {1.0f, 255, 65535}, {0.00001f, 0, 1},   {0.998f, 254, 65404},   {-0.0f, 0, 0},
        {1.7f, 255, 65535}, {-0.2f, 0, 0},      {INFINITY, 255, 65535},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(SampleFormat::U8, c.v)[0], c.u8) << c.v;
        const auto b = encode(SampleFormat::U16, c.v);
        EXPECT_EQ(b[0] | (b[1] << 8), static_cast<int>(c.u16)) << c.v;  // little-endian
    }
}

TEST(SampleRule, F32IsStoredUnchanged) {
    for (float v : {1.7f, -0.2f, 1.5f, -0.0f}) {
        const auto b = encode(SampleFormat::F32, v);
        float back;
        std::memcpy(&back, b.data(), 4);
        EXPECT_EQ(std::memcmp(&back, &v, 4), 0) << v;
        EXPECT_EQ(sample_to_f32(b, SampleFormat::F32, 0), v);
    }
    const auto n = encode(SampleFormat::F32, NAN);
    EXPECT_TRUE(std::isnan(sample_to_f32(n, SampleFormat::F32, 0)));
}

TEST(SampleRule, DecodeThenEncodeGivesEveryValueBack) {
    for (unsigned v = 0; v < 256; ++v) {
        const std::uint8_t b = static_cast<std::uint8_t>(v);
        const float f = sample_to_f32({&b, 1}, SampleFormat::U8, 0);
        EXPECT_EQ(f, static_cast<float>(v) / 255.0f);
        ASSERT_EQ(encode(SampleFormat::U8, f)[0], v);
    }
    for (unsigned v = 0; v < 65536; ++v) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v & 0xFF),
                                   static_cast<std::uint8_t>(v >> 8)};
        const float f = sample_to_f32(b, SampleFormat::U16, 0);
        const auto e = encode(SampleFormat::U16, f);
        ASSERT_EQ(e[0] | (e[1] << 8), static_cast<int>(v));
    }
}

TEST(SampleRule, IndexCountsSamplesNotBytes) {
    const std::uint8_t b[6] = {0, 0, 0xFF, 0xFF, 0x00, 0x80};
    EXPECT_EQ(sample_to_f32(b, SampleFormat::U16, 1), 1.0f);
    EXPECT_EQ(sample_to_f32(b, SampleFormat::U16, 2), 32768.0f / 65535.0f);
    EXPECT_EQ(sample_to_f32(b, SampleFormat::U8, 5), 128.0f / 255.0f);
}

TEST(SampleRule, EncodeWritesOnlyTheSamplesGiven) {
    const PixelFormat f{ColorMode::Rgb, SampleFormat::U8, true};
    std::vector<std::uint8_t> out(4, 9);
    const float two[2] = {1.0f, 0.0f};
    encode_pixel(f, two, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 0, 9, 9}));
    const float six[6] = {0, 0, 0, 1, 1, 1};  // extra samples ignored
    encode_pixel(f, six, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 0, 255}));
}

TEST(SampleRule, ShortBuffersAreCallerErrorsNotStrayAccesses) {
    const PixelFormat cmyk{ColorMode::Cmyk, SampleFormat::U16, true};
    const float three[3] = {0, 0, 0};
    EXPECT_THROW(pixel_to_rgba(cmyk, three), std::out_of_range);
    EXPECT_THROW(convert_pixel(cmyk, {ColorMode::Rgb, SampleFormat::U8, true}, three),
                 std::out_of_range);
    std::vector<std::uint8_t> small(3);
    EXPECT_THROW(encode_pixel(cmyk, three, small), std::out_of_range);
    const std::uint8_t b[3] = {1, 2, 3};
    EXPECT_THROW(sample_to_f32(b, SampleFormat::U16, 1), std::out_of_range);
    EXPECT_THROW(sample_to_f32(b, SampleFormat::F32, 0), std::out_of_range);
}

TEST(PixelRgba, ByMode) {
    const float gray[2] = {0.25f, 0.5f};
    EXPECT_EQ(pixel_to_rgba({ColorMode::Grayscale, SampleFormat::U8, true}, gray),
              (std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.5f}));
    EXPECT_EQ(pixel_to_rgba({ColorMode::Duotone, SampleFormat::U8, false}, gray)[3], 1.0f);
    const float rgb[3] = {1.5f, -0.5f, 0.25f};  // not clamped
    EXPECT_EQ(pixel_to_rgba({ColorMode::Multichannel, SampleFormat::F32, false}, rgb),
              (std::array<float, 4>{1.5f, -0.5f, 0.25f, 1.0f}));
    const float lab[3] = {1.0f, 128.0f / 255.0f, 128.0f / 255.0f};
    for (float v : pixel_to_rgba({ColorMode::Lab, SampleFormat::U8, false}, lab))
        EXPECT_NEAR(v, 1.0f, 1e-3);
}

TEST(PixelRgba, RgbaToGrayUsesConversionLuma) {
    const PixelFormat g{ColorMode::Grayscale, SampleFormat::U8, false};
    EXPECT_EQ(rgba_to_pixel(g, {1, 0, 0, 1}), (std::vector<float>{0.299f}));
    EXPECT_NEAR(rgba_to_pixel(g, {1, 1, 1, 1})[0], 1.0f, 1e-6);
    EXPECT_EQ(rgba_to_pixel({ColorMode::Rgb, SampleFormat::U8, true}, {0.1f, 0.2f, 0.3f, 0.4f}),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST(ConvertPixel, AlphaRules) {
    const PixelFormat rgba{ColorMode::Rgb, SampleFormat::U8, true};
    const PixelFormat rgb{ColorMode::Rgb, SampleFormat::U16, false};
    const float px[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(convert_pixel(rgba, rgb, px), (std::vector<float>{0.1f, 0.2f, 0.3f}));
    const float g[1] = {0.6f};
    EXPECT_EQ(convert_pixel({ColorMode::Grayscale, SampleFormat::U8, false},
                            {ColorMode::Grayscale, SampleFormat::F32, true}, g),
              (std::vector<float>{0.6f, 1.0f}));
    // Between modes the source alpha (1 without one) is kept only when the target has alpha.
    EXPECT_EQ(convert_pixel(rgba, {ColorMode::Grayscale, SampleFormat::U8, true}, px).back(), 0.4f);
    EXPECT_EQ(convert_pixel(rgb, {ColorMode::Lab, SampleFormat::U8, true}, px).size(), 4u);
    EXPECT_EQ(convert_pixel(rgb, {ColorMode::Lab, SampleFormat::U8, true}, px).back(), 1.0f);
}

TEST(ConvertPixel, CmykToLabGoesThroughRgb) {
    set_thread_cmyk_conversion(nullptr);
    const PixelFormat cmyk{ColorMode::Cmyk, SampleFormat::U8, true};
    const PixelFormat lab{ColorMode::Lab, SampleFormat::U8, true};
    const float px[5] = {0.2f, 0.4f, 0.1f, 0.3f, 0.9f};
    EXPECT_EQ(convert_pixel(cmyk, lab, px), rgba_to_pixel(lab, pixel_to_rgba(cmyk, px)));
}

}  // namespace
}  // namespace velmora::color
