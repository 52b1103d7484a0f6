// CMYK and Lab chains: which stacks qualify, ink compositing with adjustment rounding, and the
// two CMYK renderers.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "velmora/color/cmyk.hpp"
#include "velmora/compose/adjust_chains.hpp"

namespace velmora::compose {
namespace {

using A = doc::Adjustment;
constexpr PixelFormat kCmykA{ColorMode::Cmyk, SampleFormat::F32, true};

doc::Layer ink_layer(const Rect& r, std::vector<float> inks_alpha) {
    auto s = raster::Surface::new_transparent(kCmykA);
    s.fill_rect(r, inks_alpha);
    return test::raster_layer(s);
}

std::vector<float> chain_rows(const doc::Doc& d, const Rect& r) {
    const auto chain = cmyk_simple_chain(d);
    EXPECT_TRUE(chain);
    std::vector<float> rows;
    if (chain)
        composite_cmyk_chain_region(*chain, r, rows);
    return rows;
}

TEST(CmykChain, WhichDocumentsQualify) {
    doc::Doc rgb = test::make_doc(4, 4);
    EXPECT_FALSE(cmyk_simple_chain(rgb));
    doc::Doc cmyk = test::make_doc(4, 4, ColorMode::Cmyk);
    cmyk.layers.push_back(ink_layer({0, 0, 4, 4}, {0.1f, 0.2f, 0.3f, 0.4f, 1}));
    EXPECT_TRUE(cmyk_simple_chain(cmyk));
    cmyk.layers.push_back(doc::Layer::make("text", doc::Content{doc::TextData{}}));
    EXPECT_FALSE(cmyk_simple_chain(cmyk));
    cmyk.layers.pop_back();
    cmyk.layers.push_back(test::adjustment_layer(A(A::Vibrance{})));
    EXPECT_FALSE(cmyk_simple_chain(cmyk));
    cmyk.layers.back().visible = false;  // invisible layers are passed over
    EXPECT_TRUE(cmyk_simple_chain(cmyk));
}

TEST(CmykChain, PixelLayersAndWeights) {
    doc::Doc d = test::make_doc(2, 1, ColorMode::Cmyk, SampleFormat::F32);
    d.layers.push_back(ink_layer({0, 0, 2, 1}, {0.1f, 0.2f, 0.3f, 0.4f, 1}));
    auto rows = chain_rows(d, {0, 0, 2, 1});
    EXPECT_EQ(std::vector<float>(rows.begin(), rows.begin() + 5),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 1}));
    d.layers[0].opacity = 0.5f;
    rows = chain_rows(d, {0, 0, 2, 1});
    EXPECT_EQ(rows[4], 0.5f);
    EXPECT_EQ(rows[1], 0.2f);
}

TEST(CmykChain, AdjustmentsRoundToTheDocumentDepth) {
    for (SampleFormat depth : {SampleFormat::U8, SampleFormat::F32}) {
        doc::Doc d = test::make_doc(1, 1, ColorMode::Cmyk, depth);
        d.layers.push_back(ink_layer({0, 0, 1, 1}, {0.3f, 0.3f, 0.3f, 0.3f, 1}));
        d.layers.push_back(test::adjustment_layer(A(A::Invert{})));
        d.layers.back().opacity = 0.0f;
        const auto rows = chain_rows(d, {0, 0, 1, 1});
        EXPECT_FLOAT_EQ(rows[0], depth == SampleFormat::U8 ? 1.0f - 179.0f / 255.0f : 0.3f);
    }
}

TEST(CmykChain, CurvesOnInksAndInvert) {
    doc::Doc d = test::make_doc(1, 1, ColorMode::Cmyk, SampleFormat::F32);
    d.layers.push_back(ink_layer({0, 0, 1, 1}, {0.6f, 0.6f, 0.6f, 0.6f, 1}));
    A::Curves c;
    c.space = doc::AdjustmentSpace::Cmyk;
    c.per_channel[0] = {{0, 0.2f}, {1, 1}};  // lifts 1 - cyan toward white
    d.layers.push_back(test::adjustment_layer(A(c)));
    auto rows = chain_rows(d, {0, 0, 1, 1});
    EXPECT_LT(rows[0], 0.6f);
    EXPECT_NEAR(rows[1], 0.6f, 1e-6f);
    d.layers.back() = test::adjustment_layer(A(A::Invert{}));
    rows = chain_rows(d, {0, 0, 1, 1});
    EXPECT_NEAR(rows[3], 0.4f, 1e-6f);  // black is inverted too
}

