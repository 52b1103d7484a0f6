// Native CMYK compositing: which layer trees qualify, inks that never pass through RGB, blends on
// brightness values, adjustment quantisation, Posterize limits, clipped layers and seamless
// Dissolve across tiles.
#include <gtest/gtest.h>

#include <cmath>

#include "velmora/compose/adjust_chains.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/render/native_cmyk.hpp"
#include "velmora/render/render.hpp"

namespace velmora::render {
namespace {

raster::Surface ink_surface(const Rect& r, const Cmyka& ink, SampleFormat s = SampleFormat::F32,
                            ColorMode mode = ColorMode::Cmyk) {
    auto surf = raster::Surface::new_transparent(PixelFormat{mode, s, true});
    if (mode == ColorMode::Cmyk)
        surf.fill_rect(r, ink);
    else
        surf.fill_rect(r, std::vector<float>{ink[0], ink[1], ink[2], ink[4]});
    return surf;
}

doc::Layer ink_layer(const Rect& r, const Cmyka& ink, BlendMode mode = BlendMode::Normal,
                     SampleFormat s = SampleFormat::F32) {
    auto l = doc::Layer::make("ink", doc::Content{ink_surface(r, ink, s)});
    l.blend = mode;
    return l;
}

doc::Layer adjustment(doc::Adjustment::Kind kind) {
    return doc::Layer::make("adj", doc::Content{doc::Adjustment::make(kind, ColorMode::Cmyk)});
}

doc::Layer nest(doc::Layer inner, int depth) {
    for (int i = 0; i < depth; ++i) {
        std::vector<doc::Layer> kids;
        kids.push_back(std::move(inner));
        inner = doc::Layer::make_group("g", std::move(kids));
    }
    return inner;
}

TEST(NativeCmykQualifies, CaseTable) {
    const Rect r{0, 0, 4, 4};
    const Cmyka k{0, 0, 0, 1, 1};
    struct Case {
        std::string name;
        std::vector<doc::Layer> layers;
        bool ok;
    };
    std::vector<Case> cases;
    cases.push_back({"cmyk raster", {ink_layer(r, k)}, true});
    cases.push_back({"rgb raster",
                     {doc::Layer::make("rgb", doc::Content{ink_surface(r, k, SampleFormat::F32,
                                                                       ColorMode::Rgb)})},
                     false});
    cases.push_back({"dissolve", {ink_layer(r, k, BlendMode::Dissolve)}, true});
    auto lighter = nest(ink_layer(r, k), 1);
    lighter.blend = BlendMode::LighterColor;
    cases.push_back({"lighter colour group", {lighter}, false});
    cases.push_back({"luminosity layer", {ink_layer(r, k, BlendMode::Luminosity)}, false});
    cases.push_back({"invert", {ink_layer(r, k), adjustment(doc::Adjustment::Kind::Invert)}, true});
    cases.push_back(
        {"threshold", {ink_layer(r, k), adjustment(doc::Adjustment::Kind::Threshold)}, false});
    auto curves = adjustment(doc::Adjustment::Kind::Curves);
    curves.content.adjustment()->get<doc::Adjustment::Curves>()->space = doc::AdjustmentSpace::Cmyk;
    cases.push_back({"curves in cmyk", {ink_layer(r, k), curves}, true});
    curves.content.adjustment()->get<doc::Adjustment::Curves>()->space = doc::AdjustmentSpace::Rgb;
    cases.push_back({"curves in rgb", {ink_layer(r, k), curves}, false});
    auto levels = adjustment(doc::Adjustment::Kind::Levels);
    levels.content.adjustment()->get<doc::Adjustment::Levels>()->space = doc::AdjustmentSpace::Lab;
    cases.push_back({"levels in lab", {ink_layer(r, k), levels}, false});
    cases.push_back({"64 deep", {nest(ink_layer(r, k), 64)}, true});
    cases.push_back({"65 deep", {nest(ink_layer(r, k), 65)}, false});
    auto base = ink_layer(r, k);
    base.advanced.blend_clipped = false;
    auto clipped = ink_layer(r, k);
    clipped.clipped = true;
    cases.push_back({"clipped shown, not as group", {base, clipped}, false});
    clipped.visible = false;
    cases.push_back({"clipped hidden", {base, clipped}, true});
    auto hidden_rgb = cases[1].layers[0];
    hidden_rgb.visible = false;
    cases.push_back({"hidden rgb raster", {hidden_rgb}, true});
    for (const auto& c : cases)
        EXPECT_EQ(layers_qualify_for_native_cmyk(c.layers), c.ok) << c.name;
}

doc::Doc cmyk_doc(SampleFormat depth, std::vector<doc::Layer> layers, std::uint32_t w = 8,
                  std::uint32_t h = 4) {
    doc::Doc d = doc::Doc::make("cmyk", {w, h}, ColorMode::Cmyk, depth);
    d.layers = std::move(layers);
    return d;
}

TEST(NativeCmykRender, InksStayInksAndBlendOnBrightness) {
    // Black ink under a multiplied half cyan over the right half.
    const doc::Doc d = cmyk_doc(
        SampleFormat::U8,
        {ink_layer({0, 0, 8, 4}, {0, 0, 0, 1, 1}, BlendMode::Normal, SampleFormat::U8),
         ink_layer({4, 0, 8, 4}, {0.5f, 0, 0, 0, 1}, BlendMode::Multiply, SampleFormat::U8)});
    const PixelFormat u8{ColorMode::Cmyk, SampleFormat::U8, true};
    const auto out = render_composite_converted(d, {0, 0, 8, 4}, u8, std::nullopt);
    const auto px = out.read_interleaved({0, 0, 8, 1});
    EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.begin() + 5),
              (std::vector<std::uint8_t>{0, 0, 0, 255, 255}));
    EXPECT_EQ(std::vector<std::uint8_t>(px.begin() + 25, px.begin() + 30),
              (std::vector<std::uint8_t>{128, 0, 0, 255, 255}));
    // Partly covered canvas with a white matte: the uncovered part is paper, opaque.
    const doc::Doc half =
        cmyk_doc(SampleFormat::F32, {ink_layer({0, 0, 2, 4}, {0.2f, 0.4f, 0.6f, 0.1f, 0.5f})});
    const auto flat =
        render_composite_converted(half, {0, 0, 8, 4}, {ColorMode::Cmyk, SampleFormat::F32, true},
                                   std::array{1.0f, 1.0f, 1.0f});
    float p[5];
    flat.get_pixel(1, 1, p);
    EXPECT_FLOAT_EQ(p[0], 0.1f);
    EXPECT_FLOAT_EQ(p[3], 0.05f);
    EXPECT_FLOAT_EQ(p[4], 1.0f);
    flat.get_pixel(6, 1, p);
    EXPECT_EQ(p[0] + p[1] + p[2] + p[3], 0.0f);
    EXPECT_EQ(p[4], 1.0f);
}

