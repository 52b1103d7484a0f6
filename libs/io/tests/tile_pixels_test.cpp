// Pictures of several tiles with ragged edges: the layer built straight into tiles equals the one
// a whole-image conversion writes, and the single-layer export reads it back with its alpha left
// out exactly when every pixel is opaque.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "io_support.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/io/composite.hpp"
#include "velmora/io/flat.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::io {
namespace {

using codecs::CodecImage;
using codecs::CodecLayout;
using codecs::CodecSampleType;

constexpr std::uint32_t kWidth = 300;
constexpr std::uint32_t kHeight = 520;

/// The layer surface a whole-image conversion gives: every tile written, uniform ones pruned.
raster::Surface reference_surface(const CodecImage& img, const PixelFormat& format) {
    const auto stored =
        img.sample_type == CodecSampleType::F16 ? CodecSampleType::F32 : img.sample_type;
    const CodecImage converted = img.convert(codecs::with_alpha(img.layout), stored);
    raster::Surface s = raster::Surface::new_transparent(format);
    s.write_interleaved(Rect{0, 0, std::int32_t(img.width), std::int32_t(img.height)},
                        converted.data);
    s.prune_uniform_tiles();
    return s;
}

/// Zeroes every byte of the pixels in `r`.
void clear_rect(CodecImage& img, const Rect& r) {
    const std::size_t bpp = img.bytes_per_pixel();
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        std::memset(img.data.data() + (std::size_t(y) * img.width + r.x0) * bpp, 0,
                    std::size_t(r.width()) * bpp);
    }
}

TEST(TilePixels, LayerTilesEqualAWholeImageConversion) {
    struct Case {
        CodecLayout layout;
        CodecSampleType type;
    };
    const std::vector<Case> cases = {
        {CodecLayout::Gray, CodecSampleType::U8},   {CodecLayout::Rgb, CodecSampleType::U8},
        {CodecLayout::Rgb, CodecSampleType::U16},   {CodecLayout::Cmyk, CodecSampleType::F32},
        {CodecLayout::Lab, CodecSampleType::U8},    {CodecLayout::Rgba, CodecSampleType::U8},
        {CodecLayout::GrayA, CodecSampleType::U16}, {CodecLayout::Rgba, CodecSampleType::F16},
        {CodecLayout::CmykA, CodecSampleType::F32},
    };
    for (const auto& c : cases) {
        CodecImage img = test::make_image(kWidth, kHeight, c.layout, c.type);
        // A whole transparent tile, and a transparent corner of the ragged last tile: the first
        // is left out of the surface, the second stays.
        clear_rect(img, Rect{0, 256, 256, 512});
        clear_rect(img, Rect{280, 512, 300, 520});
        auto built = document_from_decoded_image("pic.png", img);
        ASSERT_TRUE(built);
        const raster::Surface& layer = *built->first.layers.at(0).content.raster();
        const raster::Surface expected = reference_surface(img, layer.format());
        EXPECT_TRUE(layer == expected)
            << codecs::layout_name(c.layout) << " " << codecs::sample_type_name(c.type);
        const bool alpha = codecs::has_alpha(c.layout);
        EXPECT_EQ(layer.tile_count(), alpha ? 5u : 6u) << codecs::layout_name(c.layout);
    }
}

/// A one-layer document around `surface` (its mode and depth taken from the surface).
doc::Doc document_of(raster::Surface surface) {
    const PixelFormat f = surface.format();
    doc::Doc d = doc::Doc::make("pic", doc::Size{kWidth, kHeight}, f.mode, f.sample);
    d.layers.push_back(doc::Layer::make("Layer 0", doc::Content{std::move(surface)}));
    return d;
}

/// The canvas of the surface as it is stored, with the alpha samples left out when `drop`.
std::vector<std::uint8_t> canvas_bytes(const raster::Surface& s, bool drop) {
    std::vector<std::uint8_t> all =
        s.read_interleaved(Rect{0, 0, std::int32_t(kWidth), std::int32_t(kHeight)});
    if (drop) {
        const std::size_t sb = std::size_t(bytes_per_sample(s.format().sample));
        strip_row_padding(all, std::size_t(s.bytes_per_pixel()) - sb, sb);
    }
    return all;
}

TEST(TilePixels, SingleLayerExportDropsAlphaOnlyWhenOpaque) {
    struct Case {
        const char* name;
        CodecLayout layout;
        CodecSampleType type;
        /// Alpha of the last pixel of the canvas, or NaN to leave the picture as made.
        float last_alpha;
        bool alpha_kept;
    };
    const float nan = std::nanf("");
    const std::vector<Case> cases = {
        {"opaque rgb8", CodecLayout::Rgb, CodecSampleType::U8, 1.0f, false},
        {"last pixel 254", CodecLayout::Rgb, CodecSampleType::U8, 254.0f / 255.0f, true},
        {"opaque gray16", CodecLayout::Gray, CodecSampleType::U16, 1.0f, false},
        {"gray16 just below", CodecLayout::Gray, CodecSampleType::U16, 65534.0f / 65535, true},
        {"float alpha above one", CodecLayout::Cmyk, CodecSampleType::F32, 1.5f, false},
        {"float alpha NaN", CodecLayout::Lab, CodecSampleType::F32, nan, true},
    };
    for (const auto& c : cases) {
        const auto built = document_from_decoded_image(
            "pic.png", test::make_image(kWidth, kHeight, c.layout, c.type));
        ASSERT_TRUE(built);
        raster::Surface s = *built->first.layers.at(0).content.raster();
        std::vector<float> px(std::size_t(s.samples_per_pixel()));
        s.get_pixel(kWidth - 1, kHeight - 1, px);
        px.back() = c.last_alpha;
        s.set_pixel(kWidth - 1, kHeight - 1, px);
        const doc::Doc d = document_of(s);
        std::vector<std::string> notes;
        auto image = render_flat_composite(d, notes, true, true);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(codecs::has_alpha(image->layout), c.alpha_kept) << c.name;
        EXPECT_EQ(image->data, canvas_bytes(s, !c.alpha_kept)) << c.name;
        EXPECT_TRUE(notes.empty()) << c.name;
    }
}

TEST(TilePixels, AbsentTilesReadAsTheDefaultPixel) {
    const PixelFormat f{ColorMode::Rgb, SampleFormat::U8, true};
    const std::vector<std::uint8_t> opaque_grey(4 * 256 * 256, 128);
    const Rect first_tile{0, 0, 256, 256};
    for (const bool opaque_default : {false, true}) {
        raster::Surface s = opaque_default ? raster::Surface::new_filled(
                                                 f, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f})
                                           : raster::Surface::new_transparent(f);
        std::vector<std::uint8_t> grey = opaque_grey;
        for (std::size_t i = 3; i < grey.size(); i += 4) {
            grey[i] = 255;
        }
        s.write_interleaved(first_tile, grey);
        const doc::Doc d = document_of(s);
        std::vector<std::string> notes;
        auto image = render_flat_composite(d, notes, true, true);
        ASSERT_TRUE(image);
        EXPECT_EQ(codecs::has_alpha(image->layout), !opaque_default);
        EXPECT_EQ(image->data, canvas_bytes(s, opaque_default));
    }
}

}  // namespace
}  // namespace velmora::io
