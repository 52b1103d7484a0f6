// Multichannel backdrops (spot and plain channels over paper) and Normal unblending.
#include <gtest/gtest.h>

#include "velmora/doc/doc.hpp"
#include "velmora/render/backdrop.hpp"

namespace velmora::render {
namespace {

constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleFormat::U8, false};
constexpr PixelFormat kRgbaF{ColorMode::Rgb, SampleFormat::F32, true};

TEST(MultichannelBackdrop, PaperSpotAndPlainChannels) {
    doc::Doc d = doc::Doc::make("m", {4, 1}, ColorMode::Multichannel, SampleFormat::U8);
    const Rect r{0, 0, 4, 1};
    EXPECT_EQ(multichannel_backdrop(d, r).pixels[2], (compose::Rgba{1, 1, 1, 1}));
    doc::Channel plain;
    plain.surface = raster::Surface::new_filled(kGray8, std::vector<float>{1.0f});
    plain.surface.fill_rect({0, 0, 1, 1}, std::vector<float>{0.0f});  // full black ink at x = 0
    d.channels.push_back(plain);
    doc::Channel spot;
    spot.surface = raster::Surface::new_transparent(kGray8);
    spot.surface.fill_rect({1, 0, 2, 1}, std::vector<float>{1.0f});
    spot.spot = std::pair{Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}, 1.0f};
    d.channels.push_back(spot);
    const auto img = multichannel_backdrop(d, r);
    EXPECT_EQ(img.pixels[0], (compose::Rgba{0, 0, 0, 1}));
    EXPECT_EQ(img.pixels[1], (compose::Rgba{1, 0, 0, 1}));  // solid red ink
    EXPECT_EQ(img.pixels[3], (compose::Rgba{1, 1, 1, 1}));
    // A spot channel whose content misses the rect is skipped.
    EXPECT_EQ(multichannel_backdrop(d, {2, 0, 4, 1}).pixels[0], (compose::Rgba{1, 1, 1, 1}));
}

TEST(UnblendNormal, RecoversTheLayer) {
    const Rect r{0, 0, 3, 1};
    auto backdrop = raster::Surface::new_transparent(kRgbaF);
    backdrop.set_pixel(0, 0, std::vector<float>{0.2f, 0.2f, 0.2f, 1.0f});
    backdrop.set_pixel(1, 0, std::vector<float>{0.2f, 0.4f, 0.6f, 0.5f});
    auto composite = raster::Surface::new_transparent(kRgbaF);
    // Layer (0.8, 0.6, 0.4, 0.5) over the half-transparent backdrop pixel, blended by hand.
    const float la = 0.5f, ba = 0.5f, oa = la + ba * (1 - la);
    composite.set_pixel(1, 0,
                        std::vector<float>{(0.8f * la + 0.2f * ba * (1 - la)) / oa,
                                           (0.6f * la + 0.4f * ba * (1 - la)) / oa,
                                           (0.4f * la + 0.6f * ba * (1 - la)) / oa, oa});
    composite.set_pixel(0, 0, std::vector<float>{0.9f, 0.9f, 0.9f, 1.0f});
    composite.set_pixel(2, 0, std::vector<float>{0.3f, 0.6f, 0.9f, 0.7f});
    auto layer = raster::Surface::new_transparent(kRgbaF);
    layer.set_pixel(0, 0, std::vector<float>{0.5f, 0.5f, 0.5f, 0.25f});
    layer.set_pixel(1, 0, std::vector<float>{0.0f, 0.0f, 0.0f, 0.1f});
    unblend_normal(backdrop, layer, composite, r, false);
    float px[4];
    layer.get_pixel(0, 0, px);
    EXPECT_EQ(px[3], 0.25f);  // opaque backdrop: unchanged
    layer.get_pixel(1, 0, px);
    EXPECT_NEAR(px[0], 0.8f, 1e-5f);
    EXPECT_NEAR(px[2], 0.4f, 1e-5f);
    EXPECT_NEAR(px[3], 0.5f, 1e-5f);
    layer.get_pixel(2, 0, px);  // transparent layer over transparent backdrop: the composite
    EXPECT_FLOAT_EQ(px[1], 0.6f);
    EXPECT_FLOAT_EQ(px[3], 0.7f);
}

}  // namespace
}  // namespace velmora::render
