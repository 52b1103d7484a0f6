// Flat documents written back out: round trips through a document and the adaptations to the
// format.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "io_support.hpp"
#include "velmora/cms/builtin.hpp"
#include "velmora/codecs/metadata.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/io/document_io.hpp"
#include "velmora/io/flat.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::io {
namespace {

using codecs::CodecFormat;
using codecs::CodecLayout;
using codecs::CodecSampleType;
using test::Bytes;

SaveOutcome save(const doc::Doc& d, const std::string& path, DocumentSaveOptions o = {}) {
    auto out = save_document_dispatch(d, path, o, {});
    EXPECT_TRUE(out) << (out ? "" : out.error().to_string());
    return out ? std::move(*out) : SaveOutcome{};
}

doc::Doc open(const Bytes& bytes, const std::string& name) {
    auto opened = open_document_with_progress(name, bytes, {}, {});
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().to_string());
    return std::move(opened->doc);
}

TEST(FlatExport, PngThroughADocumentIsBitExact) {
    for (auto layout :
         {CodecLayout::Gray, CodecLayout::GrayA, CodecLayout::Rgb, CodecLayout::Rgba}) {
        for (auto type : {CodecSampleType::U8, CodecSampleType::U16}) {
            const auto img = test::make_image(19, 7, layout, type);
            const Bytes png = test::encode(img, CodecFormat::Png);
            const doc::Doc d = open(png, "in.png");
            const SaveOutcome out = save(d, "out.png");
            EXPECT_TRUE(out.warnings.empty()) << out.warnings.front();
            auto back = codecs::decode_image(CodecFormat::Png, out.bytes, {});
            ASSERT_TRUE(back);
            EXPECT_EQ(back->layout, layout) << codecs::layout_name(layout);
            EXPECT_EQ(back->sample_type, type);
            EXPECT_EQ(back->data, img.data) << codecs::layout_name(layout);
            std::string check;
            EXPECT_EQ(test::run("pngcheck -q " + test::write_temp(out.bytes, "doc.png"), &check), 0)
                << check;
        }
    }
}

TEST(FlatExport, MetadataTravelsThroughTheDocument) {
    auto img = test::make_image(6, 4, CodecLayout::Rgb, CodecSampleType::U8);
    img.icc_profile = *cms::builtin_profile(cms::BuiltinProfile::DisplayP3)->icc_bytes();
    img.metadata.resolution = codecs::Resolution{300, 300};
    img.metadata.text = {{"Title", "x"}};
    const doc::Doc d = open(test::encode(img, CodecFormat::Png), "in.png");
    const SaveOutcome out = save(d, "out.png");
    auto back = codecs::decode_image(CodecFormat::Png, out.bytes, {});
    EXPECT_EQ(back->icc_profile, img.icc_profile);
    EXPECT_EQ(*back->metadata.resolution, (codecs::Resolution{300, 300}));
    EXPECT_EQ(back->metadata.text, img.metadata.text);

    // Targa cannot embed the profile: the colours are converted and the user is told.
    const SaveOutcome tga = save(d, "out.tga");
    ASSERT_FALSE(tga.warnings.empty());
    EXPECT_EQ(tga.warnings[0],
              "colours converted to sRGB; Tga can't embed the document's colour profile");
}

TEST(FlatExport, GrayDocumentsToTargaStayGray) {
    // Targa embeds no profile: a gray image without one is written as it is; one with another
    // gray profile is converted to sGray and the user is told. Neither may take the RGB road
    // (a gray image through an RGB conversion once stopped the program).
    for (bool profiled : {false, true}) {
        SCOPED_TRACE(profiled);
        auto img = test::make_image(9, 5, CodecLayout::Gray, CodecSampleType::U8);
        if (profiled)
            img.icc_profile = *cms::linear_gray_profile()->icc_bytes();
        const doc::Doc d = open(test::encode(img, CodecFormat::Png), "g.png");
        const SaveOutcome out = save(d, "g.tga");
        ASSERT_FALSE(out.bytes.empty());
        const bool told = std::find(out.warnings.begin(), out.warnings.end(),
                                    "colours converted to sGray; Tga can't embed the document's "
                                    "colour profile") != out.warnings.end();
        EXPECT_EQ(told, profiled);
        for (const auto& w : out.warnings)
            EXPECT_EQ(w.find("sRGB"), std::string::npos) << w;
        // ImageMagick keeps a Targa's stored row order and only records the bottom-left origin;
        // -auto-orient applies it.
        std::string gray;
        ASSERT_EQ(test::run("convert-im6.q16 " + test::write_temp(out.bytes, "g.tga") +
                                " -auto-orient -depth 8 gray:- | od -An -v -tu1",
                            &gray),
                  0);
        std::istringstream values(gray);
        Bytes back;
        for (int v; values >> v;)
            back.push_back(static_cast<std::uint8_t>(v));
        ASSERT_EQ(back.size(), img.data.size());
        if (!profiled)
            EXPECT_EQ(back, img.data);
        else
            EXPECT_NE(back, img.data);  // linear gray differs from sGray in the mid-tones
    }
}