TEST(CmykChain, NativeRenderers) {
    doc::Doc d = test::make_doc(3, 2, ColorMode::Cmyk, SampleFormat::F32);
    d.layers.push_back(ink_layer({0, 0, 3, 2}, {1, 0, 0, 0, 0.5f}));
    EXPECT_FALSE(render_region_native_cmyk(d, {0, 0, 3, 2}, 256));  // no adjustment layer
    const auto surf = render_cmyk_surface_native(d, {0, 0, 3, 2}, kCmykA, true);
    ASSERT_TRUE(surf);
    const auto px = surf->read_region({1, 1, 2, 2});
    EXPECT_EQ(px, (std::vector<float>{0.5f, 0, 0, 0, 1}));
    EXPECT_FALSE(render_cmyk_surface_native(d, {0, 0, 3, 2},
                                            {ColorMode::Rgb, SampleFormat::F32, true}, false));
    d.layers.push_back(test::adjustment_layer(A(A::Invert{})));
    const auto img = render_region_native_cmyk(d, {0, 0, 3, 2}, 1);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->pixels.size(), 6u);
    EXPECT_EQ(img->pixels[5][3], 0.5f);
    EXPECT_EQ(cmyk_band_rows(1000), 8448);
    EXPECT_EQ(cmyk_band_rows(8388609), 256);
}

doc::Layer lab_layer() {
    auto s = raster::Surface::new_transparent({ColorMode::Lab, SampleFormat::F32, true});
    s.fill_rect({0, 0, 2, 2}, std::vector<float>{0.5f, 0.5f, 0.5f, 1});
    return test::raster_layer(s);
}

TEST(LabChain, GroupsAndDepth) {
    std::vector<LabChainEntry> out;
    std::vector<doc::Layer> list{
        lab_layer(),
        test::group_layer({test::adjustment_layer(A(A::Invert{}))}, BlendMode::Normal)};
    EXPECT_FALSE(layer_tree_simple_path(list, SampleFormat::U8, true, out));
    EXPECT_EQ(out.size(), 1u);  // entries walked so far stay
    list[1].blend = BlendMode::PassThrough;
    out.clear();
    EXPECT_TRUE(layer_tree_simple_path(list, SampleFormat::U8, true, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[1].is_kernel);
    doc::Layer deep = lab_layer();
    for (int i = 0; i < 65; ++i)
        deep = test::group_layer({std::move(deep)}, BlendMode::PassThrough);
    out.clear();
    EXPECT_FALSE(layer_tree_simple_path({deep}, SampleFormat::U8, true, out));
}

}  // namespace
}  // namespace velmora::compose

namespace velmora::compose {
namespace {

TEST(CmykChain, SurfaceEqualsTheChainRowsOfTheWholeRect) {
    // A rect taller than one strip: the strip-parallel band gives the single-call values.
    doc::Doc d = test::make_doc(40, 300, ColorMode::Cmyk, SampleFormat::U8);
    auto s = raster::Surface::new_transparent(kCmykA);
    for (int y = 0; y < 300; y += 7)
        s.fill_rect({0, y, 40, y + 3},
                    std::vector<float>{0.1f * (y % 10), 0.2f, 0.3f, 0.05f, 0.8f});
    d.layers.push_back(test::raster_layer(s));
    d.layers.push_back(test::adjustment_layer(doc::Adjustment(doc::Adjustment::Posterize{3})));
    const Rect r{0, 0, 40, 300};
    const auto out = render_cmyk_surface_native(d, r, kCmykA, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->read_region(r), chain_rows(d, r));
}

}  // namespace
}  // namespace velmora::compose
