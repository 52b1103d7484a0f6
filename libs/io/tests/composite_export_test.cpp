// Layered documents written to flat formats through the compositor: the pixels are those of
// the document's composite at its depth, alpha only where the composite is transparent, and the
// notes that tell what was flattened or converted.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "io_support.hpp"
#include "velmora/cms/builtin.hpp"
#include "velmora/codecs/image.hpp"
#include "velmora/compose/adjust_chains.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/io/composite.hpp"
#include "velmora/io/document_io.hpp"
#include "velmora/io/flat.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::io {
namespace {

using codecs::CodecFormat;
using codecs::CodecImage;
using codecs::CodecLayout;
using codecs::CodecSampleType;
using test::Bytes;

constexpr std::uint32_t kW = 37;
constexpr std::uint32_t kH = 21;

/// A pixel layer of the document's format: varied colours over `rect` with `alpha`.
doc::Layer pixel_layer(const std::string& name, ColorMode mode, SampleFormat depth,
                       const Rect& rect, float alpha, std::uint32_t seed) {
    const PixelFormat f{mode, depth, true};
    raster::Surface s = raster::Surface::new_transparent(f);
    const std::size_t ch = f.samples_per_pixel();
    std::vector<float> px(std::size_t(rect.width()) * rect.height() * ch);
    for (std::size_t i = 0; i < px.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        px[i] = (i % ch == ch - 1) ? alpha : float(seed >> 8) / float(1u << 24);
    }
    s.write_region(rect, px);
    return doc::Layer::make(name, doc::Content{std::move(s)});
}

/// A backdrop (full canvas when `opaque`, else its left part) under a group holding a
/// half-transparent layer.
doc::Doc two_layer_doc(ColorMode mode, SampleFormat depth, bool opaque) {
    doc::Doc d = doc::Doc::make("two", doc::Size{kW, kH}, mode, depth);
    const Rect back = opaque ? Rect{0, 0, kW, kH} : Rect{0, 0, 20, kH};
    d.layers.push_back(pixel_layer("Back", mode, depth, back, 1.0f, 7));
    auto top = pixel_layer("Top", mode, depth, Rect{10, 3, 30, 18}, 0.5f, 99);
    d.layers.push_back(doc::Layer::make_group("Group", {std::move(top)}));
    return d;
}

/// The compositor's image of the document encoded at its depth, alpha left out when opaque.
CodecImage expected_composite(const doc::Doc& d) {
    const compose::RgbaImage rgba = compose::render_document(d);
    const bool gray = storage_mode(d.mode) == ColorMode::Grayscale;
    std::vector<float> s;
    bool opaque = true;
    for (const auto& p : rgba.pixels) {
        if (gray) {
            s.push_back(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]);
        } else {
            s.insert(s.end(), {p[0], p[1], p[2]});
        }
        s.push_back(p[3]);
        opaque = opaque && p[3] >= 1.0f;
    }
    const CodecLayout layout = gray ? CodecLayout::GrayA : CodecLayout::Rgba;
    auto img = *CodecImage::from_f32_samples(d.size.width, d.size.height, layout,
                                             sample_type_of(d.depth), s);
    if (opaque) {
        img = img.convert(codecs::without_alpha(layout), img.sample_type);
    }
    img.metadata = document_export_metadata(d);
    return img;
}

void expect_tool_accepts(const Bytes& bytes, CodecFormat format) {
    std::string out;
    if (format == CodecFormat::Png) {
        EXPECT_EQ(test::run("pngcheck -q " + test::write_temp(bytes, "c.png"), &out), 0) << out;
    } else {
        EXPECT_EQ(test::run("djpeg " + test::write_temp(bytes, "c.jpg") + " > /dev/null", &out), 0)
            << out;
    }
}