TEST(NativeCmykRender, AdjustmentsQuantiseAndPosterizeLimits) {
    for (const auto depth : {SampleFormat::U8, SampleFormat::U16}) {
        const float levels = depth == SampleFormat::U8 ? 255.0f : 32768.0f;
        const doc::Doc d =
            cmyk_doc(depth, {ink_layer({0, 0, 8, 4}, {0.123f, 0.456f, 0.789f, 0.3f, 0.77f}),
                             adjustment(doc::Adjustment::Kind::Invert)});
        const compose::PatternStore store(d.patterns, d.mode);
        const compose::Compositor comp(d, store);
        const auto buf = render_cmyk_tile(comp, {0, 0, 8, 4}, nullptr);
        for (const auto& px : buf.pixels)
            for (float v : px) {
                const float k = (1.0f - v) * levels;
                ASSERT_NEAR(k, std::round(k), 2e-3f) << v;
            }
        EXPECT_NEAR(buf.pixels[0][0], 1.0f - 0.123f, 1.0f / levels);
    }
    auto run = [](std::uint32_t levels) {
        doc::Adjustment a =
            doc::Adjustment::make(doc::Adjustment::Kind::Posterize, ColorMode::Cmyk);
        a.get<doc::Adjustment::Posterize>()->levels = levels;
        CmykBuffer b = CmykBuffer::zeroed({0, 0, 3, 1});
        b.pixels = {
            {0.1f, 0.3f, 0.6f, 0.9f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f, 1.0f}, {0.4f, 0, 0, 0, 0}};
        apply_adjustment_cmyk(a, b);
        return b.pixels;
    };
    EXPECT_EQ(run(1), run(2));
    EXPECT_EQ(run(300), run(255));
    EXPECT_EQ(run(2)[2][0], 0.4f);  // alpha 0: untouched
    EXPECT_EQ(run(2)[0][0], 0.0f);  // brightness 0.9 posterises to white paper
}

