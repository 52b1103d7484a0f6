// Colour-managed rendering: CMYK documents through their own profile and Lab documents give the
// pixels that converting their composite gives, on 8-bit and float paths; target formats, mattes,
// band heights, empty rects and the pixel limit.
#include <gtest/gtest.h>

#include <cmath>

#include "velmora/cms/builtin.hpp"
#include "velmora/cms/transform.hpp"
#include "velmora/color/color.hpp"
#include "velmora/color/document_cmyk.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/render/render.hpp"

namespace velmora::render {
namespace {

// The coated press profile with heavier dot gain: every device curve of its device-to-PCS tables
// raised to the power 1.8, so its colours differ from the default conversion's.
cms::IccProfile heavy_press_profile() {
    cms::IccProfile p = *cms::builtin_profile(cms::BuiltinProfile::CoatedCmyk);
    p.description = "Heavy press";
    for (auto& tag : p.a_to_b) {
        if (!tag || tag->stages.empty() || tag->stages.front().kind != cms::StageKind::Curves)
            continue;
        for (auto& c : tag->stages.front().curves)
            c = cms::ToneCurve::gamma_curve(1.8);
    }
    return cms::IccProfile::reserialize(std::move(p));
}

const std::vector<std::array<float, 5>> kInks{{0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
                                              {1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
                                              {0.2f, 0.6f, 0.4f, 0.1f, 1.0f},
                                              {0.5f, 0.5f, 0.5f, 0.5f, 0.6f},
                                              {0.0f, 0.0f, 0.0f, 1.0f, 1.0f}};

// A row of ink pixels at y = 1 over a transparent 8 x 3 canvas.
doc::Doc ink_document(SampleFormat depth, bool with_profile) {
    doc::Doc d = doc::Doc::make("inks", {8, 3}, ColorMode::Cmyk, depth);
    if (with_profile)
        d.icc_profile = doc::SharedBytes(*heavy_press_profile().icc);
    auto s = raster::Surface::new_transparent(PixelFormat{ColorMode::Cmyk, depth, true});
    for (std::size_t i = 0; i < kInks.size(); ++i)
        s.set_pixel(static_cast<std::int32_t>(i), 1, kInks[i]);
    d.layers.push_back(doc::Layer::make("inks", doc::Content{s}));
    return d;
}

std::array<float, 5> stored(const std::array<float, 5>& v, SampleFormat depth) {
    std::array<float, 5> out = v;
    if (depth == SampleFormat::U8)
        for (float& x : out)
            x = std::floor(x * 255.0f + 0.5f) / 255.0f;
    return out;
}

TEST(CmykRender, CompositeIsTheProfileTransformOfTheInks) {
    const auto profile = heavy_press_profile();
    const auto& srgb = *cms::builtin_profile(cms::BuiltinProfile::Srgb);
    const auto to_rgb = cms::ColorTransform::create(
        profile, srgb, {cms::RenderingIntent::RelativeColorimetric, true, true});
    ASSERT_TRUE(to_rgb);
    for (const auto depth : {SampleFormat::U8, SampleFormat::F32}) {
        const doc::Doc d = ink_document(depth, true);
        ASSERT_TRUE(document_cmyk_conversion(d));
        const auto img = render_document(d);
        ASSERT_EQ(img.pixels.size(), 24u);
        bool differs_from_default = false;
        for (std::size_t i = 0; i < kInks.size(); ++i) {
            const auto ink = stored(kInks[i], depth);
            float rgb[cms::kMaxChannels] = {};
            to_rgb->eval_pixel(ink.data(), rgb);
            const auto& px = img.at(static_cast<std::int32_t>(i), 1);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(px[c], rgb[c], 4e-6f) << "ink " << i << " channel " << c;
            EXPECT_FLOAT_EQ(px[3], ink[4]);
            const auto def = color::cmyk_to_rgb({ink[0], ink[1], ink[2], ink[3]});
            differs_from_default |= std::fabs(def[0] - px[0]) > 0.02f;
        }
        EXPECT_TRUE(differs_from_default);
        EXPECT_EQ(img.at(6, 1), (compose::Rgba{0, 0, 0, 0}));

        // Converted to 8-bit RGB: the same colours, rounded; the transparent area has no tiles.
        const PixelFormat rgb8{ColorMode::Rgb, SampleFormat::U8, true};
        const auto surf = render_composite_converted(d, {0, 0, 8, 3}, rgb8, std::nullopt);
        const auto bytes = surf.read_interleaved({0, 1, 5, 2});
        for (std::size_t i = 0; i < kInks.size(); ++i)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(bytes[4 * i + c],
                          static_cast<std::uint8_t>(
                              img.at(static_cast<std::int32_t>(i), 1)[c] * 255.0f + 0.5f));
        EXPECT_EQ(surf.content_bounds(), (Rect{0, 1, 5, 2}));

        // Back to CMYK: the native path composites in inks, which never pass through RGB.
        const PixelFormat cmykf{ColorMode::Cmyk, SampleFormat::F32, false};
        const auto back = render_composite_converted(d, {0, 1, 5, 2}, cmykf, std::nullopt);
        float got[4];
        back.get_pixel(2, 1, got);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(got[c], stored(kInks[2], depth)[c]);
    }
}

TEST(CmykRender, WithoutProfileTheDefaultConversionApplies) {
    const doc::Doc d = ink_document(SampleFormat::F32, false);
    EXPECT_FALSE(document_cmyk_conversion(d));
    const auto img = render_document(d);
    const auto def = color::cmyk_to_rgb({0.2f, 0.6f, 0.4f, 0.1f});
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(img.at(2, 1)[c], def[c], 1e-6f);
}

TEST(CmykRender, CompositorAndColourManagedEntriesAgreeOnEmbeddedProfiles) {
    // Both region renderers find the profile's conversion by the document's own buffer; a copy
    // of the document shares the buffer and so the very same conversion.
    const doc::Doc d = ink_document(SampleFormat::F32, true);
    const doc::Doc copy = d;
    EXPECT_EQ(compose::cmyk_conversion_for_document(copy), document_cmyk_conversion(d));
    const auto managed = render_document(d);
    const auto plain = compose::render_document(d);
    ASSERT_EQ(plain.pixels.size(), managed.pixels.size());
    for (std::size_t i = 0; i < plain.pixels.size(); ++i)
        EXPECT_EQ(plain.pixels[i], managed.pixels[i]) << i;
    const auto fallback = compose::render_document(ink_document(SampleFormat::F32, false));
    EXPECT_GT(std::fabs(fallback.at(2, 1)[0] - plain.at(2, 1)[0]), 0.02f);
}

doc::Doc lab_document(SampleFormat depth) {
    doc::Doc d = doc::Doc::make("lab", {4, 2}, ColorMode::Lab, depth);
    auto s = raster::Surface::new_transparent(PixelFormat{ColorMode::Lab, depth, true});
    const std::vector<std::array<float, 4>> px{{1.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f},
                                               {0.5f, 0.45f, 0.56f, 1.0f},
                                               {0.4f, 0.55f, 0.45f, 0.5f}};
    for (std::size_t i = 0; i < px.size(); ++i)
        s.set_pixel(static_cast<std::int32_t>(i), 0, px[i]);
    d.layers.push_back(doc::Layer::make("lab", doc::Content{s}));
    return d;
}

TEST(LabRender, CompositeIsLabToSrgbAndConvertsBack) {
    for (const auto depth : {SampleFormat::U8, SampleFormat::F32}) {
        const doc::Doc d = lab_document(depth);
        const auto img = render_document(d);
        raster::Surface src = *d.layers[0].content.raster();
        for (std::int32_t x = 0; x < 3; ++x) {
            float v[4];
            src.get_pixel(x, 0, v);
            const auto rgb =
                color::lab_to_srgb({v[0] * 100.0f, v[1] * 255.0f - 128.0f, v[2] * 255.0f - 128.0f});
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(img.at(x, 0)[c], rgb[c], 1e-5f) << x;
            EXPECT_FLOAT_EQ(img.at(x, 0)[3], v[3]);
            // Back to a Lab target of the document's depth.
            const PixelFormat lab{ColorMode::Lab, depth, true};
            const auto back = render_composite_converted(d, {0, 0, 4, 2}, lab, std::nullopt);
            float got[4];
            back.get_pixel(x, 0, got);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], v[c], depth == SampleFormat::U8 ? 1.0f / 255.0f : 2e-3f) << x;
        }
        EXPECT_NEAR(img.at(0, 0)[0], 1.0f, 1e-3f);  // L 100, a = b = 0 is white
    }
}

TEST(ConvertedRender, TargetsMattesAndEmptyRects) {
    const doc::Doc d = lab_document(SampleFormat::F32);
    const auto img = render_document(d);
    // Gray from RGB with the conversion weights; no alpha: transparent areas keep the composite.
    const auto gray = render_composite_converted(
        d, {0, 0, 4, 2}, {ColorMode::Grayscale, SampleFormat::F32, false}, std::nullopt);
    float g[1];
    gray.get_pixel(1, 0, g);
    EXPECT_FLOAT_EQ(g[0], color::gray_from_rgb(img.at(1, 0)[0], img.at(1, 0)[1], img.at(1, 0)[2]));
    // A white matte makes every pixel opaque: the half-transparent pixel moves toward white.
    const auto flat = render_composite_converted(
        d, {0, 0, 4, 2}, {ColorMode::Rgb, SampleFormat::F32, true}, std::array{1.0f, 1.0f, 1.0f});
    float p[4];
    flat.get_pixel(2, 0, p);
    EXPECT_FLOAT_EQ(p[3], 1.0f);
    EXPECT_FLOAT_EQ(p[0], img.at(2, 0)[0] * 0.5f + 0.5f);
    flat.get_pixel(3, 1, p);
    EXPECT_EQ(p[0] + p[1] + p[2] + p[3], 4.0f);
    // Empty rect: a fresh surface without tiles.
    const auto none = render_composite_converted(
        d, {2, 2, 2, 9}, {ColorMode::Rgb, SampleFormat::U8, true}, std::nullopt);
    EXPECT_EQ(none.tile_count(), 0u);
    EXPECT_EQ(render_document_region(d, {2, 2, 2, 9}).rect, (Rect{2, 2, 2, 9}));
}

TEST(ConvertedRender, BandRows) {
    EXPECT_EQ(converted_band_rows(1000), 8448);
    EXPECT_EQ(converted_band_rows(0), 8388608);
    EXPECT_EQ(converted_band_rows(8192), 1024);
    EXPECT_EQ(converted_band_rows(8388608), 256);
    EXPECT_EQ(converted_band_rows(8388609), 256);
    EXPECT_EQ(converted_band_rows(40000), 256);
}

TEST(SingleLayer, AloneInItsDocumentsContext) {
    const doc::Doc d = ink_document(SampleFormat::F32, true);
    const auto one = render_single_layer(d, d.layers[0], {0, 0, 8, 3});
    const auto all = render_document(d);
    EXPECT_EQ(one.pixels.size(), all.pixels.size());
    for (std::size_t i = 0; i < one.pixels.size(); ++i)
        EXPECT_EQ(one.pixels[i], all.pixels[i]) << i;
    const auto lone = render_layer_region(d.layers[0], {1, 1, 3, 2});
    ASSERT_EQ(lone.pixels.size(), 2u);
    EXPECT_EQ(lone.pixels[0][3], 1.0f);
    EXPECT_TRUE(render_layer_region(d.layers[0], {0, 0, 40000, 30000}).pixels.empty());
    EXPECT_TRUE(render_single_layer(d, d.layers[0], {0, 0, 40000, 30000}).pixels.empty());
    EXPECT_EQ(render_layer_region(d.layers[0], {5, 5, 5, 9}).rect, (Rect{5, 5, 5, 9}));
}

TEST(RenderLimits, OverOneGigapixelRendersEmptyWithoutError) {
    const doc::Doc d = ink_document(SampleFormat::U8, true);
    const auto big = render_document_region(d, {0, 0, 40000, 30000});
    EXPECT_TRUE(big.pixels.empty());
    EXPECT_EQ(big.rect, (Rect{}));
    const auto edge = render_document_region(d, {0, 0, 32768, 32769});
    EXPECT_TRUE(edge.pixels.empty());
}

}  // namespace
}  // namespace velmora::render
