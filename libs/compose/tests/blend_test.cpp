// Per-pixel blending: every mode through the compositor at partial opacity over a partly
// transparent backdrop, the guards of the burn and dodge modes, fill opacity of the special
// eight, the text blend gamma, Lab mixing and the row blend.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"
#include "velmora/color/blend.hpp"
#include "velmora/color/color.hpp"
#include "velmora/compose/blend.hpp"

namespace velmora::compose {
namespace {

constexpr Rgba kBack{0.3f, 0.5f, 0.7f, 0.6f};
constexpr Rgba kSrc{0.6f, 0.2f, 0.9f, 0.8f};

// The mode colours worked out from their definitions, independent of the compositor.
float ref_channel(BlendMode m, float b, float s) {
    switch (m) {
        case BlendMode::ColorBurn:
            return b >= 0.9999f ? 1 : s <= 0 ? 0 : 1 - std::min(1.0f, (1 - b) / s);
        case BlendMode::ColorDodge:
            return b <= 0.0001f ? 0 : s >= 1 ? 1 : std::min(1.0f, b / (1 - s));
        case BlendMode::VividLight:
            return s <= 0.5f ? (s <= 0 ? 0 : 1 - std::min(1.0f, (1 - b) / (2 * s)))
                             : (s >= 1 ? 1 : std::min(1.0f, b / (2 * (1 - s))));
        case BlendMode::HardMix: {
            const float v = s <= 0.5f ? (b >= 0.9999f ? 1
                                         : s <= 0     ? 0
                                                      : 1 - std::min(1.0f, (1 - b) / (2 * s)))
                                      : (b <= 0.0001f ? 0
                                         : s >= 1     ? 1
                                                      : std::min(1.0f, b / (2 * (1 - s))));
            return v >= 0.499999f ? 1.0f : 0.0f;
        }
        default:
            return -1.0f;
    }
}

Rgba reference_over(BlendMode m, const Rgba& b, const Rgba& s, float amount) {
    const float as = amount * s[3], beta = (1 - as) * b[3], ao = as + beta;
    color::Rgb x = color::blend_rgb(m, {b[0], b[1], b[2]}, {s[0], s[1], s[2]}, 1.0f);
    if (ref_channel(m, 0.5f, 0.5f) >= 0.0f)
        for (int c = 0; c < 3; ++c)
            x[c] = ref_channel(m, b[c], s[c]);
    Rgba out{0, 0, 0, ao};
    for (int c = 0; c < 3; ++c)
        out[c] = m == BlendMode::Normal
                     ? (s[c] * as + b[c] * beta) / ao
                     : (b[3] * as * x[c] + (1 - b[3]) * as * s[c] + beta * b[c]) / ao;
    return out;
}

TEST(Blend, EveryModeAtPartialOpacityOverPartlyTransparentBackdrop) {
    for (std::size_t k = 0; k < kBlendModeCount; ++k) {
        const auto mode = static_cast<BlendMode>(k);
        if (mode == BlendMode::PassThrough || mode == BlendMode::Dissolve)
            continue;  // Dissolve has its own test; pass-through is for groups
        auto d = test::make_doc(4, 4);
        d.layers.push_back(test::solid_layer({0, 0, 4, 4}, kBack));
        d.layers.push_back(test::solid_layer({0, 0, 4, 4}, kSrc));
        d.layers.back().blend = mode;
        d.layers.back().opacity = 0.7f;
        const Rgba got = test::pixel_of(d, 2, 2);
        const Rgba want = reference_over(mode, kBack, kSrc, 0.7f);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], want[c], 2e-6f) << name(mode) << " channel " << c;
    }
}

TEST(Blend, DissolveLayerReplacesAboutItsAmountOfPixels) {
    auto d = test::make_doc(64, 64);
    d.layers.push_back(test::solid_layer({0, 0, 64, 64}, {0, 0, 1, 1}));
    d.layers.push_back(test::solid_layer({0, 0, 64, 64}, {1, 0, 0, 1}));
    d.layers.back().blend = BlendMode::Dissolve;
    d.layers.back().opacity = 0.5f;
    const auto img = render_document(d);
    std::size_t red = 0;
    for (const auto& p : img.pixels) {
        EXPECT_TRUE(p == (Rgba{1, 0, 0, 1}) || p == (Rgba{0, 0, 1, 1}));
        red += p[0] > 0.5f;
    }
    EXPECT_NEAR(static_cast<double>(red) / img.pixels.size(), 0.5, 0.05);
    EXPECT_EQ(render_document(d).pixels, img.pixels);
}