TEST(FlatExport, JpegOrientationAndTransparency) {
    auto img = test::make_image(8, 4, CodecLayout::Rgb, CodecSampleType::U8);
    Bytes exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                  0,   1,   0,  0, 0, 6, 0, 0, 0, 0, 0,    0,    0};
    img.metadata.exif = exif;
    // The writer resets orientation, so put it back by hand at the value's offset.
    Bytes jpeg = test::encode(img, CodecFormat::Jpeg);
    const Bytes one = {0x12, 0x01, 3, 0, 1, 0, 0, 0, 1, 0};
    auto at = std::search(jpeg.begin(), jpeg.end(), one.begin(), one.end());
    ASSERT_NE(at, jpeg.end());
    at[8] = 6;
    const doc::Doc d = open(jpeg, "in.jpg");
    EXPECT_EQ(d.size.width, 4u);
    EXPECT_EQ(d.size.height, 8u);
    const SaveOutcome out = save(d, "out.jpg");
    std::string check;
    EXPECT_EQ(test::run("djpeg -outfile /dev/null " + test::write_temp(out.bytes, "o.jpg"), &check),
              0);
    auto back = codecs::decode_image(CodecFormat::Jpeg, out.bytes, {});
    EXPECT_EQ(back->width, 4u);
    EXPECT_EQ(codecs::read_exif_orientation(*back->metadata.exif), 1);

    const doc::Doc clear =
        open(test::encode(test::make_image(3, 3, CodecLayout::Rgba, CodecSampleType::U8),
                          CodecFormat::Png),
             "a.png");
    const SaveOutcome flat = save(clear, "flat.jpg");
    EXPECT_EQ(flat.warnings.at(0), "transparency composited over white for Jpeg");
}

TEST(FlatExport, CmykSingleLayerToPngGoesThroughSrgb) {
    const doc::Doc d =
        open(test::encode(test::make_image(4, 4, CodecLayout::Cmyk, CodecSampleType::U8),
                          CodecFormat::Jpeg),
             "c.jpg");
    EXPECT_EQ(d.mode, ColorMode::Cmyk);
    const SaveOutcome out = save(d, "c.png");
    EXPECT_EQ(out.warnings.at(0),
              "CMYK converted to sRGB for Png through the document's colour profile");
    auto back = codecs::decode_image(CodecFormat::Png, out.bytes, {});
    EXPECT_EQ(back->layout, CodecLayout::Rgb);
    EXPECT_TRUE(back->icc_profile);
}

TEST(FlatExport, SinglePlainLayerOrComposite) {
    doc::Doc d = open(test::encode(test::make_image(4, 4, CodecLayout::Rgb, CodecSampleType::U8),
                                   CodecFormat::Png),
                      "a.png");
    EXPECT_NE(single_plain_pixel_layer(d), nullptr);
    d.layers[0].opacity = 0.99f;
    EXPECT_EQ(single_plain_pixel_layer(d), nullptr);
    d.layers[0].opacity = 1.0f;
    d.layers.push_back(d.layers[0]);
    EXPECT_EQ(single_plain_pixel_layer(d), nullptr);
    const SaveOutcome out = save(d, "x.png");
    EXPECT_EQ(out.warnings,
              std::vector<std::string>{
                  "2 layer(s) flattened; layers, masks and blend modes are not kept"});
}

