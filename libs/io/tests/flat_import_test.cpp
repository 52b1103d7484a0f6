// Flat pictures opened as one-layer documents.
#include <gtest/gtest.h>

#include <zlib.h>

#include "io_support.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/io/document_io.hpp"
#include "velmora/io/flat.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::io {
namespace {

using codecs::CodecLayout;
using codecs::CodecSampleType;
using test::Bytes;

TEST(DocumentFromDecodedImage, ModesDepthsAndLayers) {
    struct Case {
        CodecLayout layout;
        CodecSampleType type;
        ColorMode mode;
        SampleFormat depth;
        const char* layer;
        PixelFormat surface;
    };
    const std::vector<Case> cases = {
        {CodecLayout::Gray,
         CodecSampleType::U8,
         ColorMode::Grayscale,
         SampleFormat::U8,
         "Background",
         {ColorMode::Grayscale, SampleFormat::U8, true}},
        {CodecLayout::Rgba,
         CodecSampleType::U16,
         ColorMode::Rgb,
         SampleFormat::U16,
         "Layer 0",
         {ColorMode::Rgb, SampleFormat::U16, true}},
        {CodecLayout::Cmyk,
         CodecSampleType::U8,
         ColorMode::Cmyk,
         SampleFormat::U8,
         "Background",
         {ColorMode::Cmyk, SampleFormat::U8, true}},
        {CodecLayout::Rgba,
         CodecSampleType::F16,
         ColorMode::Rgb,
         SampleFormat::F32,
         "Layer 0",
         {ColorMode::Rgb, SampleFormat::F32, true}},
    };
    for (const auto& c : cases) {
        auto built =
            document_from_decoded_image("pic.png", test::make_image(5, 3, c.layout, c.type));
        ASSERT_TRUE(built);
        const auto& [d, notes] = *built;
        EXPECT_EQ(d.mode, c.mode);
        EXPECT_EQ(d.depth, c.depth);
        ASSERT_EQ(d.layers.size(), 1u);
        EXPECT_EQ(d.layers[0].name, c.layer);
        EXPECT_EQ(d.layers[0].locks.transparency, std::string(c.layer) == "Background");
        EXPECT_EQ(d.layers[0].content.raster()->format(), c.surface);
        EXPECT_EQ(notes.size(), c.type == CodecSampleType::F16 ? 1u : 0u);
        if (c.type == CodecSampleType::F16) {
            EXPECT_EQ(notes[0], "16-bit float samples are stored as 32-bit float");
        }
    }
}

TEST(DocumentFromDecodedImage, MetadataResolutionAndExtraPlanes) {
    auto img = test::make_image(4, 2, CodecLayout::Rgb, CodecSampleType::U8);
    img.icc_profile = Bytes{1, 2, 3};
    img.metadata.exif = Bytes{4};
    img.metadata.xmp = Bytes{'<', 'x', '/', '>'};
    img.metadata.text = {{"Title", "t"}};
    img.metadata.resolution = codecs::Resolution{300, 72};
    for (int i = 0; i < 20; ++i) {
        img.metadata.extra_samples.push_back({Bytes(i == 1 ? 7 : 8, std::uint8_t(i)), 0});
    }
    auto built = document_from_decoded_image("a", std::move(img));
    ASSERT_TRUE(built);
    const auto& [d, notes] = *built;
    EXPECT_EQ(d.icc_profile->size(), 3u);
    EXPECT_EQ(d.metadata.text.size(), 1u);
    EXPECT_EQ(d.resolution_dpi, 300.0f);
    ASSERT_EQ(d.channels.size(), 15u);  // 16 planes looked at, the second dropped
    EXPECT_EQ(d.channels[0].name, "Alpha 1");
    EXPECT_EQ(d.channels[1].name, "Alpha 3");
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "an extra TIFF sample did not match the image and was dropped",
                         "the vertical resolution (72.00 ppi) differs from the horizontal (300.00 "
                         "ppi); the document keeps 300.00 ppi for both"}));
    EXPECT_FALSE(note_unequal_resolution(300, 300.004));
}

