// Layer trees over small documents: each road of the compositor shows in the pixels it gives.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"
#include "velmora/color/cmyk.hpp"
#include "velmora/color/color.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/composite.hpp"
#include "velmora/compose/compositor.hpp"

namespace velmora::compose {
namespace {

using test::group_layer;
using test::make_doc;
using test::pixel_of;
using test::solid_layer;

constexpr Rect kAll{0, 0, 8, 8};

void expect_rgba(const Rgba& got, const Rgba& want, float tol = 1e-5f) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], tol) << "channel " << c;
}

TEST(Composite, EmptyDocumentIsTransparent) {
    const auto d = make_doc(4, 4);
    expect_rgba(pixel_of(d, 1, 1), {0, 0, 0, 0});
}

TEST(Composite, FirstOpaqueLayerIsCopiedAndHiddenPixelsAreZero) {
    auto d = make_doc(4, 4);
    auto s = raster::Surface::new_transparent(test::kRgba8);
    s.set_pixel(1, 1, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
    s.set_pixel(2, 1, std::vector<float>{0.5f, 0.5f, 0.5f, 0.0f});
    d.layers.push_back(test::raster_layer(s));
    const auto img = render_document(d);
    expect_rgba(img.at(1, 1), {51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f}, 0.0f);
    expect_rgba(img.at(2, 1), {0, 0, 0, 0}, 0.0f);
}

TEST(Composite, NormalWithAlphaOnBothLayers) {
    auto d = make_doc(8, 8);
    d.layers.push_back(solid_layer(kAll, {0.2f, 0.4f, 0.6f, 0.5f}));
    d.layers.push_back(solid_layer(kAll, {0.8f, 0.1f, 0.3f, 0.6f}));
    d.layers.back().opacity = 0.5f;
    // l = 0.3, m = 0.7 x 0.5, s = 0.65
    expect_rgba(pixel_of(d, 3, 3),
                {(0.8f * 0.3f + 0.2f * 0.35f) / 0.65f, (0.1f * 0.3f + 0.4f * 0.35f) / 0.65f,
                 (0.3f * 0.3f + 0.6f * 0.35f) / 0.65f, 0.65f});
}

TEST(Composite, PassThroughGroupBlendsChildrenWithTheBackdrop) {
    struct Case {
        BlendMode group_mode;
        float opacity;
        Rgba want;
    };
    const Case cases[] = {
        {BlendMode::PassThrough, 1.0f, {0.2f, 0.3f, 0.4f, 1.0f}},  // multiplies the backdrop
        {BlendMode::Normal, 1.0f, {0.4f, 0.6f, 0.8f, 1.0f}},       // isolated: nothing to multiply
        {BlendMode::PassThrough, 0.5f, {0.35f, 0.4f, 0.45f, 1.0f}},  // halfway, premultiplied
    };
    for (const auto& c : cases) {
        auto d = make_doc(8, 8);
        d.layers.push_back(solid_layer(kAll, {0.5f, 0.5f, 0.5f, 1.0f}));
        auto child = solid_layer(kAll, {0.4f, 0.6f, 0.8f, 1.0f});
        child.blend = BlendMode::Multiply;
        d.layers.push_back(group_layer({child}, c.group_mode));
        d.layers.back().opacity = c.opacity;
        SCOPED_TRACE(std::string(name(c.group_mode)));
        expect_rgba(pixel_of(d, 2, 2), c.want);
    }
}

TEST(Composite, MembersClippedToAPassThroughGroupAddTheirChange) {
    auto d = make_doc(8, 8);
    d.layers.push_back(solid_layer(kAll, {0.5f, 0.5f, 0.5f, 1.0f}));
    auto child = solid_layer({0, 0, 4, 8}, {0.4f, 0.6f, 0.8f, 1.0f});
    child.blend = BlendMode::Multiply;
    d.layers.push_back(group_layer({child}, BlendMode::PassThrough));
    auto member = solid_layer(kAll, {1.0f, 0.0f, 0.0f, 1.0f});
    member.clipped = true;
    d.layers.push_back(member);
    const auto img = render_document(d);
    // Multiplied (0.2, 0.3, 0.4) plus what the member changes in the isolated group image.
    expect_rgba(img.at(1, 1), {0.8f, 0.0f, 0.0f, 1.0f});
    expect_rgba(img.at(6, 1), {0.5f, 0.5f, 0.5f, 1.0f});
}

TEST(Composite, ClippedTextBlendsWithTheTextGamma) {
    auto d = make_doc(4, 4);
    d.layers.push_back(solid_layer({0, 0, 4, 4}, {0.0f, 0.0f, 0.0f, 1.0f}));
    doc::TextData text;
    text.cache = test::solid({0, 0, 4, 4}, {1.0f, 1.0f, 1.0f, 1.0f});
    auto member = doc::Layer::make("text", doc::Content{text});
    member.clipped = true;
    member.opacity = 0.5f;
    d.layers.push_back(member);
    const float gamma_px = pixel_of(d, 0, 0)[0];
    EXPECT_GT(gamma_px, 0.6f);  // white at half over black, mixed in gamma 1.45
    d.layers.back().content = doc::Content{test::solid({0, 0, 4, 4}, {1.0f, 1.0f, 1.0f, 1.0f})};
    d.layers.back().clipped = true;
    EXPECT_NEAR(pixel_of(d, 0, 0)[0], 0.5f, 1e-6f);  // a pixel layer mixes plainly
}

TEST(Composite, ClippedMembersFollowTheirBase) {
    auto d = make_doc(8, 8);
    d.layers.push_back(solid_layer({0, 0, 4, 8}, {0.0f, 0.0f, 1.0f, 0.5f}));
    auto member = solid_layer(kAll, {1.0f, 0.0f, 0.0f, 1.0f});
    member.clipped = true;
    d.layers.push_back(member);
    auto img = render_document(d);
    expect_rgba(img.at(1, 1), {1.0f, 0.0f, 0.0f, 0.5f});  // recoloured, alpha of the base
    expect_rgba(img.at(6, 1), {0.0f, 0.0f, 0.0f, 0.0f});  // nothing where the base is empty

    d.layers.front().visible = false;  // a hidden base hides its members
    img = render_document(d);
    expect_rgba(img.at(1, 1), {0, 0, 0, 0});
    expect_rgba(img.at(6, 1), {0, 0, 0, 0});
}

TEST(Composite, LeadingClippedLayerIsOrdinary) {
    auto d = make_doc(8, 8);
    d.layers.push_back(solid_layer(kAll, {0.0f, 1.0f, 0.0f, 1.0f}));
    d.layers.back().clipped = true;
    expect_rgba(pixel_of(d, 0, 0), {0.0f, 1.0f, 0.0f, 1.0f});
}

TEST(Composite, SeparateClipLimitsMembersToTheBaseAlpha) {
    auto d = make_doc(8, 8);
    d.layers.push_back(solid_layer(kAll, {1.0f, 1.0f, 1.0f, 1.0f}));
    auto base = solid_layer({0, 0, 4, 8}, {0.0f, 0.0f, 1.0f, 1.0f});
    base.advanced.blend_clipped = false;
    d.layers.push_back(base);
    auto member = solid_layer(kAll, {0.5f, 0.5f, 0.5f, 1.0f});
    member.clipped = true;
    member.blend = BlendMode::Multiply;
    d.layers.push_back(member);
    const auto img = render_document(d);
    expect_rgba(img.at(1, 1), {0.0f, 0.0f, 0.5f, 1.0f});  // multiplies what lies under it
    expect_rgba(img.at(6, 1), {1.0f, 1.0f, 1.0f, 1.0f});  // limited to the base's shape
}

TEST(Composite, LayerMaskWithDensity) {
    struct Case {
        float density;
        bool enabled;
        Rgba hidden_px;
    };
    const Case cases[] = {
        {1.0f, true, {1.0f, 1.0f, 1.0f, 1.0f}},
        {0.5f, true, {1.0f, 0.5f, 0.5f, 1.0f}},
        {0.0f, true, {1.0f, 0.0f, 0.0f, 1.0f}},
        {1.0f, false, {1.0f, 0.0f, 0.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        auto d = make_doc(8, 8);
        d.layers.push_back(solid_layer(kAll, {1.0f, 1.0f, 1.0f, 1.0f}));
        auto layer = solid_layer(kAll, {1.0f, 0.0f, 0.0f, 1.0f});
        auto mask = doc::Mask::hide_all();
        mask.surface.fill_rect({0, 0, 4, 8}, std::vector<float>{1.0f});
        mask.density = c.density;
        mask.enabled = c.enabled;
        layer.mask = mask;
        d.layers.push_back(layer);
        const auto img = render_document(d);
        SCOPED_TRACE(c.density);
        expect_rgba(img.at(1, 1), {1.0f, 0.0f, 0.0f, 1.0f});
        expect_rgba(img.at(6, 1), c.hidden_px);
    }
}

TEST(Composite, KnockoutRevealsBackgroundOrTransparency) {
    struct Case {
        bool background;
        doc::Knockout knockout;
        Rgba want;
    };
    const Case cases[] = {
        {false, doc::Knockout::none, {0.5f, 0.5f, 0.0f, 1.0f}},
        {true, doc::Knockout::deep, {0.5f, 0.25f, 0.25f, 1.0f}},
        {false, doc::Knockout::shallow, {2.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.75f}},
    };
    for (const auto& c : cases) {
        auto d = make_doc(8, 8);
        auto bg = solid_layer(kAll, {0.0f, 0.0f, 1.0f, 1.0f});
        bg.locks.transparency = bg.locks.position = c.background;
        bg.visible = c.background;
        d.layers.push_back(bg);
        d.layers.push_back(solid_layer(kAll, {0.0f, 1.0f, 0.0f, 1.0f}));
        d.layers.push_back(solid_layer(kAll, {1.0f, 0.0f, 0.0f, 0.5f}));
        d.layers.back().advanced.knockout = c.knockout;
        SCOPED_TRACE(std::string(doc::name(c.knockout)));
        expect_rgba(pixel_of(d, 4, 4), c.want);
    }
}

TEST(Composite, KnockoutAtPartialOpacityGivesBackTheRest) {
    auto d = make_doc(8, 8);
    d.layers.push_back(solid_layer(kAll, {0.0f, 1.0f, 0.0f, 1.0f}));
    d.layers.push_back(solid_layer(kAll, {1.0f, 0.0f, 0.0f, 1.0f}));
    d.layers.back().advanced.knockout = doc::Knockout::deep;
    d.layers.back().opacity = 0.25f;
    // Knocked to transparency, red at 0.25, then three quarters of the green given back.
    const auto px = pixel_of(d, 1, 1);
    EXPECT_NEAR(px[3], 1.0f, 1e-6f);
    EXPECT_NEAR(px[0], 0.25f, 1e-6f);
    EXPECT_NEAR(px[1], 0.75f, 1e-6f);
}

TEST(Composite, ExcludedChannelKeepsTheBackdropChannel) {
    struct Case {
        ColorMode mode;
        Rgba want;
    };
    const Case cases[] = {
        {ColorMode::Rgb, {0.8f, 0.2f, 0.8f, 1.0f}},
        {ColorMode::Lab, {0.8f, 0.8f, 0.8f, 1.0f}},
    };
    for (const auto& c : cases) {
        auto d = make_doc(8, 8, c.mode);
        d.layers.push_back(solid_layer(kAll, {0.2f, 0.2f, 0.2f, 1.0f}));
        d.layers.push_back(solid_layer(kAll, {0.8f, 0.8f, 0.8f, 1.0f}));
        d.layers.back().excluded_channels = 2;
        const auto px = pixel_of(d, 1, 1);
        if (c.mode == ColorMode::Rgb)
            expect_rgba(px, c.want);
        else  // no effect outside gray and RGB documents (Lab mixing may move the last bits)
            expect_rgba(px, c.want, 2e-3f);
    }
}

TEST(Composite, BlendIfUnderlyingBlackPoint) {
    auto d = make_doc(8, 8);
    d.layers.push_back(solid_layer({0, 0, 4, 8}, {0.3f, 0.3f, 0.3f, 1.0f}));  // gray 76.5
    d.layers.push_back(solid_layer({4, 0, 8, 8}, {0.6f, 0.6f, 0.6f, 1.0f}));  // gray 153
    auto top = solid_layer(kAll, {1.0f, 0.0f, 0.0f, 1.0f});
    top.blend_if.set_channel_range(0, {doc::BlendRange{}, doc::BlendRange{{100, 100}, {255, 255}}});
    d.layers.push_back(top);
    const auto img = render_document(d);
    expect_rgba(img.at(1, 1), {0.3f, 0.3f, 0.3f, 1.0f});
    expect_rgba(img.at(6, 1), {1.0f, 0.0f, 0.0f, 1.0f});

    d.mode = ColorMode::Cmyk;  // blend-if acts only in gray and RGB documents
    expect_rgba(pixel_of(d, 1, 1), {1.0f, 0.0f, 0.0f, 1.0f}, 1e-4f);
}

TEST(Composite, BlendIfRampAndSnap) {
    struct Case {
        float gray;
        float weight;
    };
    // Pair 50, 150 ramps linearly; 0.3921568 x 255 snaps to exactly 100.
    const Case cases[] = {{50.0f / 255.0f, 0.0f}, {0.3921568f, 0.5f}, {150.0f / 255.0f, 1.0f}};
    for (const auto& c : cases) {
        auto d = make_doc(4, 4);
        d.layers.push_back(solid_layer({0, 0, 4, 4}, {c.gray, c.gray, c.gray, 1.0f}));
        auto top = solid_layer({0, 0, 4, 4}, {1.0f, 1.0f, 1.0f, 1.0f});
        top.blend_if.set_channel_range(0,
                                       {doc::BlendRange{}, doc::BlendRange{{50, 150}, {255, 255}}});
        d.layers.push_back(top);
        EXPECT_NEAR(pixel_of(d, 0, 0)[0], c.gray + c.weight * (1.0f - c.gray), 1e-5f) << c.gray;
    }
}

TEST(Composite, AdjustmentDissolvePicksFixedPixelsAndKeepsAlpha) {
    auto d = make_doc(64, 64);
    d.layers.push_back(solid_layer({0, 0, 64, 64}, {0.2f, 0.4f, 0.6f, 0.5f}));
    auto adj = test::adjustment_layer(doc::Adjustment(doc::Adjustment::Invert{}));
    adj.blend = BlendMode::Dissolve;
    adj.opacity = 0.3f;
    d.layers.push_back(adj);
    const auto a = render_document(d);
    const auto b = render_document(d);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        EXPECT_EQ(a.pixels[i], b.pixels[i]);
        EXPECT_FLOAT_EQ(a.pixels[i][3], 128.0f / 255.0f);  // unchanged, then rounded
        if (a.pixels[i][0] > 0.5f) {
            ++changed;
            EXPECT_NEAR(a.pixels[i][0], 0.8f, 0.5f / 255.0f);
        }
    }
    EXPECT_NEAR(static_cast<double>(changed) / a.pixels.size(), 0.3, 0.05);
}

TEST(Composite, AdjustmentRoundsToTheDocumentDepth) {
    struct Case {
        SampleFormat depth;
        float levels;
    };
    for (const auto& c : {Case{SampleFormat::U8, 255.0f}, Case{SampleFormat::U16, 32768.0f},
                          Case{SampleFormat::F32, 0.0f}}) {
        auto d = make_doc(4, 4, ColorMode::Rgb, c.depth);
        d.layers.push_back(solid_layer({0, 0, 4, 4}, {0.123f, 0.4567f, 0.8f, 0.3333f}));
        d.layers.push_back(test::adjustment_layer(doc::Adjustment(doc::Adjustment::Invert{})));
        d.layers.back().opacity = 0.5f;
        const auto px = pixel_of(d, 0, 0);
        for (float v : px) {
            if (c.levels == 0.0f)
                continue;
            EXPECT_FLOAT_EQ(v * c.levels, std::round(v * c.levels)) << v;
        }
        if (c.levels == 0.0f) {
            EXPECT_FLOAT_EQ(px[3], 0.3333f);  // float documents are not rounded
        }
    }
}

TEST(Composite, CmykLayersShowThroughTheConversion) {
    auto d = make_doc(4, 4, ColorMode::Cmyk);
    const PixelFormat cmyk{ColorMode::Cmyk, SampleFormat::F32, true};
    auto inks = raster::Surface::new_transparent(cmyk);
    inks.fill_rect({0, 0, 4, 4}, std::vector<float>{0.1f, 0.6f, 0.2f, 0.3f, 1.0f});
    d.layers.push_back(test::raster_layer(inks));
    const auto rgb = color::cmyk_to_rgb({0.1f, 0.6f, 0.2f, 0.3f});
    expect_rgba(pixel_of(d, 1, 1), {rgb[0], rgb[1], rgb[2], 1.0f}, 1e-6f);
}

TEST(Composite, FillLayers) {
    const Color orange{ColorMode::Rgb, {1.0f, 0.5f, 0.0f, 0.0f}, 1.0f};
    auto d = make_doc(4, 4);
    d.layers.push_back(doc::Layer::make("fill", doc::Content{doc::Fill(orange)}));
    expect_rgba(pixel_of(d, 2, 2), {1.0f, 0.5f, 0.0f, 1.0f});
    // A cached render of the same fill is used as it is.
    d.layers.back().fill_cache = doc::FillCache{doc::Fill(orange), test::solid(kAll, {0, 1, 0, 1})};
    expect_rgba(pixel_of(d, 2, 2), {0.0f, 1.0f, 0.0f, 1.0f});
    // In a Cmyk document the colour goes to inks at the document's depth once.
    d.mode = ColorMode::Cmyk;
    d.layers.back().fill_cache.reset();
    const Color inks = color::convert_to(orange, ColorMode::Cmyk);
    auto q = [](float v) { return std::floor(v * 255.0f + 0.5f) / 255.0f; };
    const auto rgb = color::cmyk_to_rgb({q(inks.c[0]), q(inks.c[1]), q(inks.c[2]), q(inks.c[3])});
    expect_rgba(pixel_of(d, 1, 3), {rgb[0], rgb[1], rgb[2], 1.0f}, 1e-6f);
}

TEST(Composite, GradientFillLayer) {
    auto d = make_doc(100, 2);
    doc::GradientFill g;  // black to white, linear; angle 0 runs left to right
    g.angle = 0.0f;
    g.midpoints = {0.25f};
    d.layers.push_back(doc::Layer::make("gradient", doc::Content{doc::Fill(g)}));
    const auto img = render_document(d);
    EXPECT_NEAR(img.at(0, 0)[0], 0.0f, 1e-6f);
    EXPECT_NEAR(img.at(25, 1)[0], 0.5f, 1e-5f);  // t = 0.25 sits on the midpoint
    EXPECT_NEAR(img.at(99, 0)[0], 0.5f + 0.5f * (0.99f - 0.25f) / 0.75f, 1e-5f);
    EXPECT_EQ(img.at(50, 0)[3], 1.0f);
}

TEST(Composite, ArtboardPaintsOnlyInsideItsRectangle) {
    auto d = make_doc(8, 8);
    d.layers.push_back(solid_layer(kAll, {0.0f, 0.0f, 1.0f, 1.0f}));
    auto board = group_layer({solid_layer(kAll, {1.0f, 0.0f, 0.0f, 0.5f})}, BlendMode::Normal);
    board.content.group()->artboard = doc::Artboard{{2, 2, 6, 6}, {}, ""};
    d.layers.push_back(board);
    const auto img = render_document(d);
    expect_rgba(img.at(0, 0), {0.0f, 0.0f, 1.0f, 1.0f});
    expect_rgba(img.at(3, 3), {1.0f, 0.5f, 0.5f, 1.0f});  // red at half over the white board
}

TEST(Composite, EqualVectorMasksShareOneEntry) {
    auto d = make_doc(8, 8);
    doc::Path p;
    p.subpaths.push_back({true,
                          {doc::Knot::corner({0, 0}), doc::Knot::corner({4, 0}),
                           doc::Knot::corner({4, 8}), doc::Knot::corner({0, 8})},
                          doc::PathOp::Combine});
    for (int i = 0; i < 2; ++i) {
        d.layers.push_back(solid_layer(kAll, {1.0f, 0.0f, 0.0f, 1.0f}));
        d.layers.back().vector_mask = doc::VectorMask::from_path(p);
    }
    const PatternStore store(d.patterns, d.mode);
    const Compositor comp(d, store);
    const auto img = comp.render_region(kAll, 256);
    EXPECT_EQ(comp.vector_mask_entries(), 1u);
    expect_rgba(img.at(1, 1), {1.0f, 0.0f, 0.0f, 1.0f});
    expect_rgba(img.at(6, 1), {0.0f, 0.0f, 0.0f, 0.0f});
}

}  // namespace
}  // namespace velmora::compose
