// Turning images upright for EXIF orientations.
#include <gtest/gtest.h>

#include "core/exif_builder.hpp"
#include "test_support.hpp"
#include "velmora/codecs/codec.hpp"
#include "velmora/codecs/metadata.hpp"

namespace velmora::codecs {
namespace {

CodecImage numbered_3x2() {
    return *CodecImage::make(3, 2, CodecLayout::Gray, CodecSampleType::U8, {0, 1, 2, 3, 4, 5});
}

TEST(ApplyExifOrientation, EveryOrientationOnA3x2Image) {
    struct Case {
        std::uint16_t o;
        std::uint32_t w;
        std::vector<std::uint8_t> px;
    };
    const std::vector<Case> cases = {
        {1, 3, {0, 1, 2, 3, 4, 5}}, {2, 3, {2, 1, 0, 5, 4, 3}},     {3, 3, {5, 4, 3, 2, 1, 0}},
        {4, 3, {3, 4, 5, 0, 1, 2}}, {5, 2, {0, 3, 1, 4, 2, 5}},     {6, 2, {3, 0, 4, 1, 5, 2}},
        {7, 2, {5, 2, 4, 1, 3, 0}}, {8, 2, {2, 5, 1, 4, 0, 3}},     {9, 3, {0, 1, 2, 3, 4, 5}},
        {0, 3, {0, 1, 2, 3, 4, 5}}, {65535, 3, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        auto out = apply_exif_orientation(numbered_3x2(), c.o);
        ASSERT_TRUE(out) << c.o;
        EXPECT_EQ(out->width, c.w) << c.o;
        EXPECT_EQ(out->data, c.px) << c.o;
    }
}

TEST(ApplyExifOrientation, LargeImageMatchesDirectMapping) {
    // Wider than one 64-column block and taller than one 64-row chunk, 3-byte pixels.
    auto img = test::make_image(131, 70, CodecLayout::Rgb, CodecSampleType::U8);
    for (std::uint16_t o : {5, 6, 7, 8}) {
        auto out = apply_exif_orientation(img, o);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->width, 70u);
        for (std::uint32_t y = 0; y < out->height; y += 13) {
            for (std::uint32_t x = 0; x < out->width; x += 7) {
                std::uint32_t sx = 0, sy = 0;
                switch (o) {
                    case 5:
                        sx = y, sy = x;
                        break;
                    case 6:
                        sx = y, sy = 69 - x;
                        break;
                    case 7:
                        sx = 130 - y, sy = 69 - x;
                        break;
                    default:
                        sx = 130 - y, sy = x;
                        break;
                }
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(out->data[(y * 70 + x) * 3 + c], img.data[(sy * 131 + sx) * 3 + c]);
                }
            }
        }
    }
}

TEST(ApplyExifOrientation, MetadataFollows) {
    auto img = *CodecImage::make(1, 1, CodecLayout::Gray, CodecSampleType::U8, {7});
    img.metadata.resolution = Resolution{300, 72};
    img.metadata.exif = test::tiff_block(false, {{274, 3, 1, 6}});
    img.metadata.xmp = test::bytes_of(R"(<x tiff:Orientation="6"/>)");
    img.metadata.extra_samples = {{{9}, 0}, {{1, 2}, 0}};
    auto out = apply_exif_orientation(std::move(img), 6);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->data, std::vector<std::uint8_t>{7});
    EXPECT_EQ(*out->metadata.resolution, (Resolution{72, 300}));
    EXPECT_EQ(read_exif_orientation(*out->metadata.exif), 1);
    EXPECT_EQ(std::string(out->metadata.xmp->begin(), out->metadata.xmp->end()),
              R"(<x tiff:Orientation="1"/>)");

    CodecImage empty;
    empty.height = 10;
    auto bad = apply_exif_orientation(std::move(empty), 6);
    EXPECT_EQ(bad.error().to_string(), "invalid image: cannot orient Rgb U8 0x10");
}

TEST(OrientImageWithinLimits, ChecksTheTurnedSize) {
    auto img = test::make_image(40, 30, CodecLayout::Gray, CodecSampleType::U8);
    DecodeLimits limits;
    limits.max_width = 40;
    limits.max_height = 35;
    auto turned = orient_image_within_limits(img, 6, limits);
    ASSERT_FALSE(turned);
    EXPECT_EQ(turned.error().to_string(), "limit exceeded: dimensions 30x40 exceed max 40x35");
    limits.keep_orientation = true;
    auto kept = orient_image_within_limits(img, 6, limits);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width, 40u);
}

}  // namespace
}  // namespace velmora::codecs
