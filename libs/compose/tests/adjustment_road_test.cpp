// Adjustment layers through the whole compositor: the composite below the layer goes through the
// adjustment kernels (the prepared tables of Levels and Curves included) and is mixed back by
// the layer's opacity.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "velmora/compose/adjust.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/doc/adjustment.hpp"

namespace velmora::compose {
namespace {

using Adj = doc::Adjustment;

// Four pixels of different colours (multiples of 1/255), opaque.
doc::Doc four_colours(SampleFormat depth) {
    auto d = test::make_doc(4, 1, ColorMode::Rgb, depth);
    auto s = raster::Surface::new_transparent(test::kRgbaF32);
    const float v[4][3] = {{51, 102, 204}, {204, 153, 51}, {0, 255, 128}, {230, 20, 90}};
    for (int x = 0; x < 4; ++x)
        s.set_pixel(x, 0, std::vector<float>{v[x][0] / 255, v[x][1] / 255, v[x][2] / 255, 1});
    d.layers.push_back(test::raster_layer(s, "colours"));
    return d;
}

Adj levels() {
    auto a = Adj::make(Adj::Kind::Levels, ColorMode::Rgb);
    auto l = *a.get<Adj::Levels>();
    l.master = {0.1f, 0.9f, 1.6f, 0.0f, 1.0f};
    return Adj(l);
}

Adj curves() {
    Adj::Curves c;
    c.master = {{0.0f, 0.0f}, {0.4f, 0.6f}, {1.0f, 1.0f}};
    c.per_channel[2] = {{0.0f, 0.2f}, {1.0f, 0.8f}};
    return Adj(c);
}

struct Case {
    std::string name;
    Adj adj;
    SampleFormat depth;
};

TEST(AdjustmentRoad, LayerChangesTheCompositeAsItsKernelDoes) {
    const std::vector<Case> cases{
        {"invert", Adj(Adj::Invert{}), SampleFormat::F32},
        {"threshold", Adj(Adj::Threshold{0.45f}), SampleFormat::F32},
        {"posterize", Adj(Adj::Posterize{3}), SampleFormat::F32},
        {"brightness", Adj(Adj::BrightnessContrast{30.0f, 20.0f, false}), SampleFormat::F32},
        {"levels 8-bit", levels(), SampleFormat::U8},
        {"curves 8-bit", curves(), SampleFormat::U8},
        {"curves float", curves(), SampleFormat::F32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = four_colours(c.depth);
        RgbaImage expected = render_document(d);
        apply_tone_rows(
            c.adj, expected,
            ToneOptions{c.depth == SampleFormat::F32 ? std::optional<float>(1.0f) : std::nullopt,
                        depth_code(c.depth), ColorMode::Rgb});
        d.layers.push_back(test::adjustment_layer(c.adj));
        const RgbaImage got = render_document(d);
        // 8-bit documents round the adjusted composite to 255 levels.
        const float tol = c.depth == SampleFormat::U8 ? 1.01f / 255 : 1e-5f;
        bool changed = false;
        for (std::size_t i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(got.pixels[i][k], expected.pixels[i][k], tol) << i << " " << k;
                changed |= std::abs(got.pixels[i][k] -
                                    render_document(four_colours(c.depth)).pixels[i][k]) > tol;
            }
        EXPECT_TRUE(changed);
    }
}

TEST(AdjustmentRoad, InvertAtHalfOpacityMixesHalfway) {
    auto d = four_colours(SampleFormat::F32);
    auto inv = test::adjustment_layer(Adj(Adj::Invert{}));
    d.layers.push_back(inv);
    EXPECT_NEAR(render_document(d).at(0, 0)[0], 204.0f / 255, 1e-6f);  // 1 - 51/255
    d.layers.back().opacity = 0.5f;
    const Rgba p = render_document(d).at(0, 0);
    EXPECT_NEAR(p[0], 0.5f, 1e-6f);
    EXPECT_NEAR(p[2], 0.5f, 1e-6f);
    EXPECT_EQ(p[3], 1.0f);
}

}  // namespace
}  // namespace velmora::compose
