// The PNG writer: round trips over layouts, depths, interlace and compression, the chunks it
// writes, the parallel compression path, and acceptance by pngcheck and ImageMagick.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "codecs_internal.hpp"
#include "core/exif_builder.hpp"
#include "png/png_format.hpp"
#include "test_support.hpp"
#include "velmora/codecs/metadata.hpp"
#include "velmora/codecs/png_stream.hpp"

namespace velmora::codecs {
namespace {

using test::Bytes;

struct Chunk {
    std::string type;
    Bytes body;
};

std::vector<Chunk> chunks_of(const Bytes& png) {
    std::vector<Chunk> out;
    for (std::size_t pos = 8; pos + 12 <= png.size();) {
        const std::size_t len = (std::size_t{png[pos]} << 24) | (png[pos + 1] << 16) |
                                (png[pos + 2] << 8) | png[pos + 3];
        out.push_back({std::string(reinterpret_cast<const char*>(&png[pos + 4]), 4),
                       Bytes(png.begin() + pos + 8, png.begin() + pos + 8 + len)});
        pos += 12 + len;
    }
    return out;
}

std::string types_of(const Bytes& png) {
    std::string s;
    for (const auto& c : chunks_of(png)) {
        s += c.type + " ";
    }
    return s;
}

void expect_pngcheck_ok(const Bytes& png, const std::string& name) {
    ASSERT_TRUE(test::have_tool("pngcheck")) << "scripts/bootstrap installs pngcheck";
    std::string out;
    const int rc = test::run("pngcheck -q " + test::write_temp(png, name), &out);
    EXPECT_EQ(rc, 0) << name << ": " << out;
}

TEST(PngWrite, RoundTripsEveryLayoutDepthInterlaceAndLevel) {
    for (auto layout :
         {CodecLayout::Gray, CodecLayout::GrayA, CodecLayout::Rgb, CodecLayout::Rgba}) {
        for (auto type : {CodecSampleType::U8, CodecSampleType::U16}) {
            const auto img = test::make_image(37, 23, layout, type, 7);
            for (int interlaced = 0; interlaced <= 1; ++interlaced) {
                for (int level = 0; level <= 3; ++level) {
                    EncodeOptions o;
                    o.png_interlaced = static_cast<std::uint8_t>(interlaced);
                    o.png_compression = static_cast<std::uint8_t>(level);
                    const std::string name =
                        std::string(layout_name(layout)) + std::string(sample_type_name(type)) +
                        "_i" + std::to_string(interlaced) + "_c" + std::to_string(level) + ".png";
                    auto png = encode_image(img, CodecFormat::Png, o);
                    ASSERT_TRUE(png) << name;
                    auto back = decode_image(CodecFormat::Png, *png, DecodeLimits{});
                    ASSERT_TRUE(back) << name << ": " << back.error().to_string();
                    EXPECT_EQ(back->layout, layout) << name;
                    EXPECT_EQ(back->sample_type, type) << name;
                    EXPECT_EQ(back->data, img.data) << name;
                    expect_pngcheck_ok(*png, name);
                }
            }
        }
    }
}

TEST(PngWrite, HeaderAndSampleOrder) {
    auto img = *CodecImage::make_u16(1, 1, CodecLayout::Rgb,
                                     std::vector<std::uint16_t>{0x0102, 0x0304, 0x0506});
    EncodeOptions o;
    o.png_compression = 0;
    auto png = encode_image(img, CodecFormat::Png, o);
    const auto chunks = chunks_of(*png);
    ASSERT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[0].body[8], 16);
    EXPECT_EQ(chunks[0].body[9], 2);
    // Stored deflate: the filter byte and big-endian samples appear verbatim.
    const Bytes& idat = chunks[1].body;
    const Bytes expected = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_NE(std::search(idat.begin(), idat.end(), expected.begin(), expected.end()), idat.end());
}

TEST(PngWrite, RefusesLayoutsAndSamplesItCannotStore) {
    const auto img = test::make_image(2, 2, CodecLayout::Cmyk, CodecSampleType::U8);
    EXPECT_EQ(
        detail::write_png(img, CodecSampleType::U8, CodecLayout::Cmyk, {}).error().to_string(),
        "Png: encode failed: unsupported layout Cmyk");
    EXPECT_EQ(
        detail::write_png(img, CodecSampleType::F32, CodecLayout::Rgb, {}).error().to_string(),
        "Png: encode failed: unsupported sample F32");
}

TEST(PngWrite, MetadataChunksInOrder) {
    auto img = test::make_image(3, 3, CodecLayout::Rgb, CodecSampleType::U8);
    img.metadata.resolution = Resolution{72, 72};
    img.icc_profile = Bytes(200, 7);
    img.metadata.exif = test::tiff_block(false, {{274, 3, 1, 1}});
    img.metadata.xmp = test::bytes_of(R"(<x tiff:Orientation="6"/>)");
    img.metadata.text = {{"Title", "caf\xC3\xA9"},
                         {"Comment", "\xE2\x82\xAC 5"},
                         {std::string(80, 'k'), "too long"},
                         {"", "empty"},
                         {"a\tb", "tab"},
                         {"Author", "me"}};
    EncodeOptions o;
    o.png_stereo = 1;
    auto png = encode_image(img, CodecFormat::Png, o);
    ASSERT_TRUE(png);
    EXPECT_EQ(types_of(*png), "IHDR pHYs iCCP eXIf tEXt tEXt iTXt iTXt sTER IDAT IEND ");
    const auto chunks = chunks_of(*png);
    EXPECT_EQ(chunks[1].body, (Bytes{0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}));  // 2835 per metre
    EXPECT_EQ(chunks[3].body, *img.metadata.exif);
    EXPECT_EQ(chunks[4].body, test::bytes_of(std::string_view("Title\0caf\xE9", 10)));
    EXPECT_EQ(chunks[8].body, Bytes{1});
    expect_pngcheck_ok(*png, "metadata.png");

    auto back = decode_image(CodecFormat::Png, *png, DecodeLimits{});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->icc_profile, img.icc_profile);
    EXPECT_EQ(*back->metadata.resolution, (Resolution{72, 72}));
    EXPECT_EQ(back->metadata.text,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Title", "caf\xC3\xA9"}, {"Author", "me"}, {"Comment", "\xE2\x82\xAC 5"}}));
    EXPECT_EQ(std::string(back->metadata.xmp->begin(), back->metadata.xmp->end()),
              R"(<x tiff:Orientation="1"/>)");

    o.write_metadata = 0;
    EXPECT_EQ(types_of(*encode_image(img, CodecFormat::Png, o)), "IHDR iCCP sTER IDAT IEND ");
    img.metadata.resolution = Resolution{72, 0};
    o.write_metadata = 1;
    o.png_stereo = 2;
    EXPECT_EQ(types_of(*encode_image(img, CodecFormat::Png, o)).find("pHYs"), std::string::npos);
}

TEST(PngWrite, ExifOrientationTurnsOnImport) {
    auto img = test::make_image(4, 2, CodecLayout::Rgba, CodecSampleType::U8);
    img.metadata.exif = test::tiff_block(true, {{274, 3, 1, 6}});
    // The writer resets the orientation of what it exports, so build the file by hand.
    Bytes raw;
    for (std::uint32_t y = 0; y < 2; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), img.data.begin() + y * 16, img.data.begin() + (y + 1) * 16);
    }
    Bytes exif_chunk;
    test::png_chunk(exif_chunk, "eXIf", *img.metadata.exif);
    const Bytes file = test::make_png(test::ihdr(4, 2, 8, 6), raw, exif_chunk);
    auto back = decode_image_detected(file, DecodeLimits{});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 2u);
    EXPECT_EQ(back->height, 4u);
    EXPECT_EQ(read_exif_orientation(*back->metadata.exif), 1);
    // Output (0, 0) is source (0, H-1).
    EXPECT_TRUE(std::equal(back->data.begin(), back->data.begin() + 4, img.data.begin() + 16));
}

