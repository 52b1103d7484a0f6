// The JPEG writer: quality, baseline, optimized and progressive scans, colour layouts, the
// segments it adds, and acceptance by djpeg.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>

#include <tbb/global_control.h>

#include "codecs_internal.hpp"
#include "core/exif_builder.hpp"
#include "jpeg/jpeg_format.hpp"
#include "jpeg/jpeg_support.hpp"
#include "velmora/codecs/metadata.hpp"

namespace velmora::codecs {
namespace {

using test::Bytes;

void expect_djpeg_ok(const Bytes& jpeg, const std::string& name) {
    ASSERT_TRUE(test::have_tool("djpeg")) << "scripts/bootstrap installs djpeg";
    std::string out;
    const int rc = test::run("djpeg -outfile /dev/null " + test::write_temp(jpeg, name), &out);
    EXPECT_EQ(rc, 0) << name << ": " << out;
    EXPECT_TRUE(out.empty()) << name << ": " << out;  // no warnings either
}

int max_difference(const Bytes& a, const Bytes& b) {
    int m = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    }
    return m;
}

TEST(JpegWrite, QualityAndScanFormats) {
    const auto img = test::make_image(64, 48, CodecLayout::Rgb, CodecSampleType::U8);
    std::size_t baseline_size = 0;
    for (int q : {10, 50, 75, 90, 100}) {
        for (int format = 0; format <= 2; ++format) {
            EncodeOptions o;
            o.jpeg_quality = static_cast<std::uint8_t>(q);
            o.jpeg_format = static_cast<std::uint8_t>(format);
            auto jpeg = encode_image(img, CodecFormat::Jpeg, o);
            ASSERT_TRUE(jpeg);
            const std::string name = fmt::format("q{}_f{}.jpg", q, format);
            EXPECT_EQ(estimate_jpeg_quality(*jpeg), q) << name;
            const std::string markers = test::markers_of(*jpeg);
            EXPECT_NE(markers.find(format == 2 ? "C2" : "C0"), std::string::npos) << markers;
            if (q == 75 && format == 0) {
                baseline_size = jpeg->size();
            }
            if (q == 75 && format == 1) {
                EXPECT_LT(jpeg->size(), baseline_size);
            }
            expect_djpeg_ok(*jpeg, name);
            auto back = decode_image(CodecFormat::Jpeg, *jpeg, DecodeLimits{});
            ASSERT_TRUE(back) << back.error().to_string();
            EXPECT_EQ(back->layout, CodecLayout::Rgb);
            if (q == 100) {
                EXPECT_LE(max_difference(back->data, img.data), 6) << name;
            }
        }
    }
    EncodeOptions extreme;
    extreme.jpeg_quality = 0;
    EXPECT_EQ(estimate_jpeg_quality(*encode_image(img, CodecFormat::Jpeg, extreme)), 1);
    extreme.jpeg_quality = 255;
    EXPECT_EQ(estimate_jpeg_quality(*encode_image(img, CodecFormat::Jpeg, extreme)), 100);
}

TEST(JpegWrite, GrayAndCmykRoundTrip) {
    EncodeOptions o;
    o.jpeg_quality = 100;
    for (auto layout : {CodecLayout::Gray, CodecLayout::Cmyk}) {
        const auto img = test::make_image(33, 17, layout, CodecSampleType::U8);
        auto jpeg = encode_image(img, CodecFormat::Jpeg, o);
        ASSERT_TRUE(jpeg);
        expect_djpeg_ok(*jpeg, fmt::format("{}.jpg", layout_name(layout)));
        auto back = decode_image(CodecFormat::Jpeg, *jpeg, DecodeLimits{});
        ASSERT_TRUE(back);
        EXPECT_EQ(back->layout, layout);
        EXPECT_LE(max_difference(back->data, img.data), 4) << layout_name(layout);
    }
    const auto rgba = test::make_image(8, 8, CodecLayout::Rgba, CodecSampleType::U16);
    EXPECT_EQ(encode_image(rgba, CodecFormat::Jpeg, o)->size() > 0, true);
    EXPECT_EQ(
        detail::write_jpeg(rgba, CodecSampleType::U8, CodecLayout::Rgba, o).error().to_string(),
        "Jpeg: encode failed: unsupported layout Rgba");
}

TEST(JpegWrite, SegmentsCarryMetadata) {
    auto img = test::make_image(16, 16, CodecLayout::Rgb, CodecSampleType::U8);
    img.metadata.resolution = Resolution{300, 300};
    img.metadata.exif = test::tiff_block(false, {{274, 3, 1, 6}});
    img.metadata.xmp = test::bytes_of(
        R"(<x tiff:Orientation="6" tiff:XResolution="72/1" tiff:YResolution="72/1"/>)");
    img.icc_profile = Bytes(70000, 0);
    for (std::size_t i = 0; i < img.icc_profile->size(); ++i) {
        (*img.icc_profile)[i] = static_cast<std::uint8_t>(i * 7);
    }
    auto jpeg = encode_image(img, CodecFormat::Jpeg, {});
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(test::markers_of(*jpeg).substr(0, 15), "E0 E1 E1 E2 E2 ");
    const Bytes jfif = test::segment_payload(*jpeg, 0xE0, "JFIF");
    EXPECT_EQ(Bytes(jfif.begin() + 7, jfif.begin() + 12), (Bytes{1, 1, 0x2C, 1, 0x2C}));
    expect_djpeg_ok(*jpeg, "segments.jpg");
    auto back = decode_image(CodecFormat::Jpeg, *jpeg, DecodeLimits{});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->icc_profile, img.icc_profile);
    EXPECT_EQ(read_exif_orientation(*back->metadata.exif), 1);  // written upright
    EXPECT_EQ(*back->metadata.resolution, (Resolution{300, 300}));
    EXPECT_EQ(std::string(back->metadata.xmp->begin(), back->metadata.xmp->end()),
              R"(<x tiff:Orientation="1" tiff:XResolution="300/1" tiff:YResolution="300/1"/>)");
    EXPECT_EQ(back->width, 16u);