TEST(NativeCmykRender, LevelsAndCurvesActOnBrightnessLikeTheFlatPlan) {
    // The tree walk and the flat plan of the same stack are built apart; both read the tables on
    // brightness and land on the depth's levels, so they give the same inks.
    auto curves = adjustment(doc::Adjustment::Kind::Curves);
    auto* cv = curves.content.adjustment()->get<doc::Adjustment::Curves>();
    cv->space = doc::AdjustmentSpace::Cmyk;
    cv->per_channel[0] = {{0.0f, 0.0f}, {0.5f, 0.8f}, {1.0f, 1.0f}};
    cv->black = {{0.0f, 0.2f}, {1.0f, 1.0f}};
    auto levels = adjustment(doc::Adjustment::Kind::Levels);
    auto* lv = levels.content.adjustment()->get<doc::Adjustment::Levels>();
    lv->space = doc::AdjustmentSpace::Cmyk;
    lv->per_channel[1].in_black = 0.3f;
    lv->master.gamma = 1.4f;
    levels.opacity = 0.6f;
    for (const auto depth : {SampleFormat::U8, SampleFormat::U16, SampleFormat::F32})
        for (const doc::Layer& adj : {curves, levels}) {
            const Cmyka ink{0.1f, 0.4f, 0.7f, 0.2f, 0.9f};
            const doc::Doc d =
                cmyk_doc(depth, {ink_layer({0, 0, 8, 4}, ink, BlendMode::Normal, depth), adj});
            ASSERT_TRUE(layers_qualify_for_native_cmyk(d.layers));
            const compose::PatternStore store(d.patterns, d.mode);
            const compose::Compositor comp(d, store);
            const auto walked = render_cmyk_tile(comp, {0, 0, 8, 4}, nullptr);
            const auto flat = compose::render_cmyk_surface_native(
                d, {0, 0, 8, 4}, {ColorMode::Cmyk, SampleFormat::F32, true}, false);
            ASSERT_TRUE(flat);
            float p[5];
            flat->get_pixel(3, 2, p);
            const Cmyka& w = walked.pixels[2 * 8 + 3];
            bool changed = false;
            for (int c = 0; c < 5; ++c) {
                EXPECT_NEAR(w[c], p[c], 2e-6f) << c;
                changed |= c < 4 && std::fabs(w[c] - ink[c]) > 0.01f;
            }
            EXPECT_TRUE(changed);
        }
}

TEST(CmykPlan, RegionRendersMatchTheGeneralCompositor) {
    // A plain stack with one adjustment renders through the flat plan in inks and converts each
    // pixel once; the compositor adjusts in its own way. At full opacity both land within a few
    // 8-bit steps (at partial opacity the plan mixes in inks, the compositor in display RGB).
    using K = doc::Adjustment::Kind;
    for (const K kind :
         {K::Curves, K::Invert, K::Posterize, K::Threshold, K::HueSaturation, K::ColorBalance}) {
        auto adj = adjustment(kind);
        auto& a = *adj.content.adjustment();
        if (auto* cv = a.get<doc::Adjustment::Curves>()) {
            cv->space = doc::AdjustmentSpace::Cmyk;
            cv->per_channel[2] = {{0.0f, 0.0f}, {0.4f, 0.6f}, {1.0f, 1.0f}};
        }
        if (auto* hs = a.get<doc::Adjustment::HueSaturation>())
            hs->saturation = -40.0f;
        if (auto* cb = a.get<doc::Adjustment::ColorBalance>())
            cb->midtones = {30.0f, -20.0f, 10.0f};
        const doc::Doc d =
            cmyk_doc(SampleFormat::U8, {ink_layer({0, 0, 8, 4}, {0.15f, 0.5f, 0.35f, 0.1f, 1},
                                                  BlendMode::Normal, SampleFormat::U8),
                                        ink_layer({4, 0, 8, 4}, {0.6f, 0.2f, 0.1f, 0.3f, 0.5f},
                                                  BlendMode::Normal, SampleFormat::U8),
                                        adj});
        const auto planned = render_document(d);
        const auto general = compose::render_document(d);
        ASSERT_EQ(planned.pixels.size(), general.pixels.size());
        for (std::size_t i = 0; i < planned.pixels.size(); ++i)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(planned.pixels[i][c], general.pixels[i][c], 3.0f / 255.0f)
                    << static_cast<int>(kind) << " pixel " << i << " channel " << c;
    }
}