TEST(CompositeOverWhite, AlphaAndInk) {
    auto rgba =
        *codecs::CodecImage::make(1, 1, CodecLayout::Rgba, CodecSampleType::U8, {0, 0, 0, 0});
    EXPECT_EQ(composite_over_white(rgba)->data, (Bytes{255, 255, 255}));
    auto cmyka = *codecs::CodecImage::make(1, 1, CodecLayout::CmykA, CodecSampleType::U8,
                                           {255, 255, 255, 255, 0});
    EXPECT_EQ(composite_over_white(cmyka)->data, (Bytes{0, 0, 0, 0}));
}

}  // namespace
}  // namespace velmora::io

namespace velmora::io {
namespace {

TEST(PngExport, BandsMatchTheWholeImageAndAskForAlpha) {
    for (auto layout : {codecs::CodecLayout::Rgb, codecs::CodecLayout::Rgba}) {
        const auto img = test::make_image(300, 600, layout, codecs::CodecSampleType::U16);
        const doc::Doc d = open(test::encode(img, codecs::CodecFormat::Png), "in.png");
        DocumentSaveOptions o;
        o.encode.png_interlaced = 1;
        auto opaque_try = write_png_export(d, o, {}, false);
        ASSERT_TRUE(opaque_try);
        auto out = *opaque_try ? std::move(*opaque_try) : *write_png_export(d, o, {}, true);
        ASSERT_TRUE(out);
        EXPECT_EQ(opaque_try->has_value(), layout == codecs::CodecLayout::Rgb);
        EXPECT_EQ(out->warnings.back(),
                  "written without interlacing: a 300 \u00D7 600 px PNG is written a band of rows "
                  "at a time");
        auto back = codecs::decode_image(codecs::CodecFormat::Png, out->bytes, {});
        ASSERT_TRUE(back);
        EXPECT_EQ(back->layout, layout);
        EXPECT_EQ(back->data, img.data);
        std::string check;
        EXPECT_EQ(test::run("pngcheck -q " + test::write_temp(out->bytes, "band.png"), &check), 0)
            << check;
    }
}

}  // namespace
}  // namespace velmora::io

namespace velmora::io {
namespace {

TEST(SurfaceAlpha, OpacityPaddingAndChannelAlpha) {
    raster::Surface s =
        raster::Surface::new_transparent(PixelFormat{ColorMode::Rgb, SampleFormat::U8, true});
    EXPECT_TRUE(surface_region_is_opaque(s, Rect{5, 5, 5, 9}));
    EXPECT_FALSE(surface_region_is_opaque(s, Rect{0, 0, 1, 1}));
    std::vector<std::uint8_t> px(300 * 2 * 4, 255);
    s.write_interleaved(Rect{0, 0, 300, 2}, px);
    EXPECT_TRUE(surface_region_is_opaque(s, Rect{0, 0, 300, 2}));
    EXPECT_FALSE(surface_region_is_opaque(s, Rect{0, 0, 300, 3}));
    px[(1 * 300 + 299) * 4 + 3] = 254;
    s.write_interleaved(Rect{0, 0, 300, 2}, px);
    EXPECT_FALSE(surface_region_is_opaque(s, Rect{0, 0, 300, 2}));
    EXPECT_TRUE(surface_region_is_opaque(s, Rect{0, 0, 299, 2}));

    std::vector<std::uint8_t> padded = {1, 2, 0, 3, 4, 0, 9};
    strip_row_padding(padded, 2, 1);
    EXPECT_EQ(padded, (std::vector<std::uint8_t>{1, 2, 3, 4}));

    raster::Surface ch = raster::Surface::new_transparent(
        PixelFormat{ColorMode::Grayscale, SampleFormat::U8, false});
    ch.write_interleaved(Rect{0, 0, 2, 1}, std::vector<std::uint8_t>{0, 255});
    auto rgba =
        *codecs::CodecImage::make(2, 1, codecs::CodecLayout::Rgba, codecs::CodecSampleType::U8,
                                  {10, 20, 30, 255, 40, 50, 60, 0});
    std::vector<std::string> notes;
    auto out = attach_channel_alpha(2, 1, rgba, ch, "texture", notes);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->data, (std::vector<std::uint8_t>{10, 20, 30, 0, 255, 255, 255, 255}));
    EXPECT_EQ(notes.at(0),
              "transparency composited over white; the alpha channel is the texture's alpha");
    EXPECT_EQ(attach_channel_alpha(3, 1, rgba, ch, "t", notes).error().to_string(),
              "unsupported: the composite and the alpha channel differ in size");
}

}  // namespace
}  // namespace velmora::io