    EncodeOptions quiet;
    quiet.write_metadata = 0;
    quiet.embed_icc = 0;
    EXPECT_EQ(test::markers_of(*encode_image(img, CodecFormat::Jpeg, quiet)).find("E1"),
              std::string::npos);
}

TEST(JpegWrite, CmykResolutionGoesIntoExifWithoutJfif) {
    auto img = test::make_image(8, 8, CodecLayout::Cmyk, CodecSampleType::U8);
    img.metadata.resolution = Resolution{300, 300};
    auto jpeg = encode_image(img, CodecFormat::Jpeg, {});
    const std::string markers = test::markers_of(*jpeg);
    EXPECT_EQ(markers.find("E0"), std::string::npos) << markers;
    EXPECT_NE(markers.find("EE"), std::string::npos) << markers;
    const Bytes exif = test::segment_payload(*jpeg, 0xE1, std::string_view("Exif\0\0", 6));
    ASSERT_FALSE(exif.empty());
    EXPECT_EQ(*read_exif_resolution(exif), (Resolution{300, 300}));

    auto rgb = test::make_image(8, 8, CodecLayout::Rgb, CodecSampleType::U8);
    rgb.metadata.resolution = Resolution{0.5f, 0.5f};
    const Bytes jfif =
        test::segment_payload(*encode_image(rgb, CodecFormat::Jpeg, {}), 0xE0, "JFIF");
    EXPECT_EQ(jfif[7], 0);  // no density set: the library's aspect-ratio default
}

TEST(JpegQualityEstimate, Tables) {
    auto dqt = [](std::uint8_t head, const std::vector<std::uint16_t>& v) {
        Bytes p = {head};
        for (auto x : v) {
            if (head >> 4) {
                p.push_back(static_cast<std::uint8_t>(x >> 8));
            }
            p.push_back(static_cast<std::uint8_t>(x));
        }
        return p;
    };
    const Bytes soi = {0xFF, 0xD8};
    EXPECT_FALSE(estimate_jpeg_quality(
        test::insert_segment(soi, 0xDB, dqt(1, std::vector<std::uint16_t>(64, 2)))));
    // Quality 10: 5000 / 10 = 500 % of the standard table; entries above 255 need 16 bits.
    // The standard luminance table in stored (zig-zag) order.
    static constexpr std::uint16_t kLum[64] = {
        16, 11, 12,  14,  12,  10, 16, 14,  13,  14,  18,  17,  16, 19,  24,  40,
        26, 24, 22,  22,  24,  49, 35, 37,  29,  40,  58,  51,  61, 60,  57,  51,
        56, 55, 64,  72,  92,  78, 64, 68,  87,  69,  55,  56,  80, 109, 81,  87,
        95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
    std::vector<std::uint16_t> q10;
    for (auto v : kLum) {
        q10.push_back(static_cast<std::uint16_t>((v * 500 + 50) / 100));
    }
    EXPECT_EQ(estimate_jpeg_quality(test::insert_segment(soi, 0xDB, dqt(0x10, q10))), 10);
    // A later table for slot 0 replaces the first.
    const Bytes first = test::insert_segment(soi, 0xDB, dqt(0x10, q10));
    const Bytes twice =
        test::insert_segment(first, 0xDB, dqt(0, std::vector<std::uint16_t>(64, 1)), first.size());
    EXPECT_EQ(estimate_jpeg_quality(twice), 100);
}

}  // namespace
}  // namespace velmora::codecs