TEST(Blend, SpecialEightFillOpacityWeakensTheSource) {
    const Rgba b{0.4f, 0.4f, 0.4f, 1}, s{0.6f, 0.6f, 0.6f, 1};
    // ColorDodge: the source halved toward black, applied in full.
    const Rgba dodge = blend_pixel_with_fill(BlendMode::ColorDodge, b, s, 1.0f, 0.5f, 1.0f);
    EXPECT_NEAR(dodge[0], 0.4f / (1 - 0.3f), 1e-6f);
    // Multiply is no special mode: the midpoint of backdrop and full multiply.
    const Rgba mul = blend_pixel_with_fill(BlendMode::Multiply, b, s, 1.0f, 0.5f, 1.0f);
    EXPECT_NEAR(mul[0], 0.5f * (0.4f + 0.24f), 1e-6f);
    // Fill 1 is the opacity blend.
    EXPECT_EQ(blend_pixel_with_fill(BlendMode::LinearBurn, b, s, 0.3f, 1.0f, 1.0f),
              blend_rgba_opacity(BlendMode::LinearBurn, b, s, 0.3f, 1.0f));

    auto d = test::make_doc(4, 4);
    d.layers.push_back(test::solid_layer({0, 0, 4, 4}, b));
    d.layers.push_back(test::solid_layer({0, 0, 4, 4}, s));
    d.layers.back().blend = BlendMode::ColorDodge;
    d.layers.back().fill_opacity = 0.5f;
    EXPECT_NEAR(test::pixel_of(d, 0, 0)[0], dodge[0], 1e-6f);  // the streaming road agrees
    d.layers.back().advanced.transparency_shapes = false;      // and the image road
    EXPECT_NEAR(test::pixel_of(d, 0, 0)[0], dodge[0], 1e-6f);
}

TEST(Blend, ZeroAmountOrAlphaReturnsTheBackdropExactly) {
    const Rgba b{0.123f, 0.456f, 0.789f, 0.5f};
    for (std::size_t k = 0; k < kBlendModeCount; ++k) {
        const auto mode = static_cast<BlendMode>(k);
        EXPECT_EQ(blend_rgba_over(mode, b, kSrc, 0.0f), b) << name(mode);
        EXPECT_EQ(blend_rgba_over(mode, b, {1, 1, 1, 0}, 1.0f), b) << name(mode);
        std::vector<Rgba> row(3, b);
        const std::vector<Rgba> clear(3, Rgba{0.9f, 0.1f, 0.2f, 0.0f});
        blend_row(row, clear, 0, 0, mode, 1.0f, 1.0f);
        EXPECT_EQ(row[1], b) << name(mode);
    }
}

TEST(Blend, GuardsAndCeilings) {
    EXPECT_EQ(blend_mode_color(BlendMode::ColorDodge, {0.00005f, 0, 0}, {1, 1, 1})[0], 0.0f);
    EXPECT_EQ(blend_mode_color(BlendMode::ColorBurn, {0.99995f, 0, 0}, {0, 0, 0})[0], 1.0f);
    for (float b = 0; b <= 1.0f; b += 0.125f)
        for (float s = 0; s <= 1.0f; s += 0.125f) {
            const float v = blend_mode_color(BlendMode::HardMix, {b, b, b}, {s, s, s})[0];
            EXPECT_TRUE(v == 0.0f || v == 1.0f);
        }
    EXPECT_FLOAT_EQ(blend_mode_color(BlendMode::LinearDodge, {0.7f, 0, 0}, {0.8f, 0, 0})[0], 1.0f);
    RenderFlagsGuard flags(false, true);
    EXPECT_FLOAT_EQ(blend_mode_color(BlendMode::LinearDodge, {0.7f, 0, 0}, {0.8f, 0, 0})[0], 1.5f);
}

