// The decode and encode dispatchers: refusals, formats not built yet, and the common tail.
#include <gtest/gtest.h>

#include "core/exif_builder.hpp"
#include "test_support.hpp"
#include "velmora/codecs/codec.hpp"
#include "velmora/codecs/metadata.hpp"

namespace velmora::codecs {
namespace {

using test::Bytes;

TEST(DecodeImage, RefusalsAndUnbuiltFormats) {
    const DecodeLimits limits;
    EXPECT_EQ(decode_image(CodecFormat::Avif, {}, limits).error().to_string(),
              "Avif: decoding is not available for this format");
    EXPECT_EQ(decode_image(CodecFormat::Heif, {}, limits).error().to_string(),
              "Heif: HEIC/HEIF support isn't included in this build of Kestrin");
    EXPECT_EQ(decode_image_detected(test::bytes_of("hello world"), limits).error().to_string(),
              "unrecognized image format");
    const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto err = decode_image_detected(tiff, limits).error();
    EXPECT_EQ(err.kind, CodecErrorKind::Unsupported);
    EXPECT_EQ(err.to_string(), "Tiff: TIFF decoding is not built yet");
}

TEST(DecodeImage, ResolutionFromExifWhenTheFileHasNone) {
    auto img = test::make_image(3, 2, CodecLayout::Rgb, CodecSampleType::U8);
    img.metadata.exif = test::tiff_block(false, {{282, 5, 1, 38}, {283, 5, 1, 46}}, 0,
                                         test::rationals(false, {300, 1, 300, 1}));
    img.metadata.xmp = test::bytes_of("<x/>");
    auto bytes = encode_image(img, CodecFormat::Png, {});
    ASSERT_TRUE(bytes);
    auto back = decode_image_detected(*bytes, DecodeLimits{});
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->metadata.resolution, (Resolution{300, 300}));
}

TEST(EncodeImage, Refusals) {
    const auto img = test::make_image(2, 2, CodecLayout::Rgb, CodecSampleType::U8);
    EXPECT_EQ(encode_image(img, CodecFormat::Pcx, {}).error().to_string(),
              "Pcx: encoding is not available in this build");
    EXPECT_EQ(encode_image(CodecImage{}, CodecFormat::Png, {}).error().to_string(),
              "invalid image: cannot encode an empty image");
    const auto wide_ico = test::make_image(257, 1, CodecLayout::Rgba, CodecSampleType::U8);
    EXPECT_EQ(encode_image(wide_ico, CodecFormat::Ico, {}).error().to_string(),
              "Ico: encode failed: dimensions exceed 256x256");
    const auto wide_webp = test::make_image(16385, 1, CodecLayout::Rgb, CodecSampleType::U8);
    EXPECT_EQ(encode_image(wide_webp, CodecFormat::WebP, {}).error().to_string(),
              "WebP: encode failed: dimensions exceed 16384x16384");
    const auto bmp = encode_image(img, CodecFormat::Bmp, {});
    EXPECT_EQ(bmp.error().kind, CodecErrorKind::Unsupported);
    EXPECT_EQ(bmp.error().to_string(), "Bmp: BMP encoding is not built yet");
}

TEST(ProbeImageSize, Refusals) {
    const auto png = encode_image(test::make_image(4, 3, CodecLayout::Rgb, CodecSampleType::U8),
                                  CodecFormat::Png, {});
    EXPECT_EQ(probe_image_size(*png).error().to_string(), "Png: no header-only size probe");
    EXPECT_EQ(probe_image_size(test::bytes_of("nothing")).error().to_string(),
              "unrecognized image format");
}

}  // namespace
}  // namespace velmora::codecs
