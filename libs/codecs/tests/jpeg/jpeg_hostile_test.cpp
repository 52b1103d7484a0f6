// Hostile JPEG input: short, headless, truncated, oversized and corrupt files.
#include <gtest/gtest.h>

#include "jpeg/jpeg_support.hpp"
#include "velmora/codecs/codec.hpp"

namespace velmora::codecs {
namespace {

using test::Bytes;

Bytes valid_jpeg() {
    return *encode_image(test::make_image(64, 48, CodecLayout::Rgb, CodecSampleType::U8),
                         CodecFormat::Jpeg, {});
}

Bytes sof(std::uint16_t w, std::uint16_t h) {
    return {8,
            std::uint8_t(h >> 8),
            std::uint8_t(h),
            std::uint8_t(w >> 8),
            std::uint8_t(w),
            3,
            1,
            0x11,
            0,
            2,
            0x11,
            1,
            3,
            0x11,
            1};
}

TEST(JpegHostile, MessagesForBrokenFiles) {
    const Bytes good = valid_jpeg();
    const std::size_t sos = [&] {
        for (std::size_t i = 2; i + 1 < good.size(); ++i) {
            if (good[i] == 0xFF && good[i + 1] == 0xDA) {
                return i;
            }
        }
        return std::size_t{0};
    }();
    ASSERT_GT(sos, 0u);
    const std::size_t scan_start = sos + 2 + ((good[sos + 2] << 8) | good[sos + 3]);
    struct Case {
        const char* name;
        Bytes data;
        std::string message;
    };
    Bytes big_frame = test::insert_segment({0xFF, 0xD8}, 0xC0, sof(4000, 3000));
    const Bytes sos_header(good.begin() + static_cast<std::ptrdiff_t>(sos),
                           good.begin() + static_cast<std::ptrdiff_t>(scan_start));
    big_frame.insert(big_frame.end(), sos_header.begin(), sos_header.end());
    big_frame.insert(big_frame.end(), 10, 0x55);
    const std::vector<Case> cases = {
        {"two bytes", {0xFF, 0xD8}, "Jpeg: malformed data: the file ends before any image data"},
        {"headers only", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(sos)),
         "Jpeg: malformed data: the file ends before any image data"},
        {"ten bytes of scan for 4000x3000", big_frame,
         "Jpeg: malformed data: the truncated scan is too short for the frame it declares"},
    };
    for (const auto& c : cases) {
        auto r = decode_image(CodecFormat::Jpeg, c.data, DecodeLimits{});
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().to_string(), c.message) << c.name;
    }
}

TEST(JpegHostile, OversizedFrameRefusedBeforeDecoding) {
    DecodeLimits small;
    small.max_pixels = 1000;
    const Bytes j = valid_jpeg();
    EXPECT_EQ(decode_image(CodecFormat::Jpeg, j, small).error().to_string(),
              "limit exceeded: 3072 pixels exceed max 1000");
    const Bytes huge = test::insert_segment({0xFF, 0xD8, 0xFF, 0xD9}, 0xC0, sof(65535, 65535));
    DecodeLimits tiny_alloc;
    tiny_alloc.max_alloc = 1 << 20;
    auto r = decode_image(CodecFormat::Jpeg, huge, tiny_alloc);
    ASSERT_FALSE(r);
}

TEST(JpegHostile, TruncationAndCorruptionNeverCrash) {
    const Bytes j = valid_jpeg();
    for (std::size_t cut = 0; cut < j.size(); cut += 53) {
        (void)decode_image_detected(Bytes(j.begin(), j.begin() + static_cast<std::ptrdiff_t>(cut)),
                                    DecodeLimits{});
    }
    for (std::size_t at = 2; at < j.size(); at += 29) {
        Bytes bad = j;
        bad[at] ^= 0xA5;
        auto r = decode_image(CodecFormat::Jpeg, bad, DecodeLimits{});
        if (r) {
            EXPECT_FALSE(r->data.empty());
        }
    }
}

}  // namespace
}  // namespace velmora::codecs