TEST(NativeCmykRender, ClippedLayersKeepBaseAlphaAndDissolveJoinsTiles) {
    auto base = ink_layer({0, 0, 4, 4}, {0, 0, 0, 0.5f, 0.6f});
    auto clip = ink_layer({0, 0, 8, 4}, {1, 0, 0, 0, 1});
    clip.clipped = true;
    const doc::Doc d = cmyk_doc(SampleFormat::F32, {base, clip});
    const compose::PatternStore store(d.patterns, d.mode);
    const compose::Compositor comp(d, store);
    const auto buf = render_cmyk_tile(comp, {0, 0, 8, 4}, nullptr);
    EXPECT_FLOAT_EQ(buf.pixels[0][0], 1.0f);
    EXPECT_FLOAT_EQ(buf.pixels[0][4], 0.6f);
    EXPECT_EQ(buf.pixels[6][4], 0.0f);  // the clipped layer shows nothing past its base

    const doc::Doc dis = cmyk_doc(
        SampleFormat::F32,
        {ink_layer({0, 0, 64, 8}, {0.3f, 0.3f, 0.3f, 0.3f, 0.5f}, BlendMode::Dissolve)}, 64, 8);
    const compose::PatternStore s2(dis.patterns, dis.mode);
    const compose::Compositor c2(dis, s2);
    const auto whole = render_cmyk_tile(c2, {0, 0, 64, 8}, nullptr);
    const auto right = render_cmyk_tile(c2, {32, 0, 64, 8}, nullptr);
    int shown = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 32; x < 64; ++x) {
            ASSERT_EQ(whole.pixels[y * 64 + x], right.pixels[y * 32 + x - 32]);
            shown += whole.pixels[y * 64 + x][4] > 0.0f;
        }
    EXPECT_GT(shown, 64);
    EXPECT_LT(shown, 192);
}

TEST(NativeCmykBlend, FillOpacityOfSpecialModes) {
    const Cmyka dst{0.2f, 0.3f, 0.4f, 0.1f, 1.0f}, src{0.6f, 0.1f, 0.0f, 0.2f, 1.0f};
    EXPECT_EQ(blend_cmyk_pixel_fill(BlendMode::Multiply, dst, src, 0.8f, 0.5f, 1.0f),
              blend_cmyk_pixel(BlendMode::Multiply, dst, src, 0.4f, 1.0f));
    EXPECT_NE(blend_cmyk_pixel_fill(BlendMode::ColorDodge, dst, src, 0.8f, 0.5f, 1.0f),
              blend_cmyk_pixel(BlendMode::ColorDodge, dst, src, 0.4f, 1.0f));
    // A channel whose blend equals the backdrop's brightness keeps the backdrop's ink exactly.
    const auto v =
        blend_color_values(BlendMode::Multiply, {0.2f, 0.0f, 0.0f, 0.3f}, {0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(v, (std::array<float, 4>{0.2f, 0.0f, 0.0f, 0.3f}));
    // Text gamma mixes in gamma space; equal inks stay.
    const auto g = blend_cmyk_pixel(BlendMode::Normal, {0.5f, 0.2f, 0, 0, 1}, {0.5f, 0.8f, 0, 0, 1},
                                    0.5f, 1.45f);
    EXPECT_EQ(g[0], 0.5f);
    EXPECT_NE(g[1], 0.5f);
}

}  // namespace
}  // namespace velmora::render