TEST(CompositeExport, PngAndJpegCarryTheComposite) {
    struct Case {
        ColorMode mode;
        SampleFormat depth;
        bool opaque;
    };
    const Case cases[] = {
        {ColorMode::Rgb, SampleFormat::U8, true},
        {ColorMode::Rgb, SampleFormat::U8, false},
        {ColorMode::Rgb, SampleFormat::U16, true},
        {ColorMode::Rgb, SampleFormat::U16, false},
        {ColorMode::Grayscale, SampleFormat::U8, false},
        {ColorMode::Grayscale, SampleFormat::U16, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} opaque {}", name(c.mode), name(c.depth), c.opaque));
        const doc::Doc d = two_layer_doc(c.mode, c.depth, c.opaque);
        const CodecImage want = expected_composite(d);
        EXPECT_EQ(codecs::has_alpha(want.layout), !c.opaque);

        auto png = save_document_dispatch(d, "out.png", {}, {});
        ASSERT_TRUE(png) << png.error().to_string();
        EXPECT_EQ(png->warnings,
                  std::vector<std::string>{
                      "3 layer(s) flattened; layers, masks and blend modes are not kept"});
        auto back = codecs::decode_image(CodecFormat::Png, png->bytes, {});
        ASSERT_TRUE(back);
        EXPECT_EQ(back->layout, want.layout);
        EXPECT_EQ(back->sample_type, want.sample_type);
        EXPECT_EQ(back->data, want.data);
        expect_tool_accepts(png->bytes, CodecFormat::Png);

        // The same composite, flattened over white for JPEG and encoded directly, gives the
        // same file.
        auto jpeg = save_document_dispatch(d, "out.jpg", {}, {});
        ASSERT_TRUE(jpeg) << jpeg.error().to_string();
        std::vector<std::string> notes;
        auto direct = flatten_for_export(want, CodecFormat::Jpeg, notes);
        ASSERT_TRUE(direct);
        auto direct_bytes = encode_flat_image(*direct, CodecFormat::Jpeg, {}, notes);
        ASSERT_TRUE(direct_bytes);
        EXPECT_EQ(jpeg->bytes, *direct_bytes);
        const bool white_note =
            std::find(jpeg->warnings.begin(), jpeg->warnings.end(),
                      "transparency composited over white for Jpeg") != jpeg->warnings.end();
        EXPECT_EQ(white_note, !c.opaque);
        expect_tool_accepts(jpeg->bytes, CodecFormat::Jpeg);
    }
}

TEST(CompositeExport, BandedPngMatchesTheWholeComposite) {
    for (bool opaque : {true, false}) {
        const doc::Doc d = two_layer_doc(ColorMode::Rgb, SampleFormat::U16, opaque);
        const CodecImage want = expected_composite(d);
        auto first = write_png_export(d, {}, {}, false);
        ASSERT_TRUE(first) << first.error().to_string();
        EXPECT_EQ(first->has_value(), opaque);
        auto out = opaque ? std::move(**first) : **write_png_export(d, {}, {}, true);
        auto back = codecs::decode_image(CodecFormat::Png, out.bytes, {});
        ASSERT_TRUE(back);
        EXPECT_EQ(back->layout, want.layout);
        EXPECT_EQ(back->data, want.data);
        EXPECT_EQ(out.warnings.at(0),
                  "3 layer(s) flattened; layers, masks and blend modes are not kept");
        expect_tool_accepts(out.bytes, CodecFormat::Png);
    }
}

TEST(CompositePlan, SourcesModesAndNotes) {
    struct Case {
        ColorMode mode;
        bool layered;
        bool keep_cmyk;
        bool keep_lab;
        ColorMode planned;
        bool surface;
        std::vector<std::string> notes;
    };
    const std::string flat3 = "3 layer(s) flattened; layers, masks and blend modes are not kept";
    const Case cases[] = {
        {ColorMode::Rgb, false, false, false, ColorMode::Rgb, true, {}},
        {ColorMode::Cmyk, false, false, false, ColorMode::Cmyk, true, {}},
        {ColorMode::Lab, false, false, true, ColorMode::Lab, true, {}},
        {ColorMode::Lab,
         false,
         false,
         false,
         ColorMode::Rgb,
         false,
         {"Lab: composite written as sRGB RGB (colour-managed conversion)"}},
        {ColorMode::Cmyk,
         true,
         false,
         false,
         ColorMode::Rgb,
         false,
         {flat3, "Cmyk: composite written as sRGB RGB (colour-managed conversion)"}},
        {ColorMode::Cmyk, true, true, false, ColorMode::Cmyk, false, {flat3}},
        {ColorMode::Lab,
         true,
         false,
         true,
         ColorMode::Rgb,
         false,
         {flat3, "Lab: composite written as sRGB RGB (colour-managed conversion)"}},
        {ColorMode::Grayscale, true, false, false, ColorMode::Grayscale, false, {flat3}},
        {ColorMode::Multichannel, true, false, false, ColorMode::Rgb, false, {flat3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} layered {}", name(c.mode), c.layered));
        doc::Doc d = two_layer_doc(storage_mode(c.mode), SampleFormat::U8, true);
        d.mode = c.mode;
        if (!c.layered) {
            d.layers.resize(1);
        }
        std::vector<std::string> notes;
        auto plan = plan_flat_composite(d, notes, c.keep_cmyk, c.keep_lab);
        ASSERT_TRUE(plan) << plan.error().to_string();
        EXPECT_EQ(plan->mode, c.planned);
        EXPECT_EQ(plan->surface != nullptr, c.surface);
        EXPECT_EQ(notes, c.notes);
    }
}

TEST(CompositePlan, CmykProfilesAndInks) {
    doc::Doc d = two_layer_doc(ColorMode::Cmyk, SampleFormat::U8, true);
    std::vector<std::string> notes;
    auto plan = plan_flat_composite(d, notes, true, false);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->on_inks);
    ASSERT_TRUE(plan->icc);
    EXPECT_EQ(*plan->icc, *cms::builtin_profile(cms::BuiltinProfile::CoatedCmyk)->icc_bytes());

    d.layers.back().blend = BlendMode::Hue;
    notes.clear();
    plan = plan_flat_composite(d, notes, true, false);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->on_inks);
    EXPECT_EQ(notes.back(),
              "CMYK composite converted back through the document's CMYK profile; ink values can "
              "differ from the layers'");

    d.icc_profile = doc::SharedBytes(*cms::builtin_profile(cms::BuiltinProfile::Srgb)->icc_bytes());
    EXPECT_EQ(plan_flat_composite(d, notes, true, false).error().to_string(),
              "unsupported: CMYK composite requires a CMYK ICC profile");
    d.icc_profile = doc::SharedBytes(Bytes{1, 2, 3});
    EXPECT_EQ(plan_flat_composite(d, notes, true, false)
                  .error()
                  .to_string()
                  .rfind("unsupported: invalid CMYK composite profile: ", 0),
              0u);
    // A single plain CMYK layer keeps its pixels whatever the profile.
    d.layers.resize(1);
    EXPECT_TRUE(plan_flat_composite(d, notes, true, false));
}