TEST(PngWrite, ParallelPathFromFourMebibytes) {
    // 1024 × 1024 RGBA U8 is exactly 4194304 sample bytes.
    const auto img = test::make_image(1024, 1024, CodecLayout::Rgba, CodecSampleType::U8, 3);
    auto png = encode_image(img, CodecFormat::Png, {});
    ASSERT_TRUE(png);
    EXPECT_GT(chunks_of(*png).size(), 2u);
    auto back = decode_image(CodecFormat::Png, *png, DecodeLimits{});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data, img.data);
    expect_pngcheck_ok(*png, "parallel.png");
    // One byte less of samples takes the serial path and decodes the same.
    auto small = *CodecImage::make(1024, 1023, CodecLayout::Rgba, CodecSampleType::U8,
                                   Bytes(img.data.begin(), img.data.end() - 4096));
    auto png2 = encode_image(small, CodecFormat::Png, {});
    EXPECT_EQ(decode_image(CodecFormat::Png, *png2, DecodeLimits{})->data, small.data);
}

TEST(DeflatePngParallel, BytesDoNotDependOnThreads) {
    const auto img = test::make_image(300, 200, CodecLayout::Rgb, CodecSampleType::U8, 5);
    auto one = png::deflate_png_parallel(img.data, {}, 900, 3, 7, 6, true, 1);
    auto many = png::deflate_png_parallel(img.data, {}, 900, 3, 7, 6, true, 8);
    ASSERT_TRUE(one && many);
    ASSERT_EQ(one->size(), 29u);
    for (std::size_t i = 0; i < one->size(); ++i) {
        EXPECT_EQ((*one)[i].compressed, (*many)[i].compressed);
    }
    // The pieces end to end inflate to the filtered rows.
    Bytes stream;
    std::uint64_t filtered = 0;
    for (const auto& p : *one) {
        stream.insert(stream.end(), p.compressed.begin(), p.compressed.end());
        filtered += p.filtered_length;
    }
    Bytes out(filtered);
    z_stream zs{};
    inflateInit2(&zs, -15);
    zs.next_in = stream.data();
    zs.avail_in = static_cast<uInt>(stream.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    inflateEnd(&zs);
    EXPECT_EQ(filtered, 200u * 901u);
    EXPECT_EQ(out[0], 1);  // first row: Up equals None, so Sub (or Paeth) wins over a gradient
}

TEST(DeflatePngParallel, ZeroRowsTakeFilterNone) {
    const Bytes rows(64, 0);
    auto pieces = png::deflate_png_parallel(rows, {}, 16, 4, 100, 6, true, 1);
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->size(), 1u);
    Bytes out(68);
    uLongf n = out.size();
    Bytes z = {0x78, 0x9C};
    z.insert(z.end(), (*pieces)[0].compressed.begin(), (*pieces)[0].compressed.end());
    const std::uint32_t a = (*pieces)[0].adler;
    z.insert(z.end(),
             {std::uint8_t(a >> 24), std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)});
    ASSERT_EQ(uncompress(out.data(), &n, z.data(), static_cast<uLong>(z.size())), Z_OK);
    EXPECT_EQ(out, Bytes(68, 0));
}