namespace velmora::codecs {
namespace {

using test::Bytes;

int luma_sampling(const Bytes& jpeg) {
    const Bytes sof = test::segment_payload(jpeg, 0xC0, "");
    return sof.size() > 7 ? sof[7] : -1;
}

TEST(WebJpeg, SamplingByQualityAndRefusals) {
    const auto img = test::make_image(16, 8, CodecLayout::Rgb, CodecSampleType::U8);
    WebJpegOptions o;
    o.quality = 50;
    EXPECT_EQ(luma_sampling(*write_web_jpeg(16, 8, img.data, o)), 0x22);
    o.quality = 51;
    o.resolution_dpi = 150.0f;
    auto jpeg = write_web_jpeg(16, 8, img.data, o);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(luma_sampling(*jpeg), 0x11);
    EXPECT_EQ(*decode_image(CodecFormat::Jpeg, *jpeg, DecodeLimits{})->metadata.resolution,
              (Resolution{150, 150}));
    EXPECT_EQ(write_web_jpeg(16, 9, img.data, o).error().to_string(),
              "invalid image: RGB data does not match the size");
    o.xmp = Bytes(65505, ' ');
    EXPECT_EQ(
        write_web_jpeg(16, 8, img.data, o).error().to_string(),
        "Jpeg: encode failed: App segment exceeds maximum allowed data length of 65533: 65534");
}

TEST(JpegWrite, OversizedXmpIsShrunkOrLeftOut) {
    auto img = test::make_image(8, 8, CodecLayout::Rgb, CodecSampleType::U8);
    const std::string ancestors =
        "<photoshop:DocumentAncestors><rdf:Bag><rdf:li>x</rdf:li></rdf:Bag>"
        "</photoshop:DocumentAncestors>";
    const std::string head = "<x:xmpmeta>";
    const std::string tail = "</x:xmpmeta>";
    auto with_size = [&](std::size_t kept) {
        std::string p =
            head + ancestors + std::string(kept - head.size() - tail.size(), ' ') + tail;
        return Bytes(p.begin(), p.end());
    };
    img.metadata.xmp = with_size(65504);
    auto written = test::segment_payload(*encode_image(img, CodecFormat::Jpeg, {}), 0xE1,
                                         std::string_view("http://ns.adobe.com/xap/1.0/\0", 29));
    ASSERT_EQ(written.size(), 29u + 65504u);
    EXPECT_EQ(std::string(written.begin(), written.end()).find("DocumentAncestors"),
              std::string::npos);
    img.metadata.xmp = with_size(65505);
    EXPECT_TRUE(test::segment_payload(*encode_image(img, CodecFormat::Jpeg, {}), 0xE1,
                                      std::string_view("http://ns.adobe.com/xap/1.0/\0", 29))
                    .empty());
    // A packet that fits keeps its DocumentAncestors.
    img.metadata.xmp = Bytes(ancestors.begin(), ancestors.end());
    written = test::segment_payload(*encode_image(img, CodecFormat::Jpeg, {}), 0xE1,
                                    std::string_view("http://ns.adobe.com/xap/1.0/\0", 29));
    EXPECT_EQ(Bytes(written.begin() + 29, written.end()), *img.metadata.xmp);
}

TEST(JpegWrite, LargeBaselineImagesEncodeInStripsJoinedByRestarts) {
    // Sizes that give ragged last strips and ragged right edges, 4:4:4 and 4:2:0.
    struct Case {
        std::uint32_t w, h;
        bool subsample;
        CodecLayout layout;
    };
    for (const Case c :
         {Case{1203, 3500, false, CodecLayout::Rgb}, Case{2050, 2100, true, CodecLayout::Rgb},
          Case{2101, 2003, false, CodecLayout::Gray}}) {
        const std::string name = fmt::format("{}x{}{}.jpg", c.w, c.h, c.subsample ? "s" : "");
        const auto plan = jpeg::jpeg_strip_plan(c.w, c.h, c.subsample);
        ASSERT_TRUE(plan) << name;
        const auto img = test::make_image(c.w, c.h, c.layout, CodecSampleType::U8, 3);
        auto encode = [&](bool optimized) {
            if (c.subsample) {
                WebJpegOptions o;
                o.quality = 40;
                o.progressive = optimized;
                return write_web_jpeg(c.w, c.h, img.data, o);
            }
            EncodeOptions o;
            o.jpeg_quality = 85;
            o.jpeg_format = optimized ? 1 : 0;
            return encode_image(img, CodecFormat::Jpeg, o);
        };
        Bytes striped, one_thread;
        {
            tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
            one_thread = *encode(false);
        }
        striped = *encode(false);
        EXPECT_TRUE(striped == one_thread) << name << ": bytes depend on the thread count";
        const std::string markers = test::markers_of(striped);
        EXPECT_NE(markers.find("DD"), std::string::npos) << name << " " << markers;
        expect_djpeg_ok(striped, name);
        // Restarts change only the entropy coding: the pixels equal those of a whole-image
        // encode with other Huffman tables.
        const Bytes whole = *encode(true);
        auto a = decode_image(CodecFormat::Jpeg, striped, DecodeLimits{});
        auto b = decode_image(CodecFormat::Jpeg, whole, DecodeLimits{});
        ASSERT_TRUE(a && b) << name;
        EXPECT_EQ(a->height, c.h);
        EXPECT_TRUE(a->data == b->data) << name;
        if (!c.subsample) {
            EXPECT_EQ(estimate_jpeg_quality(striped), 85);
        }
    }
    EXPECT_FALSE(jpeg::jpeg_strip_plan(2000, 2000, false));  // below the size for strips
}

}  // namespace
}  // namespace velmora::codecs
