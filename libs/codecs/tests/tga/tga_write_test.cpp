// The Targa writer: header, run-length packets, bottom-up rows and footer.
#include <gtest/gtest.h>

#include "codecs_internal.hpp"
#include "test_support.hpp"

namespace velmora::codecs {
namespace {

using test::Bytes;

Bytes body_of(const Bytes& tga) {
    return Bytes(tga.begin() + 18, tga.end() - 26);
}

TEST(TgaWrite, OnePixelFile) {
    auto img = *CodecImage::make(1, 1, CodecLayout::Rgb, CodecSampleType::U8, {10, 20, 30});
    auto tga = encode_image(img, CodecFormat::Tga, {});
    ASSERT_TRUE(tga);
    ASSERT_EQ(tga->size(), 48u);
    EXPECT_EQ(Bytes(tga->begin(), tga->begin() + 18),
              (Bytes{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0}));
    EXPECT_EQ(body_of(*tga), (Bytes{0x00, 0x1E, 0x14, 0x0A}));
    EXPECT_EQ(std::string(tga->end() - 18, tga->end()), std::string("TRUEVISION-XFILE.\0", 18));
    EXPECT_EQ(detect_image_format(*tga), CodecFormat::Tga);
}

TEST(TgaWrite, PacketsAndRowOrder) {
    auto run = *CodecImage::make(130, 1, CodecLayout::Gray, CodecSampleType::U8, Bytes(130, 7));
    EXPECT_EQ(body_of(*encode_image(run, CodecFormat::Tga, {})), (Bytes{0xFF, 7, 0x81, 7}));
    auto abbc = *CodecImage::make(4, 1, CodecLayout::Gray, CodecSampleType::U8, {1, 2, 2, 3});
    EXPECT_EQ(body_of(*encode_image(abbc, CodecFormat::Tga, {})), (Bytes{0, 1, 0x81, 2, 0, 3}));
    auto two_rows = *CodecImage::make(1, 2, CodecLayout::GrayA, CodecSampleType::U8, {1, 2, 3, 4});
    const Bytes tga = *encode_image(two_rows, CodecFormat::Tga, {});
    EXPECT_EQ(tga[17], 8);
    EXPECT_EQ(body_of(tga), (Bytes{0, 3, 4, 0, 1, 2}));
}

TEST(TgaWrite, RefusalsAndImageMagick) {
    const auto u16 = test::make_image(2, 2, CodecLayout::Rgb, CodecSampleType::U16);
    EXPECT_EQ(detail::write_tga(u16, CodecSampleType::U16, CodecLayout::Rgb).error().to_string(),
              "Tga: encode failed: U16 samples (Targa stores 8 bits)");
    EXPECT_EQ(detail::write_tga(u16, CodecSampleType::U8, CodecLayout::Cmyk).error().to_string(),
              "Tga: encode failed: no Targa layout for Cmyk");
    // ImageMagick records bottom-up Targa rows as an orientation; -auto-orient applies it.
    ASSERT_TRUE(test::have_tool("convert-im6.q16"));
    const auto img = test::make_image(20, 10, CodecLayout::Rgba, CodecSampleType::U8);
    const std::string path = test::write_temp(*encode_image(img, CodecFormat::Tga, {}), "im.tga");
    std::string out;
    ASSERT_EQ(test::run("convert-im6.q16 " + path + " -auto-orient -depth 8 rgba:-", &out), 0);
    EXPECT_EQ(Bytes(out.begin(), out.end()), img.data);
}

}  // namespace
}  // namespace velmora::codecs