Bytes chunk(std::string_view type, const Bytes& body) {
    Bytes out = {std::uint8_t(body.size() >> 24), std::uint8_t(body.size() >> 16),
                 std::uint8_t(body.size() >> 8), std::uint8_t(body.size())};
    const std::size_t at = out.size();
    out.reserve(out.size() + type.size() + body.size() + 4);
    for (char c : type) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
    for (auto v : body) {
        out.push_back(v);
    }
    const auto crc = crc32(0, out.data() + at, static_cast<uInt>(body.size() + 4));
    test::append(out, {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                       std::uint8_t(crc)});
    return out;
}

Bytes palette_png(const Bytes& trns, const Bytes& extra = {}) {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto add = [&](const Bytes& b) { png.insert(png.end(), b.begin(), b.end()); };
    add(chunk("IHDR", {0, 0, 0, 2, 0, 0, 0, 1, 8, 3, 0, 0, 0}));
    add(chunk("PLTE", {255, 0, 0, 0, 0, 255}));
    if (!trns.empty()) {
        add(chunk("tRNS", trns));
    }
    add(extra);
    const Bytes raw = {0, 0, 1};
    uLongf n = compressBound(3);
    Bytes z(n);
    compress(z.data(), &n, raw.data(), 3);
    z.resize(n);
    add(chunk("IDAT", z));
    add(chunk("IEND", {}));
    return png;
}

TEST(ImportFlatImage, PaletteStereoAndQuality) {
    auto opaque = import_flat_image("p.png", palette_png({}, chunk("sTER", {1})));
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->first.mode, ColorMode::Indexed);
    EXPECT_EQ(opaque->first.color_table->colors.size(), 2u);
    EXPECT_FALSE(opaque->first.color_table->transparent);
    EXPECT_EQ(opaque->first.file_encoding.png_stereo, 1);

    auto transparent = import_flat_image("p.png", palette_png({255, 0}));
    EXPECT_EQ(transparent->first.color_table->transparent, 1);
    auto partial = import_flat_image("p.png", palette_png({128}));
    EXPECT_EQ(partial->first.mode, ColorMode::Rgb);
    EXPECT_FALSE(partial->first.color_table);

    Bytes bad_ster = chunk("sTER", {1});
    bad_ster.back() ^= 1;
    EXPECT_FALSE(
        import_flat_image("p.png", palette_png({}, bad_ster))->first.file_encoding.png_stereo);

    codecs::EncodeOptions o;
    o.jpeg_quality = 63;
    const Bytes jpeg = test::encode(test::make_image(16, 16, CodecLayout::Rgb, CodecSampleType::U8),
                                    codecs::CodecFormat::Jpeg, o);
    EXPECT_EQ(import_flat_image("j.jpg", jpeg)->first.file_encoding.jpeg_quality, 63);
}

TEST(ImportFlatImage, PalettePixelsSurviveTheRoundTrip) {
    const Bytes file = palette_png({255, 0});
    auto opened = import_flat_image("p.png", file);
    ASSERT_TRUE(opened);
    auto saved = export_flat_document(opened->first, codecs::CodecFormat::Png, {}, {});
    ASSERT_TRUE(saved) << saved.error().to_string();
    auto original = codecs::decode_image(codecs::CodecFormat::Png, file, {});
    auto back = codecs::decode_image(codecs::CodecFormat::Png, saved->bytes, {});
    ASSERT_TRUE(original && back);
    EXPECT_EQ(back->layout, CodecLayout::Rgba);
    EXPECT_EQ(back->data, original->data);
    // Written as a palette file again, with the document's own palette.
    EXPECT_EQ(codecs::read_png_palette(saved->bytes), codecs::read_png_palette(file));
    EXPECT_EQ(saved->warnings,
              std::vector<std::string>{"written as an 8-bit palette PNG (2 colours)"});
    std::string out;
    EXPECT_EQ(test::run("pngcheck -q " + test::write_temp(saved->bytes, "pal.png"), &out), 0)
        << out;
}

