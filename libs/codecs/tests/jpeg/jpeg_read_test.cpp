// The JPEG decode path: metadata segments (ICC chunks, Photoshop and JFIF resolution), EXIF
// orientation applied on import, truncation and the decoder choice.
#include <gtest/gtest.h>

#include "core/exif_builder.hpp"
#include "jpeg/jpeg_format.hpp"
#include "jpeg/jpeg_support.hpp"
#include "velmora/codecs/codec.hpp"
#include "velmora/codecs/metadata.hpp"

namespace velmora::codecs {
namespace {

using test::Bytes;
using test::bytes_of;

Bytes plain_jpeg(std::uint32_t w = 40, std::uint32_t h = 30) {
    EncodeOptions o;
    o.write_metadata = 0;
    return *encode_image(test::make_image(w, h, CodecLayout::Rgb, CodecSampleType::U8),
                         CodecFormat::Jpeg, o);
}

Bytes icc_chunk(std::uint8_t seq, std::uint8_t count, std::uint8_t fill) {
    Bytes p = bytes_of(std::string_view("ICC_PROFILE\0", 12));
    p.push_back(seq);
    p.push_back(count);
    p.insert(p.end(), 3, fill);
    return p;
}

TEST(JpegRead, IccChunksAssembleInSequenceOrder) {
    Bytes j = plain_jpeg();
    for (std::uint8_t seq : {2, 1, 3}) {
        j = test::insert_segment(j, 0xE2, icc_chunk(seq, 3, seq));
    }
    auto img = decode_image(CodecFormat::Jpeg, j, DecodeLimits{});
    ASSERT_TRUE(img);
    EXPECT_EQ(*img->icc_profile, (Bytes{1, 1, 1, 2, 2, 2, 3, 3, 3}));

    Bytes missing = plain_jpeg();
    for (std::uint8_t seq : {1, 2, 3}) {
        missing = test::insert_segment(missing, 0xE2, icc_chunk(seq, 4, seq));
    }
    EXPECT_FALSE(decode_image(CodecFormat::Jpeg, missing, DecodeLimits{})->icc_profile);
}

TEST(JpegRead, ResolutionPreference) {
    const Bytes j = plain_jpeg();  // JFIF with the default aspect-ratio density
    Bytes ps =
        bytes_of(std::string_view("Photoshop 3.0\0"
                                  "8BIM\x03\xED\0\0\0\0\0\x10",
                                  26));
    ps.insert(ps.end(), {0x01, 0x2C, 0, 0, 0, 1, 0, 1, 0x01, 0x2C, 0, 0, 0, 1, 0, 1});
    Bytes jfif72 = bytes_of(std::string_view("JFIF\0\x01\x01\x01\0\x48\0\x48\0\0", 14));
    // A second JFIF segment overrides the first.
    auto with_both = test::insert_segment(test::insert_segment(j, 0xE0, jfif72, 20), 0xED, ps);
    auto img = decode_image(CodecFormat::Jpeg, with_both, DecodeLimits{});
    ASSERT_TRUE(img);
    EXPECT_EQ(*img->metadata.resolution, (Resolution{300, 300}));
    EXPECT_TRUE(img->metadata.photoshop_resources);

    Bytes jfif_cm = bytes_of(std::string_view("JFIF\0\x01\x01\x02\0\x76\0\x76\0\0", 14));
    auto cm =
        decode_image(CodecFormat::Jpeg, test::insert_segment(j, 0xE0, jfif_cm, 20), DecodeLimits{});
    ASSERT_TRUE(cm);
    EXPECT_NEAR(cm->metadata.resolution->x_dpi, 299.72f, 0.01f);
    EXPECT_FALSE(decode_image(CodecFormat::Jpeg, j, DecodeLimits{})->metadata.resolution);
}

TEST(JpegRead, ExifOrientationIsAppliedOnImport) {
    const Bytes exif = [] {
        Bytes p = bytes_of(std::string_view("Exif\0\0", 6));
        const Bytes t = test::tiff_block(false, {{274, 3, 1, 6}});
        p.insert(p.end(), t.begin(), t.end());
        return p;
    }();
    const Bytes j = test::insert_segment(plain_jpeg(40, 30), 0xE1, exif);
    auto upright = decode_image(CodecFormat::Jpeg, j, DecodeLimits{});
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->width, 30u);
    EXPECT_EQ(upright->height, 40u);
    EXPECT_EQ(read_exif_orientation(*upright->metadata.exif), 1);

    DecodeLimits tight;
    tight.max_width = 40;
    tight.max_height = 35;
    EXPECT_EQ(decode_image(CodecFormat::Jpeg, j, tight).error().to_string(),
              "limit exceeded: dimensions 30x40 exceed max 40x35");
    DecodeLimits keep;
    keep.keep_orientation = true;
    auto kept = decode_image(CodecFormat::Jpeg, j, keep);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width, 40u);
    EXPECT_EQ(read_exif_orientation(*kept->metadata.exif), 6);
}

TEST(JpegRead, TruncatedScanKeepsTheImageWithANote) {
    const Bytes j = plain_jpeg(64, 64);
    const Bytes cut(j.begin(), j.begin() + static_cast<std::ptrdiff_t>(j.size() * 3 / 4));
    auto img = decode_image(CodecFormat::Jpeg, cut, DecodeLimits{});
    ASSERT_TRUE(img) << img.error().to_string();
    ASSERT_EQ(img->notes.size(), 1u);
    EXPECT_EQ(img->notes[0].to_string(),
              "JPEG data ends early (the file is truncated or damaged); part of the image is "
              "missing");
}

TEST(JpegRead, StreamsForTheOwnDecoderAreNotBuiltYet) {
    Bytes j = plain_jpeg();
    const Bytes marker = {0xFF, 0xC0};
    const auto sof = std::search(j.begin(), j.end(), marker.begin(), marker.end());
    ASSERT_NE(sof, j.end());
    Bytes twelve = j;
    twelve[static_cast<std::size_t>(sof - j.begin()) + 4] = 12;
    const auto err = decode_image(CodecFormat::Jpeg, twelve, DecodeLimits{}).error();
    EXPECT_EQ(err.kind, CodecErrorKind::Unsupported);
    EXPECT_NE(err.message.find("not built yet"), std::string::npos);
}

}  // namespace
}  // namespace velmora::codecs

namespace velmora::codecs {
namespace {

TEST(JpegColour, YcckAndAdobeCmykBecomeInkAmounts) {
    test::Bytes px = {100, 128, 128, 55, 0, 128, 255, 255};
    jpeg::convert_ycck_to_cmyk(px);
    // cb = 0, cr = 0 → C = M = Y' = Y; cr = 127 → C = 0 + 1.402 × 127 = 178.05 → 178.
    EXPECT_EQ(px, (test::Bytes{100, 100, 100, 200, 178, 0, 0, 0}));
    test::Bytes cmyk = {0, 255, 10, 245};
    jpeg::invert_cmyk(cmyk);
    EXPECT_EQ(cmyk, (test::Bytes{255, 0, 245, 10}));
}

}  // namespace
}  // namespace velmora::codecs
