// Lab documents into Lab targets: which layers enter the plan, Lab values beyond sRGB kept, the
// white flattening, transparent pixels as the default pixel, and the general path otherwise.
#include <gtest/gtest.h>

#include <cmath>

#include "velmora/doc/doc.hpp"
#include "velmora/render/native_lab.hpp"
#include "velmora/render/render.hpp"

namespace velmora::render {
namespace {

constexpr PixelFormat kLabF{ColorMode::Lab, SampleFormat::F32, true};

doc::Layer lab_layer(const Rect& r, std::vector<float> px) {
    auto s = raster::Surface::new_transparent(kLabF);
    s.fill_rect(r, px);
    return doc::Layer::make("lab", doc::Content{s});
}

TEST(SimplePath, QualificationTable) {
    const auto base = lab_layer({0, 0, 2, 2}, {0.5f, 0.5f, 0.5f, 1.0f});
    struct Case {
        std::string name;
        doc::Layer layer;
        bool ok;
    };
    std::vector<Case> cases{{"plain", base, true}};
    auto c = base;
    c.blend = BlendMode::Multiply;
    cases.push_back({"multiply", c, false});
    c = base;
    c.clipped = true;
    cases.push_back({"clipped", c, false});
    c = base;
    c.mask = doc::Mask::reveal_all();
    cases.push_back({"mask without feather", c, true});
    c.mask->feather = 2.0f;
    cases.push_back({"feathered mask", c, false});
    c = base;
    c.excluded_channels = 1;
    cases.push_back({"excluded channel", c, false});
    c = base;
    c.advanced.blend_interior = true;
    cases.push_back({"blend interior", c, false});
    for (const auto& k : cases)
        EXPECT_EQ(qualifies_for_simple_path(k.layer), k.ok) << k.name;
    // A Normal group enters; an adjustment layer has no Lab kernel here.
    std::vector<doc::Layer> kids{base};
    std::vector<doc::Layer> grouped{doc::Layer::make_group("g", kids)};
    grouped[0].blend = BlendMode::Normal;
    EXPECT_TRUE(lab_paint_plan(grouped));
    std::vector<doc::Layer> with_adj{
        base, doc::Layer::make("a", doc::Content{doc::Adjustment::make(
                                        doc::Adjustment::Kind::Invert, ColorMode::Lab)})};
    EXPECT_FALSE(lab_paint_plan(with_adj));
}

TEST(NativeLab, KeepsLabBeyondSrgbAndFlattensOntoWhite) {
    doc::Doc d = doc::Doc::make("lab", {4, 1}, ColorMode::Lab, SampleFormat::F32);
    // A saturated green far outside sRGB, and a half-transparent mid grey.
    d.layers.push_back(lab_layer({0, 0, 1, 1}, {0.6f, 0.05f, 0.9f, 1.0f}));
    d.layers.push_back(lab_layer({1, 0, 2, 1}, {0.4f, 0.5f, 0.5f, 0.5f}));
    const auto out = render_composite_converted(d, {0, 0, 4, 1}, kLabF, std::nullopt);
    float p[4];
    out.get_pixel(0, 0, p);
    EXPECT_FLOAT_EQ(p[1], 0.05f);
    EXPECT_FLOAT_EQ(p[2], 0.9f);
    EXPECT_EQ(out.content_bounds(), (Rect{0, 0, 2, 1}));
    const auto flat =
        render_composite_converted(d, {0, 0, 4, 1}, kLabF, std::array{1.0f, 1.0f, 1.0f});
    flat.get_pixel(1, 0, p);
    EXPECT_FLOAT_EQ(p[0], 0.4f * 0.5f + 0.5f);
    EXPECT_FLOAT_EQ(p[1], 0.5f * 0.5f + 0.5f * 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(p[3], 1.0f);
    // Without alpha and without flattening, transparent pixels are the default pixel.
    const auto opaque = render_composite_converted(
        d, {0, 0, 4, 1}, {ColorMode::Lab, SampleFormat::F32, false}, std::nullopt);
    opaque.get_pixel(3, 0, p);
    EXPECT_EQ(p[0] + p[1] + p[2], 0.0f);
    // Any other matte takes the general path through display RGB, which clips the green.
    const auto general =
        render_composite_converted(d, {0, 0, 4, 1}, kLabF, std::array{1.0f, 1.0f, 0.999f});
    general.get_pixel(0, 0, p);
    EXPECT_GT(std::fabs(p[2] - 0.9f), 0.01f);
}

}  // namespace
}  // namespace velmora::render