TEST(Blend, LabMixingOfNormal) {
    const Rgba red{1, 0, 0, 1}, green{0, 1, 0, 1};
    RenderFlagsGuard flags(true, false);
    const Rgba got = blend_rgba_over(BlendMode::Normal, green, red, 0.5f);
    const auto lr = color::srgb_to_lab({1, 0, 0});
    const auto lg = color::srgb_to_lab({0, 1, 0});
    const auto want =
        color::lab_to_srgb({(lr[0] + lg[0]) / 2, (lr[1] + lg[1]) / 2, (lr[2] + lg[2]) / 2});
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], 1e-5f);
    EXPECT_GT(std::fabs(got[1] - 0.5f), 0.05f);  // not the RGB midpoint
    // Over a transparent backdrop the source colour is kept.
    const Rgba over_clear =
        blend_rgba_over(BlendMode::Normal, {0, 0, 0, 0}, {0.2f, 0.3f, 0.4f, 1}, 0.5f);
    EXPECT_EQ(over_clear, (Rgba{0.2f, 0.3f, 0.4f, 0.5f}));
}

TEST(Blend, TextGammaAndGammaBlends) {
    const float saved = blend_text_gamma();
    EXPECT_FLOAT_EQ(saved, 1.45f);
    set_blend_text_gamma(5.0f);
    EXPECT_FLOAT_EQ(blend_text_gamma(), 2.2f);
    set_blend_text_gamma(std::nanf(""));
    EXPECT_FLOAT_EQ(blend_text_gamma(), 1.45f);
    set_blend_text_gamma(saved);
    const Rgba got = blend_rgba_opacity(BlendMode::Normal, {0.9f, 0.1f, 0.3f, 1},
                                        {0.2f, 0.7f, 0.5f, 1}, 1.0f, 1.45f);
    EXPECT_NEAR(got[0], 0.2f, 1e-5f);
    EXPECT_NEAR(got[1], 0.7f, 1e-5f);
    // Half way in gamma 1.45 is lighter than the plain midpoint of black and white.
    const Rgba half =
        blend_rgba_opacity(BlendMode::Normal, {0, 0, 0, 1}, {1, 1, 1, 1}, 0.5f, 1.45f);
    EXPECT_GT(half[0], 0.55f);
}

TEST(Blend, RowBlendEdges) {
    std::vector<Rgba> dst(4, Rgba{0, 0, 0, 0});
    const std::vector<Rgba> src{{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 1.0f}};
    blend_row(dst, src, 0, 0, BlendMode::Normal, 1.0f, 1.0f);
    for (int c = 0; c < 4; ++c) {  // copies over a transparent accumulator
        EXPECT_FLOAT_EQ(dst[0][c], src[0][c]);
        EXPECT_FLOAT_EQ(dst[1][c], src[1][c]);
    }
    EXPECT_EQ(dst[2], (Rgba{0, 0, 0, 0}));  // only the shorter length is blended
}

TEST(Blend, DissolveHashIsFixedAndInRange) {
    EXPECT_EQ(dissolve_hash(17, 42), dissolve_hash(17, 42));
    EXPECT_NE(dissolve_hash(17, 42), dissolve_hash(42, 17));
    for (int i = -50; i < 50; ++i) {
        const float h = dissolve_hash(i * 7919, i * 104729);
        EXPECT_GE(h, 0.0f);
        EXPECT_LT(h, 1.0f);
    }
}

TEST(Blend, MixPremultipliedClampsAndClears) {
    EXPECT_EQ(mix_premultiplied({1, 1, 1, 1}, {0, 0, 0, 0}, 1.0f), (Rgba{0, 0, 0, 0}));
    const Rgba m = mix_premultiplied({1, 0, 0, 0.5f}, {0, 0, 1, 1}, 0.5f);
    EXPECT_NEAR(m[3], 0.75f, 1e-6f);
    EXPECT_NEAR(m[0], 0.25f / 0.75f, 1e-6f);
    EXPECT_NEAR(m[2], 0.5f / 0.75f, 1e-6f);
}

}  // namespace
}  // namespace velmora::compose