TEST(PngWrite, ImageMagickReadsSixteenBitFiles) {
    ASSERT_TRUE(test::have_tool("convert-im6.q16"));
    auto img =
        *CodecImage::make_u16(2, 1, CodecLayout::Gray, std::vector<std::uint16_t>{1000, 60000});
    const std::string path = test::write_temp(*encode_image(img, CodecFormat::Png, {}), "im16.png");
    std::string out;
    ASSERT_EQ(test::run("convert-im6.q16 " + path + " -depth 16 txt:-", &out), 0) << out;
    EXPECT_NE(out.find("(1000,"), std::string::npos) << out;
    EXPECT_NE(out.find("(60000,"), std::string::npos) << out;
}

}  // namespace
}  // namespace velmora::codecs

namespace velmora::codecs {
namespace {

TEST(PngBandWriter, BandsMakeTheSameImage) {
    for (auto type : {CodecSampleType::U8, CodecSampleType::U16}) {
        auto img = test::make_image(50, 37, CodecLayout::Rgba, type, 4);
        img.metadata.resolution = Resolution{72, 72};
        img.metadata.text = {{"Title", "bands"}};
        auto probe = *CodecImage::make(50, 1, CodecLayout::Rgba, type,
                                       std::vector<std::uint8_t>(50 * img.bytes_per_pixel()));
        probe.metadata = img.metadata;
        auto writer = PngBandWriter::begin(probe, 37, type, CodecLayout::Rgba, {});
        ASSERT_TRUE(writer);
        const std::size_t row = 50 * img.bytes_per_pixel();
        for (std::size_t y = 0; y < 37; y += 10) {
            const std::size_t n = std::min<std::size_t>(10, 37 - y);
            ASSERT_TRUE(writer->write_rows(std::span(img.data).subspan(y * row, n * row)));
        }
        auto png = writer->finish();
        ASSERT_TRUE(png);
        expect_pngcheck_ok(*png, "bands.png");
        auto back = decode_image(CodecFormat::Png, *png, DecodeLimits{});
        ASSERT_TRUE(back);
        EXPECT_EQ(back->data, img.data);
        EXPECT_EQ(back->metadata.text, img.metadata.text);
    }
    auto probe = test::make_image(4, 1, CodecLayout::Gray, CodecSampleType::U8);
    auto writer = PngBandWriter::begin(probe, 3, CodecSampleType::U8, CodecLayout::Gray, {});
    ASSERT_TRUE(writer->write_rows(std::vector<std::uint8_t>(8)));
    EXPECT_EQ(writer->finish().error().to_string(),
              "invalid image: 2 of the image's 3 rows were written");
    EXPECT_EQ(PngBandWriter::begin(probe, 0, CodecSampleType::U8, CodecLayout::Gray, {})
                  .error()
                  .to_string(),
              "invalid image: cannot encode an empty image");
}

TEST(IndexedPng, ChunksPaletteTransparencyAndRefusals) {
    const Bytes palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    Bytes indices(7 * 5);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        indices[i] = static_cast<std::uint8_t>(i % 4);
    }
    auto png = write_indexed_png(7, 5, indices, palette, true, 2, Resolution{300.0f, 150.0f}, 2);
    ASSERT_TRUE(png) << png.error().to_string();
    EXPECT_EQ(types_of(*png), "IHDR pHYs PLTE tRNS IDAT IEND ");
    const auto chunks = chunks_of(*png);
    EXPECT_EQ(chunks[3].body, (Bytes{0xFF, 0xFF, 0x00}));
    EXPECT_EQ(chunks[1].body,
              (Bytes{0, 0, 0x2E, 0x23, 0, 0, 0x17, 0x12, 1}));  // 11811 and 5906 per metre
    expect_pngcheck_ok(*png, "indexed.png");
    const auto pal = read_png_palette(*png);
    ASSERT_TRUE(pal);
    EXPECT_EQ(pal->colors.size(), 4u);
    EXPECT_EQ(pal->transparent, std::optional<std::uint8_t>(2));
    const auto back = decode_image(CodecFormat::Png, *png, DecodeLimits{});
    ASSERT_TRUE(back) << back.error().to_string();
    // A transparent index beyond the palette drops tRNS; stereo mode 1 adds sTER.
    auto plain = write_indexed_png(7, 5, indices, palette, true, 9, std::nullopt, 1);
    ASSERT_TRUE(plain);
    EXPECT_EQ(types_of(*plain), "IHDR PLTE sTER IDAT IEND ");
    EXPECT_EQ(write_indexed_png(7, 4, indices, palette, false, 0, std::nullopt, 2).error().message,
              "index data does not match the size");
    indices[3] = 4;
    EXPECT_EQ(write_indexed_png(7, 5, indices, palette, false, 0, std::nullopt, 2).error().message,
              "palette must have 1..=256 entries covering every index");
}

}  // namespace
}  // namespace velmora::codecs
