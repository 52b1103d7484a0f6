// Storage choice per format and the save warnings.
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velmora/codecs/codec.hpp"

namespace velmora::codecs {
namespace {

using L = CodecLayout;
using S = CodecSampleType;
using F = CodecFormat;

CodecImage blank(L l, S s, std::uint32_t w = 2, std::uint32_t h = 2) {
    return *CodecImage::make(
        w, h, l, s, std::vector<std::uint8_t>(std::size_t{w} * h * channels(l) * sample_bytes(s)));
}

std::vector<std::string> texts(const CodecImage& img, F f, EncodeOptions o = {}) {
    std::vector<std::string> out;
    for (const auto& w : save_warnings_for_format(img, f, o)) {
        out.push_back(w.to_string());
    }
    return out;
}

TEST(ChooseStorageLayout, Table) {
    struct Case {
        L l;
        S s;
        F f;
        S ts;
        L tl;
    };
    EncodeOptions bc3;
    bc3.dds_compression = 3;
    const std::vector<Case> cases = {
        {L::Gray, S::U8, F::Gif, S::U8, L::Rgba},     {L::Gray, S::U8, F::Jpeg, S::U8, L::Gray},
        {L::Gray, S::U8, F::Pcx, S::U8, L::Rgb},      {L::CmykA, S::U8, F::Png, S::U8, L::Rgba},
        {L::Lab, S::F32, F::Tiff, S::U16, L::Lab},    {L::GrayA, S::F16, F::Pnm, S::F32, L::Gray},
        {L::Rgb, S::U16, F::OpenExr, S::F32, L::Rgb}, {L::Rgb, S::F32, F::Png, S::U16, L::Rgb},
        {L::Rgb, S::U8, F::Hdr, S::F32, L::Rgb},      {L::Rgb, S::U8, F::Cineon, S::U16, L::Rgb},
        {L::Rgba, S::U16, F::Jpeg, S::U8, L::Rgb},
    };
    for (const auto& c : cases) {
        const auto [ts, tl] = choose_storage_layout(blank(c.l, c.s), c.f, {});
        EXPECT_EQ(ts, c.ts) << int(c.f);
        EXPECT_EQ(tl, c.tl) << int(c.f);
    }
    EXPECT_EQ(choose_storage_layout(blank(L::Gray, S::U16), F::Dds, bc3),
              std::pair(S::U8, L::Rgba));
}

TEST(SaveWarnings, Table) {
    EXPECT_EQ(texts(blank(L::Rgb, S::U8), F::Pcx),
              std::vector<std::string>{"PCX cannot be written in this build"});
    EXPECT_EQ(texts(blank(L::Rgb, S::U8, 300, 20000), F::WebP)[0],
              "image exceeds the format maximum of 16384x16384");
    EXPECT_TRUE(texts(blank(L::Rgba, S::U8, 256, 256), F::Ico).empty());
    EXPECT_EQ(texts(blank(L::Rgba, S::U8, 257, 10), F::Ico)[0],
              "image exceeds the format maximum of 256x256");

    auto f32 = *CodecImage::make_f32(1, 1, L::Rgb, std::vector<float>{0.1f, 0.5f, 1.0f});
    EXPECT_EQ(texts(f32, F::Png),
              std::vector<std::string>{"32-bit float will be reduced to 16-bit"});
    auto hdr = *CodecImage::make_f32(1, 1, L::Rgb, std::vector<float>{0.1f, 1.5f, 1.0f});
    EXPECT_EQ(texts(hdr, F::Png),
              (std::vector<std::string>{"32-bit float will be reduced to 16-bit",
                                        "HDR values outside 0..1 will be clipped"}));

    auto rgba = *CodecImage::make(2, 1, L::Rgba, S::U8, {1, 2, 3, 255, 4, 5, 6, 255});
    EXPECT_EQ(texts(rgba, F::Jpeg), std::vector<std::string>{"lossy compression"});
    rgba.data[7] = 254;
    EXPECT_EQ(texts(rgba, F::Jpeg),
              (std::vector<std::string>{"alpha will be discarded", "lossy compression"}));
    rgba.data[7] = 0;
    EXPECT_EQ(texts(rgba, F::Gif),
              (std::vector<std::string>{"alpha will be reduced to on/off transparency",
                                        "colours will be quantized to a 256-colour palette"}));

    EXPECT_EQ(texts(blank(L::Cmyk, S::U8), F::Png),
              std::vector<std::string>{"CMYK will be converted to Rgb (not colour-managed)"});
    EXPECT_EQ(texts(blank(L::Lab, S::U8), F::Bmp),
              std::vector<std::string>{"Lab will be converted to Rgb (sRGB)"});

    auto icc = blank(L::Rgb, S::U8);
    icc.icc_profile = std::vector<std::uint8_t>{1};
    EXPECT_TRUE(texts(icc, F::Tiff).empty());
    EXPECT_EQ(texts(icc, F::Bmp),
              std::vector<std::string>{"ICC profile not supported; it will be dropped"});
    EncodeOptions no_icc;
    no_icc.embed_icc = 0;
    EXPECT_TRUE(texts(icc, F::Bmp, no_icc).empty());

    auto meta = blank(L::Rgb, S::U8);
    meta.metadata.exif = std::vector<std::uint8_t>{1};
    meta.metadata.resolution = Resolution{300, 300};
    meta.metadata.text = {{"Title", "x"}};
    EXPECT_EQ(texts(meta, F::Bmp),
              (std::vector<std::string>{"EXIF not supported; it will be dropped",
                                        "resolution (DPI) not supported; it will be dropped",
                                        "text metadata not supported; it will be dropped"}));
    EncodeOptions no_meta;
    no_meta.write_metadata = 0;
    EXPECT_TRUE(texts(meta, F::Bmp, no_meta).empty());
}

TEST(SaveWarnings, WebPKeepsResolutionInsideItsMetadata) {
    auto img = blank(L::Rgb, S::U8);
    img.metadata.resolution = Resolution{72, 72};
    EXPECT_TRUE(texts(img, F::WebP).empty());
    img.metadata.resolution = Resolution{300, 300};
    EXPECT_TRUE(texts(img, F::WebP).empty());  // the exported EXIF block is created with it
    img.metadata.resolution = Resolution{0, 0};
    EXPECT_EQ(texts(img, F::WebP),
              std::vector<std::string>{"resolution (DPI) not supported; it will be dropped"});
}

TEST(SaveWarnings, CineonBitDepthIsTestedSampleBySample) {
    auto img = blank(L::Gray, S::U16, 4, 1);
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t q = 100u * i + 3;
        const std::uint16_t v = static_cast<std::uint16_t>(
            std::min<std::uint64_t>(65535, (q * 131070ull + 1023) / 2046));
        img.data[2 * i] = static_cast<std::uint8_t>(v);
        img.data[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    EXPECT_TRUE(texts(img, F::Cineon).empty());
    img.data[0] ^= 1;
    EXPECT_EQ(texts(img, F::Cineon), std::vector<std::string>{"16-bit will be reduced to 10-bit"});
}

TEST(ParseDdsCompression, Names) {
    EXPECT_EQ(parse_dds_compression("BC3"), 3);
    EXPECT_EQ(parse_dds_compression("dXt5"), 3);
    EXPECT_EQ(parse_dds_compression("none"), 0);
    for (auto bad : {"bc4", "dxt2", ""}) {
        EXPECT_EQ(parse_dds_compression(bad), 255) << bad;
    }
}

}  // namespace
}  // namespace velmora::codecs