TEST(ImportFlatImage, PaletteWithOnlyATransparentEntryIsRefused) {
    auto opened = import_flat_image("p.png", palette_png({255, 0}));
    ASSERT_TRUE(opened);
    doc::Doc d = opened->first;
    d.color_table->colors.resize(1);
    d.color_table->transparent = 0;
    EXPECT_EQ(export_flat_document(d, codecs::CodecFormat::Png, {}, {}).error().to_string(),
              "unsupported: Indexed palette has no opaque entry; add an opaque colour or "
              "convert to RGB");
}

TEST(ImportFlatImage, Refusals) {
    EXPECT_EQ(import_flat_image("x", Bytes{1, 2, 3, 4}).error().to_string(),
              "codec: unrecognized image format");
    Bytes wide = palette_png({});
    wide[16] = 0, wide[17] = 4, wide[18] = 0, wide[19] = 1;  // 262145 wide
    EXPECT_EQ(import_flat_image("w.png", wide).error().kind, IoErrorKind::Codec);
    EXPECT_EQ(import_flat_image("t.tif", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}).error().to_string(),
              "unsupported: the layered TIFF import is not built yet");
}

}  // namespace
}  // namespace velmora::io

namespace velmora::io {
namespace {

Bytes resource(std::uint16_t id, const Bytes& data) {
    Bytes r = {'8',
               'B',
               'I',
               'M',
               std::uint8_t(id >> 8),
               std::uint8_t(id),
               0,
               0,
               std::uint8_t(data.size() >> 24),
               std::uint8_t(data.size() >> 16),
               std::uint8_t(data.size() >> 8),
               std::uint8_t(data.size())};
    for (auto b : data) {
        r.push_back(b);
    }
    if (data.size() % 2) {
        r.push_back(0);
    }
    return r;
}

Bytes utf16_names(std::initializer_list<std::string_view> names) {
    Bytes out;
    for (auto n : names) {
        test::append(out, {0, 0, 0, std::uint8_t(n.size())});
        for (char c : n) {
            test::append(out, {0, std::uint8_t(c)});
        }
    }
    return out;
}

TEST(DocumentFromDecodedImage, PhotoshopResourcesNameChannelsAndGiveGuides) {
    auto img = test::make_image(2, 2, CodecLayout::Rgba, CodecSampleType::U8);
    img.metadata.extra_samples = {{Bytes{0, 10, 20, 30}, 0}, {Bytes{1, 2, 3, 4}, 0}};
    Bytes display = {0, 0, 0, 1};
    for (std::uint8_t kind : {0, 1, 2}) {  // transparency, first plane, spot second plane
        Bytes rec(13, 0);
        rec[12] = kind;
        display.insert(display.end(), rec.begin(), rec.end());
    }
    Bytes guides(16, 0);
    guides[15] = 3;  // three declared, two present
    test::append(guides, {0, 0, 0x0C, 0x80, 1, 0, 0, 0x01, 0x40, 0});
    Bytes res = resource(1045, utf16_names({"Transparency", "Mask", "Gold"}));
    for (const Bytes& more :
         {resource(1077, display), resource(1032, guides), resource(1022, {0, 4, 0})}) {
        res.insert(res.end(), more.begin(), more.end());
    }
    img.metadata.photoshop_resources = res;
    auto built = document_from_decoded_image("a", std::move(img));
    ASSERT_TRUE(built);
    const doc::Doc& d = built->first;
    ASSERT_EQ(d.channels.size(), 1u);
    EXPECT_EQ(d.channels[0].name, "Gold");
    EXPECT_EQ(d.channels[0].surface.read_interleaved(Rect{0, 0, 2, 2}),
              (Bytes{254, 253, 252, 251}));
    ASSERT_TRUE(d.quick_mask);
    EXPECT_EQ(d.quick_mask->name, "Mask");
    EXPECT_EQ(d.guides.horizontal, std::vector<double>{100.0});
    EXPECT_EQ(d.guides.vertical, std::vector<double>{10.0});
}

}  // namespace
}  // namespace velmora::io