TEST(CompositeExport, CmykInksMatchTheInkCompositor) {
    const doc::Doc d = two_layer_doc(ColorMode::Cmyk, SampleFormat::U8, false);
    std::vector<std::string> notes;
    auto img = render_flat_composite(d, notes, true, false);
    ASSERT_TRUE(img) << img.error().to_string();
    EXPECT_EQ(img->layout, CodecLayout::CmykA);
    const Rect canvas{0, 0, kW, kH};
    auto inks = compose::render_cmyk_surface_native(
        d, canvas, {ColorMode::Cmyk, SampleFormat::U8, true}, false);
    ASSERT_TRUE(inks);
    EXPECT_EQ(img->data, inks->read_interleaved(canvas));
}

TEST(CompositeExport, DuotoneIsWrittenAsRgb) {
    doc::Doc d = two_layer_doc(ColorMode::Grayscale, SampleFormat::U8, true);
    d.mode = ColorMode::Duotone;
    doc::Duotone duo;
    duo.inks.push_back({"Black", {0, 0, 0}, {{0.0f, 0.0f}, {1.0f, 1.0f}}});
    duo.inks.push_back({"Orange", {1.0f, 0.5f, 0.0f}, {{0.0f, 0.0f}, {1.0f, 0.6f}}});
    d.duotone = duo;
    auto out = save_document_dispatch(d, "duo.png", {}, {});
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(out->warnings, std::vector<std::string>{"Duotone (2 inks) written as RGB"});
    auto back = codecs::decode_image(CodecFormat::Png, out->bytes, {});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->layout, CodecLayout::Rgb);
    expect_tool_accepts(out->bytes, CodecFormat::Png);
    // Without duotone data the document is composited as Grayscale.
    d.duotone.reset();
    out = save_document_dispatch(d, "duo.png", {}, {});
    ASSERT_TRUE(out);
    EXPECT_EQ(codecs::decode_image(CodecFormat::Png, out->bytes, {})->layout, CodecLayout::Gray);
}

}  // namespace
}  // namespace velmora::io

namespace velmora::io {
namespace {

TEST(CompositeExport, EmptyCancelledAndLabDocuments) {
    doc::Doc empty = two_layer_doc(ColorMode::Rgb, SampleFormat::U8, true);
    empty.size = doc::Size{kW, 0};
    auto whole = save_document_dispatch(empty, "e.png", {}, {});
    ASSERT_FALSE(whole);
    EXPECT_NE(whole.error().to_string().find("empty image"), std::string::npos)
        << whole.error().to_string();
    auto banded = write_png_export(empty, {}, {}, true);
    ASSERT_FALSE(banded);
    EXPECT_NE(banded.error().to_string().find("cannot encode an empty image"), std::string::npos)
        << banded.error().to_string();

    const doc::Doc d = two_layer_doc(ColorMode::Rgb, SampleFormat::U8, true);
    OpenProgress stop;
    stop.cancelled = [] { return true; };
    EXPECT_EQ(export_flat_document(d, CodecFormat::Png, {}, stop).error().to_string(), "cancelled");

    // A layered Lab document goes out as sRGB with the sRGB profile.
    const doc::Doc lab = two_layer_doc(ColorMode::Lab, SampleFormat::U16, false);
    auto out = save_document_dispatch(lab, "lab.png", {}, {});
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(out->warnings.back(),
              "Lab: composite written as sRGB RGB (colour-managed conversion)");
    auto back = codecs::decode_image(CodecFormat::Png, out->bytes, {});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->layout, CodecLayout::Rgba);
    EXPECT_EQ(back->icc_profile, *cms::builtin_profile(cms::BuiltinProfile::Srgb)->icc_bytes());
    EXPECT_EQ(back->data, expected_composite(lab).data);
    expect_tool_accepts(out->bytes, CodecFormat::Png);
}

}  // namespace
}  // namespace velmora::io
