// The PNG decode path on hand-made files: palette and transparency expansion, low bit depths,
// 16-bit order, animation notes, pHYs, and the text chunks.
#include <gtest/gtest.h>
#include <zlib.h>

#include "png/png_format.hpp"
#include "test_support.hpp"
#include "velmora/codecs/codec.hpp"

namespace velmora::codecs {
namespace {

using test::Bytes;
using test::bytes_of;

CodecImage decode_ok(const Bytes& file) {
    auto img = decode_image(CodecFormat::Png, file, DecodeLimits{});
    EXPECT_TRUE(img) << (img ? "" : img.error().to_string());
    return img ? std::move(*img) : CodecImage{};
}

Bytes chunk(std::string_view type, const Bytes& body) {
    Bytes out;
    test::png_chunk(out, type, body);
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PngRead, PaletteExpandsToRgbOrRgba) {
    const Bytes plte = chunk("PLTE", {255, 0, 0, 0, 255, 0});
    const Bytes rows = {0, 0, 1};  // one row, two pixels, indices 0 and 1
    auto rgb = decode_ok(test::make_png(test::ihdr(2, 1, 8, 3), rows, plte));
    EXPECT_EQ(rgb.layout, CodecLayout::Rgb);
    EXPECT_EQ(rgb.data, (Bytes{255, 0, 0, 0, 255, 0}));
    auto rgba =
        decode_ok(test::make_png(test::ihdr(2, 1, 8, 3), rows, plte + chunk("tRNS", {128})));
    EXPECT_EQ(rgba.layout, CodecLayout::Rgba);
    EXPECT_EQ(rgba.data, (Bytes{255, 0, 0, 128, 0, 255, 0, 255}));
    // A palette PNG written back and read again gives the same pixels.
    auto again = decode_ok(*encode_image(rgba, CodecFormat::Png, {}));
    EXPECT_EQ(again.data, rgba.data);
}

TEST(PngRead, LowDepthGrayAndSixteenBit) {
    auto one_bit = decode_ok(test::make_png(test::ihdr(3, 1, 1, 0), {0, 0b10100000}));
    EXPECT_EQ(one_bit.layout, CodecLayout::Gray);
    EXPECT_EQ(one_bit.sample_type, CodecSampleType::U8);
    EXPECT_EQ(one_bit.data, (Bytes{255, 0, 255}));
    auto sixteen = decode_ok(test::make_png(test::ihdr(1, 1, 16, 0), {0, 0x12, 0x34}));
    EXPECT_EQ(sixteen.sample_type, CodecSampleType::U16);
    EXPECT_EQ(sixteen.data, (Bytes{0x34, 0x12}));
}

TEST(PngRead, AnimationFrameNote) {
    const Bytes rows = {0, 9};
    const Bytes actl = chunk("acTL", {0, 0, 0, 5, 0, 0, 0, 0});
    auto apng = decode_ok(test::make_png(test::ihdr(1, 1, 8, 0), rows, actl));
    ASSERT_EQ(apng.notes.size(), 1u);
    EXPECT_EQ(apng.notes[0].to_string(), "only the first of 6 frames was imported");
    Bytes fctl_body(26, 0);
    auto as_frame =
        decode_ok(test::make_png(test::ihdr(1, 1, 8, 0), rows, actl + chunk("fcTL", fctl_body)));
    EXPECT_EQ(as_frame.notes[0].to_string(), "only the first of 5 frames was imported");
    EXPECT_TRUE(decode_ok(test::make_png(test::ihdr(1, 1, 8, 0), rows)).notes.empty());
}

TEST(PngRead, PhysResolution) {
    const Bytes rows = {0, 9};
    auto phys = [&](std::uint32_t p, std::uint8_t unit) {
        return chunk("pHYs", {std::uint8_t(p >> 24), std::uint8_t(p >> 16), std::uint8_t(p >> 8),
                              std::uint8_t(p), std::uint8_t(p >> 24), std::uint8_t(p >> 16),
                              std::uint8_t(p >> 8), std::uint8_t(p), unit});
    };
    EXPECT_EQ(
        *decode_ok(test::make_png(test::ihdr(1, 1, 8, 0), rows, phys(2835, 1))).metadata.resolution,
        (Resolution{72, 72}));
    EXPECT_EQ(
        *decode_ok(test::make_png(test::ihdr(1, 1, 8, 0), rows, phys(3780, 1))).metadata.resolution,
        (Resolution{96, 96}));
    EXPECT_FALSE(
        decode_ok(test::make_png(test::ihdr(1, 1, 8, 0), rows, phys(2835, 0))).metadata.resolution);
    // pHYs stays even when the XMP packet says otherwise.
    Bytes xmp = bytes_of(std::string_view("XML:com.adobe.xmp\0\0\0\0\0", 22));
    const Bytes packet = bytes_of(R"(<x tiff:XResolution="150" tiff:YResolution="150"/>)");
    xmp.insert(xmp.end(), packet.begin(), packet.end());
    auto both =
        decode_ok(test::make_png(test::ihdr(1, 1, 8, 0), rows, phys(2835, 1) + chunk("iTXt", xmp)));
    EXPECT_EQ(*both.metadata.resolution, (Resolution{72, 72}));
    auto xmp_only = decode_ok(test::make_png(test::ihdr(1, 1, 8, 0), rows, chunk("iTXt", xmp)));
    EXPECT_EQ(*xmp_only.metadata.resolution, (Resolution{150, 150}));
}

Bytes text_file(const Bytes& text_chunks) {
    return test::make_png(test::ihdr(1, 1, 8, 0), {0, 9}, text_chunks);
}

TEST(PngTextChunks, GroupedByTypeAndSkippedWhenDamaged) {
    Bytes bad_crc = chunk("tEXt", bytes_of(std::string_view("Bad\0crc", 7)));
    bad_crc[bad_crc.size() - 1] ^= 0xFF;
    Bytes ztxt = bytes_of(std::string_view("Z\0\0", 3));
    const Bytes z = test::zlib(bytes_of("zipped"));
    ztxt.insert(ztxt.end(), z.begin(), z.end());
    Bytes ztxt_method1 = ztxt;
    ztxt_method1[2] = 1;
    const Bytes itxt = bytes_of(std::string_view("I\0\0\0en\0\0intl", 12));
    const Bytes itxt_flag2 = bytes_of(std::string_view("I2\0\2\0en\0\0x", 11));
    const Bytes itxt_lang = bytes_of(std::string_view("I3\0\0\0\xE9\0\0x", 10));
    const Bytes chunks = chunk("iTXt", itxt) + chunk("zTXt", ztxt) +
                         chunk("tEXt", bytes_of(std::string_view("Title\0abc", 9))) + bad_crc +
                         chunk("tEXt", bytes_of(std::string(80, 'k') + '\0' + "v")) +
                         chunk("tEXt", bytes_of(std::string_view("Empty\0", 6))) +
                         chunk("tEXt", bytes_of(std::string_view("Latin\0\xE9", 7))) +
                         chunk("zTXt", ztxt_method1) + chunk("iTXt", itxt_flag2) +
                         chunk("iTXt", itxt_lang);
    auto img = decode_ok(text_file(chunks));
    EXPECT_EQ(img.metadata.text,
              (std::vector<std::pair<std::string, std::string>>{{"Title", "abc"},
                                                                {"Empty", ""},
                                                                {"Latin", "\xC3\xA9"},
                                                                {"Z", "zipped"},
                                                                {"I", "intl"}}));
}

TEST(PngTextChunks, LastXmpWinsAndBudgetIsEnforced) {
    auto xmp = [](std::string_view packet) {
        Bytes b = bytes_of(std::string_view("XML:com.adobe.xmp\0", 18));
        b.insert(b.end(), packet.begin(), packet.end());
        return chunk("tEXt", b);
    };
    auto img = decode_ok(text_file(xmp("<one/>") + xmp("<two/>")));
    EXPECT_EQ(std::string(img.metadata.xmp->begin(), img.metadata.xmp->end()), "<two/>");
    EXPECT_TRUE(img.metadata.text.empty());

    const Bytes file = text_file(chunk("tEXt", bytes_of(std::string_view("Key12\0text12", 12))));
    ImageMetadata meta;
    auto over = png::read_png_text_chunks(file, 10, meta);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().to_string(),
              "limit exceeded: PNG decoded text metadata exceeds max_alloc");
    EXPECT_TRUE(png::read_png_text_chunks(file, 11, meta));
    // A decompression bomb stops at the budget instead of inflating everything.
    Bytes bomb = bytes_of(std::string_view("Bomb\0\0", 6));
    const Bytes zeros = test::zlib(Bytes(1 << 22, 'a'));
    bomb.insert(bomb.end(), zeros.begin(), zeros.end());
    DecodeLimits limits;
    limits.max_alloc = 1 << 20;
    auto refused = decode_image(CodecFormat::Png, text_file(chunk("zTXt", bomb)), limits);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "PNG decoded text metadata exceeds max_alloc");
}

}  // namespace
}  // namespace velmora::codecs
