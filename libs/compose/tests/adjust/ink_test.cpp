// Ink form of CMYK layers for channel-split compositing.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "velmora/color/cmyk.hpp"
#include "velmora/compose/adjust_ink.hpp"
#include "velmora/doc/adjustment.hpp"

namespace velmora::compose {
namespace {

constexpr PixelFormat kCmykA{ColorMode::Cmyk, SampleFormat::F32, true};

TEST(InkForm, SurfacePixels) {
    auto s = raster::Surface::new_transparent(kCmykA);
    s.fill_rect({0, 0, 3, 3}, std::vector<float>{0.2f, 0.3f, 0.4f, 0.5f, 1.0f});
    s.fill_rect({5, 5, 6, 6}, std::vector<float>{0.0f, 0.0f, 0.9f, 0.0f, 0.0f});
    const auto black = surface_to_ink_rgb(s, kBlackInks);
    EXPECT_EQ(black.format().mode, ColorMode::Rgb);
    EXPECT_EQ(black.read_region({1, 1, 2, 2}), (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
    const auto none = surface_to_ink_rgb(s, InkTriple{0, 9, 2});
    EXPECT_EQ(none.read_region({1, 1, 2, 2})[1], 1.0f);  // no ink: constant 1
    // A transparent pixel that differed from the default still differs after conversion.
    EXPECT_NE(black.read_region({5, 5, 6, 6}), black.default_pixel_f32());
    const auto gray =
        raster::Surface::new_transparent({ColorMode::Grayscale, SampleFormat::U8, true});
    EXPECT_EQ(surface_to_ink_rgb(gray, kColorInks).format().mode, ColorMode::Grayscale);
}

TEST(InkForm, ColoursAdjustmentsAndLayers) {
    color::ThreadCmykGuard guard(nullptr);
    const Color cyan{ColorMode::Cmyk, {1, 0, 0, 0}, 1};
    const Color c = ink_color(cyan, kColorInks);
    EXPECT_EQ(c.mode, ColorMode::Rgb);
    EXPECT_EQ(c.c[0], 0.0f);
    EXPECT_EQ(c.c[1], 1.0f);
    doc::Adjustment::Curves cv;
    cv.space = doc::AdjustmentSpace::Cmyk;
    cv.black = {{0, 0.3f}, {1, 1}};
    doc::Adjustment adj(cv);
    adjustment_to_ink_rgb(adj, kBlackInks);
    const auto* out = adj.get<doc::Adjustment::Curves>();
    EXPECT_EQ(out->space, doc::AdjustmentSpace::Rgb);
    for (const auto& ch : out->per_channel)
        EXPECT_EQ(ch, cv.black);
    EXPECT_TRUE(out->black.empty());
    doc::Adjustment::Levels lv;
    lv.space = doc::AdjustmentSpace::Cmyk;
    lv.per_channel[1] = {0.1f, 0.9f, 1, 0, 1};
    doc::Adjustment ladj(lv);
    adjustment_to_ink_rgb(ladj, InkTriple{1, 7, 1});
    const auto* lo = ladj.get<doc::Adjustment::Levels>();
    EXPECT_EQ(lo->per_channel[0], lv.per_channel[1]);
    EXPECT_EQ(lo->per_channel[1], doc::LevelsChannel{});
    // A group's raster child and a fill layer are converted; invisible layers are not.
    auto s = raster::Surface::new_transparent(kCmykA);
    s.fill_rect({0, 0, 2, 2}, std::vector<float>{0.2f, 0.3f, 0.4f, 0.5f, 1.0f});
    doc::Layer hidden = test::raster_layer(s);
    hidden.visible = false;
    doc::Layer group = test::group_layer(
        {test::raster_layer(s), hidden, doc::Layer::make("fill", doc::Content{doc::Fill(cyan)})},
        BlendMode::PassThrough);
    layer_to_ink_rgb(group, kColorInks, SampleFormat::F32, {0, 0, 2, 2});
    const auto& kids = *group.children();
    EXPECT_EQ(kids[0].content.raster()->format().mode, ColorMode::Rgb);
    EXPECT_EQ(kids[1].content.raster()->format().mode, ColorMode::Cmyk);
    EXPECT_EQ(kids[2].content.fill()->solid()->c[0], 0.0f);
}

}  // namespace
}  // namespace velmora::compose
