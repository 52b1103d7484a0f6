// Ink-channel documents and the split CMYK render: inks recast as complements and merged back,
// layers that only the split can composite in inks (layer styles), agreement with the native
// walk where both apply, and the documents that must keep the other paths.
#include <gtest/gtest.h>

#include <cmath>

#include "velmora/doc/doc.hpp"
#include "velmora/render/ink_channels.hpp"
#include "velmora/render/native_cmyk.hpp"
#include "velmora/render/render.hpp"

namespace velmora::render {
namespace {

constexpr PixelFormat kCmyk8{ColorMode::Cmyk, SampleFormat::U8, true};

doc::Layer ink_layer(const Rect& r, const Cmyka& ink, SampleFormat s,
                     BlendMode mode = BlendMode::Normal) {
    auto surf = raster::Surface::new_transparent(PixelFormat{ColorMode::Cmyk, s, true});
    surf.fill_rect(r, ink);
    auto l = doc::Layer::make("ink", doc::Content{surf});
    l.blend = mode;
    return l;
}

doc::Doc cmyk_doc(SampleFormat depth, std::vector<doc::Layer> layers) {
    doc::Doc d = doc::Doc::make("cmyk", {8, 4}, ColorMode::Cmyk, depth);
    d.layers = std::move(layers);
    return d;
}

doc::Effect color_overlay(const Color& c) {
    doc::Effect e = doc::Effect::make(doc::EffectKind::ColorOverlay);
    e.get<doc::EffectKind::ColorOverlay>()->color = c;
    return e;
}

TEST(InkChannelDocument, BlackInkIsWhiteThenBlackAndMergesBack) {
    auto hidden = ink_layer({0, 0, 8, 4}, {1, 1, 0, 0, 1}, SampleFormat::U8);
    hidden.visible = false;
    const doc::Doc d =
        cmyk_doc(SampleFormat::U8,
                 {ink_layer({0, 0, 4, 4}, {0, 0, 0, 1, 1}, SampleFormat::U8), std::move(hidden)});
    const doc::Doc color = ink_channel_document(d, compose::kColorInks);
    const doc::Doc black = ink_channel_document(d, compose::kBlackInks);
    EXPECT_EQ(color.mode, ColorMode::Rgb);
    EXPECT_EQ(d.layers[0].content.raster()->format().mode, ColorMode::Cmyk);  // source unchanged
    EXPECT_EQ(color.layers[1].content.raster()->format().mode, ColorMode::Cmyk);  // hidden kept
    float p[4];
    color.layers[0].content.raster()->get_pixel(1, 1, p);
    EXPECT_EQ(p[0] + p[1] + p[2], 3.0f);
    black.layers[0].content.raster()->get_pixel(1, 1, p);
    EXPECT_EQ(p[0] + p[1] + p[2], 0.0f);
    const auto merged = merge_ink_tiles(render_document_region(color, {0, 0, 8, 1}),
                                        render_document_region(black, {0, 0, 8, 1}));
    ASSERT_EQ(merged.size(), 8u);
    EXPECT_EQ(merged[1], (Cmyka{0, 0, 0, 1, 1}));
    EXPECT_EQ(merged[6], (Cmyka{0, 0, 0, 0, 0}));  // the hidden layer adds nothing
}

TEST(InkChannelMerge, ClampsNonFiniteAndTransparent) {
    compose::RgbaImage c{{}, {0, 0, 3, 1}}, k{{}, {0, 0, 3, 1}};
    c.pixels = {{NAN, 1.5f, -0.5f, 2.0f}, {0.25f, 0.5f, 0.75f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    k.pixels = {{0.2f, 0, 0, 1}, {0, 0, 0, 1}, {INFINITY, 0, 0, 1}};
    const auto m = merge_ink_tiles(c, k);
    EXPECT_EQ(m[0], (Cmyka{0.0f, 0.0f, 1.0f, 0.8f, 1.0f}));
    EXPECT_EQ(m[1], (Cmyka{}));
    EXPECT_EQ(m[2], (Cmyka{0.5f, 0.5f, 0.5f, 0.0f, 0.5f}));
}

TEST(InkSplitRender, LayerStyleColoursStayInks) {
    // A colour overlay keeps the layer off the native walk; split, its inks come out as stored.
    for (const auto depth : {SampleFormat::U8, SampleFormat::U16}) {
        auto l = ink_layer({2, 0, 6, 4}, {0.1f, 0.2f, 0.3f, 0.4f, 1}, depth);
        l.effects.items.push_back(color_overlay({ColorMode::Cmyk, {0.2f, 0.6f, 0.4f, 0.2f}, 1}));
        const doc::Doc d = cmyk_doc(depth, {l});
        ASSERT_FALSE(layers_qualify_for_native_cmyk(d.layers));
        ASSERT_TRUE(qualifies_for_ink_split(d));
        const auto out = render_composite_converted(d, {0, 0, 8, 4}, kCmyk8, std::nullopt);
        const auto px = out.read_interleaved({3, 1, 4, 2});
        EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.end()),
                  (std::vector<std::uint8_t>{51, 153, 102, 51, 255}));
        EXPECT_EQ(out.content_bounds(), (Rect{2, 0, 6, 4}));
    }
    // Float documents never split: the general path takes the overlay through display RGB.
    auto l = ink_layer({2, 0, 6, 4}, {0.1f, 0.2f, 0.3f, 0.4f, 1}, SampleFormat::F32);
    l.effects.items.push_back(color_overlay({ColorMode::Cmyk, {0.2f, 0.6f, 0.4f, 0.2f}, 1}));
    const doc::Doc f = cmyk_doc(SampleFormat::F32, {l});
    EXPECT_FALSE(qualifies_for_ink_split(f));
    EXPECT_FALSE(render_ink_split_converted(f, {0, 0, 8, 4}, kCmyk8, std::nullopt));
}

TEST(InkSplitRender, AgreesWithTheNativeWalk) {
    // Blends on brightness, a group at partial opacity, Invert and Curves in Cmyk: the RGB
    // compositor on complements and the ink walk give the same inks, up to 8-bit rounding.
    auto curves = doc::Layer::make(
        "c", doc::Content{doc::Adjustment::make(doc::Adjustment::Kind::Curves, ColorMode::Cmyk)});
    auto* cv = curves.content.adjustment()->get<doc::Adjustment::Curves>();
    cv->space = doc::AdjustmentSpace::Cmyk;
    cv->per_channel[1] = {{0.0f, 0.1f}, {0.6f, 0.5f}, {1.0f, 1.0f}};
    std::vector<doc::Layer> kids{
        ink_layer({0, 0, 8, 2}, {0.6f, 0.1f, 0.0f, 0.2f, 0.8f}, SampleFormat::U8,
                  BlendMode::Screen),
        doc::Layer::make("inv", doc::Content{doc::Adjustment::make(doc::Adjustment::Kind::Invert,
                                                                   ColorMode::Cmyk)})};
    auto group = doc::Layer::make_group("g", std::move(kids));
    group.blend = BlendMode::Normal;
    group.opacity = 0.7f;
    const doc::Doc d = cmyk_doc(
        SampleFormat::U8, {ink_layer({0, 0, 8, 4}, {0.2f, 0.3f, 0.4f, 0.1f, 1}, SampleFormat::U8),
                           ink_layer({0, 1, 6, 4}, {0.5f, 0.0f, 0.7f, 0.3f, 0.9f}, SampleFormat::U8,
                                     BlendMode::Multiply),
                           std::move(group), std::move(curves)});
    ASSERT_TRUE(layers_qualify_for_native_cmyk(d.layers));
    const auto split = render_ink_split_converted(d, {0, 0, 8, 4}, kCmyk8, std::nullopt);
    ASSERT_TRUE(split);
    const auto native = render_composite_converted(d, {0, 0, 8, 4}, kCmyk8, std::nullopt);
    const auto a = split->read_interleaved({0, 0, 8, 4});
    const auto b = native.read_interleaved({0, 0, 8, 4});
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 2) << i;
    // With a white matte both flatten onto paper.
    const auto flat =
        render_ink_split_converted(d, {0, 0, 8, 4}, kCmyk8, std::array{1.0f, 1.0f, 1.0f});
    EXPECT_EQ(flat->read_interleaved({7, 0, 8, 1})[4], 255);
}

}  // namespace
}  // namespace velmora::render
