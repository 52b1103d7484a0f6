// The codec image buffer: construction checks, float encoding and layout/sample conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velmora/codecs/image.hpp"

namespace velmora::codecs {
namespace {

TEST(CodecImage, MakeChecksLengthAndOverflow) {
    EXPECT_TRUE(CodecImage::make(2, 2, CodecLayout::Rgb, CodecSampleType::U8,
                                 std::vector<std::uint8_t>(12)));
    auto bad = CodecImage::make(2, 2, CodecLayout::Rgb, CodecSampleType::U8,
                                std::vector<std::uint8_t>(10));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(),
              "invalid image: buffer has 10 bytes, expected 12 for 2x2 Rgb U8");
    auto huge =
        CodecImage::make(0xFFFFFFFF, 0xFFFFFFFF, CodecLayout::CmykA, CodecSampleType::F32, {});
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message, "image size overflows usize");
    // The product fits in 64 bits: only the length is wrong.
    auto fits = CodecImage::make(0xFFFFFFFF, 2, CodecLayout::CmykA, CodecSampleType::F32, {});
    ASSERT_FALSE(fits);
    EXPECT_NE(fits.error().message, "image size overflows usize");
}

TEST(CodecImage, EncodeF32Samples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> in = {-0.2f, 0.5f, 1.7f, nan};
    EXPECT_EQ(encode_f32_samples(in, CodecSampleType::U8),
              (std::vector<std::uint8_t>{0, 128, 255, 0}));
    EXPECT_EQ(encode_f32_samples(std::vector<float>{0.5f}, CodecSampleType::U16),
              (std::vector<std::uint8_t>{0x00, 0x80}));
    struct Case {
        float v;
        std::uint16_t h;
    };
    for (auto c : {Case{1.0f, 0x3C00}, Case{65504.0f, 0x7BFF}, Case{65520.0f, 0x7C00},
                   Case{-2.0f, 0xC000}, Case{std::ldexp(1.0f, -24), 0x0001},
                   Case{std::ldexp(1.0f, -25), 0x0000}, Case{1.5f, 0x3E00}}) {
        EXPECT_EQ(f32_to_f16(c.v), c.h) << c.v;
        if (c.h != 0x7C00 && c.h != 0) {
            EXPECT_EQ(f16_to_f32(c.h), c.v);
        }
    }
    EXPECT_TRUE(std::isnan(f16_to_f32(f32_to_f16(nan))));
    EXPECT_TRUE(encode_f32_samples(std::vector<float>{}, CodecSampleType::F16).empty());
}

std::vector<std::uint8_t> convert_bytes(CodecLayout from, CodecSampleType ft,
                                        std::vector<std::uint8_t> px, CodecLayout to,
                                        CodecSampleType tt) {
    auto img = CodecImage::make(1, 1, from, ft, std::move(px));
    return img->convert(to, tt).data;
}

TEST(CodecImage, ConvertIntegerRoutes) {
    using L = CodecLayout;
    using S = CodecSampleType;
    struct Case {
        std::uint16_t in;
        std::uint8_t out;
    };
    for (auto c : {Case{65535, 255}, Case{32767, 127}, Case{32895, 128}, Case{32896, 128}}) {
        EXPECT_EQ(convert_bytes(L::Gray, S::U16, {std::uint8_t(c.in), std::uint8_t(c.in >> 8)},
                                L::Gray, S::U8),
                  std::vector<std::uint8_t>{c.out});
    }
    EXPECT_EQ(convert_bytes(L::Gray, S::U8, {128}, L::Gray, S::U16),
              (std::vector<std::uint8_t>{0x80, 0x80}));
    // 77 × 257 = 19789 = 0x4D4D
    EXPECT_EQ(convert_bytes(L::Gray, S::U8, {77}, L::Rgba, S::U16),
              (std::vector<std::uint8_t>{0x4D, 0x4D, 0x4D, 0x4D, 0x4D, 0x4D, 0xFF, 0xFF}));
    EXPECT_EQ(convert_bytes(L::GrayA, S::U8, {77, 10}, L::Rgba, S::U8),
              (std::vector<std::uint8_t>{77, 77, 77, 10}));
    EXPECT_EQ(convert_bytes(L::Rgb, S::U8, {255, 0, 0}, L::Gray, S::U8),
              (std::vector<std::uint8_t>{54}));
}

TEST(CodecImage, ConvertThroughFloat) {
    using L = CodecLayout;
    using S = CodecSampleType;
    auto cmyk = [](float r, float g, float b) {
        auto img = CodecImage::make_f32(1, 1, L::Rgb, std::vector<float>{r, g, b});
        return *img->convert(L::Cmyk, S::F32).take_f32_samples();
    };
    EXPECT_EQ(cmyk(0, 0, 0), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(cmyk(1, 1, 1), (std::vector<float>{0, 0, 0, 0}));
    auto hdr = CodecImage::make_f32(1, 1, L::Rgb, std::vector<float>{2.0f, 0.5f, 1.25f});
    EXPECT_EQ(hdr->convert(L::Rgb, S::U8).data, (std::vector<std::uint8_t>{255, 128, 255}));
    const auto half = hdr->convert(L::Rgb, S::F16).to_f32_samples();
    EXPECT_EQ(half, (std::vector<float>{2.0f, 0.5f, 1.25f}));
    auto white =
        CodecImage::make_f32(1, 1, L::Lab, std::vector<float>{1.0f, 128 / 255.0f, 128 / 255.0f});
    white->icc_profile = std::vector<std::uint8_t>{1, 2, 3};
    const auto rgb = white->convert(L::Rgb, S::U8);
    for (auto v : rgb.data) {
        EXPECT_GE(v, 254);
    }
    EXPECT_FALSE(rgb.icc_profile);
    auto plain = CodecImage::make(1, 1, L::Rgb, S::U8, {1, 2, 3});
    plain->icc_profile = std::vector<std::uint8_t>{9};
    const auto rgba = plain->convert(L::Rgba, S::U8);
    EXPECT_EQ(rgba.data, (std::vector<std::uint8_t>{1, 2, 3, 255}));
    EXPECT_TRUE(rgba.icc_profile);
}

TEST(CodecImage, ConvertCarriesExtraPlanesOfMatchingLength) {
    auto img = CodecImage::make(2, 1, CodecLayout::Gray, CodecSampleType::U8, {0, 255});
    img->metadata.extra_samples = {{{255, 0}, 0}, {{1, 2, 3}, 2}};
    const auto out = img->convert(CodecLayout::Gray, CodecSampleType::U16);
    EXPECT_EQ(out.metadata.extra_samples[0].data, (std::vector<std::uint8_t>{255, 255, 0, 0}));
    EXPECT_EQ(out.metadata.extra_samples[1].data, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(AllocImageSamples, MaxvalChoosesTheSampleType) {
    EXPECT_EQ(alloc_image_samples(255, 10)->type, CodecSampleType::U8);
    auto wide = alloc_image_samples(256, 10);
    EXPECT_EQ(wide->type, CodecSampleType::U16);
    EXPECT_GE(wide->bytes.capacity(), 20u);
    EXPECT_TRUE(wide->bytes.empty());
    EXPECT_EQ(alloc_image_samples(0, 1).error().to_string(),
              "Pnm: malformed data: invalid maxval 0");
    EXPECT_EQ(alloc_image_samples(65536, 1).error().message, "invalid maxval 65536");
    EXPECT_EQ(alloc_image_samples(65535, ~0ull).error().to_string(),
              "limit exceeded: 18446744073709551615 samples do not fit in memory");
}

TEST(TiffTextTags, KeysAndValues) {
    ImageMetadata m;
    m.text = {{"copyright", "(c) me"}, {"Copyright", "caf\xC3\xA9"},
              {"Title", "x"},          {"Make", ""},
              {"Make ", "y"},          {"Artist", "a"}};
    const auto tags = tiff_text_tags_from_metadata(m);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0], (std::pair<std::uint16_t, std::string_view>{33432, "(c) me"}));
    EXPECT_EQ(tags[1].first, 271);
    EXPECT_EQ(tags[2].first, 315);
}

}  // namespace
}  // namespace velmora::codecs
