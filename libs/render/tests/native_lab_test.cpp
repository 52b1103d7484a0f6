// Lab documents into Lab targets: which layers enter the plan, Lab values beyond sRGB kept, the
// white flattening, transparent pixels as the default pixel, and the general path otherwise.
#include <gtest/gtest.h>

#include <cmath>

#include "velmora/compose/compositor.hpp"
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
    c.mask->feather = NAN;
    cases.push_back({"mask with an unset feather", c, true});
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
    EXPECT_TRUE(lab_plan(grouped, SampleFormat::U8));
    // Adjustments with a Lab kernel enter as steps; others make the plan fail; inside a Normal
    // group no adjustment may act, inside a pass-through group it may.
    const auto adjust = [&](doc::Adjustment::Kind kind) {
        return std::vector<doc::Layer>{
            base, doc::Layer::make("a", doc::Content{doc::Adjustment::make(kind, ColorMode::Lab)})};
    };
    const auto inverted = lab_plan(adjust(doc::Adjustment::Kind::Invert), SampleFormat::U8);
    ASSERT_TRUE(inverted);
    EXPECT_EQ(inverted->adjustment_steps(), 1u);
    EXPECT_TRUE(lab_plan(adjust(doc::Adjustment::Kind::Threshold), SampleFormat::U8));
    EXPECT_FALSE(lab_plan(adjust(doc::Adjustment::Kind::HueSaturation), SampleFormat::U8));
    std::vector<doc::Layer> isolated{
        doc::Layer::make_group("g", adjust(doc::Adjustment::Kind::Invert))};
    isolated[0].blend = BlendMode::Normal;
    EXPECT_FALSE(lab_plan(isolated, SampleFormat::U8));
    isolated[0].blend = BlendMode::PassThrough;
    EXPECT_TRUE(lab_plan(isolated, SampleFormat::U8));
    auto video = base;
    video.video = doc::VideoData{};
    EXPECT_FALSE(qualifies_for_simple_path(video));
}

// Mid-gamut Lab colours (one half transparent) under an adjustment layer at 8 bits.
doc::Doc adjusted_lab_doc(doc::Adjustment::Kind kind, float opacity) {
    doc::Doc d = doc::Doc::make("lab", {4, 2}, ColorMode::Lab, SampleFormat::U8);
    auto s = raster::Surface::new_transparent({ColorMode::Lab, SampleFormat::U8, true});
    s.fill_rect({0, 0, 2, 2}, std::vector<float>{0.55f, 0.52f, 0.47f, 1.0f});
    s.fill_rect({2, 0, 3, 2}, std::vector<float>{0.35f, 0.46f, 0.55f, 0.5f});
    d.layers.push_back(doc::Layer::make("lab", doc::Content{s}));
    auto adj = doc::Layer::make("adj", doc::Content{doc::Adjustment::make(kind, ColorMode::Lab)});
    if (auto* bc = adj.content.adjustment()->get<doc::Adjustment::BrightnessContrast>()) {
        bc->brightness = 30.0f;
        bc->contrast = 25.0f;
    }
    adj.opacity = opacity;
    d.layers.push_back(std::move(adj));
    return d;
}

TEST(NativeLab, AdjustmentPlansMatchTheGeneralCompositor) {
    // The region render of a Lab document with an adjustment goes through its plan and converts
    // each pixel to RGB once; the compositor converts every layer to RGB and adjusts there.
    for (const auto kind :
         {doc::Adjustment::Kind::Invert, doc::Adjustment::Kind::BrightnessContrast})
        for (const float opacity : {1.0f, 0.5f}) {
            const doc::Doc d = adjusted_lab_doc(kind, opacity);
            const auto planned = render_native_lab_region(d, {0, 0, 4, 2}, 1);
            ASSERT_TRUE(planned);
            const auto general = compose::render_document(d);
            const auto managed = render_document(d);
            for (std::size_t i = 0; i < 8; ++i)
                for (int c = 0; c < 4; ++c) {
                    EXPECT_NEAR(planned->pixels[i][c], general.pixels[i][c], 3.0f / 255.0f)
                        << static_cast<int>(kind) << " " << i << " " << c;
                    EXPECT_EQ(planned->pixels[i][c], managed.pixels[i][c]);
                }
            EXPECT_EQ(planned->pixels[3], (compose::Rgba{0, 0, 0, 0}));  // transparent stays 0
        }
    // A plain stack of pixel layers is left to the general path.
    doc::Doc plain = adjusted_lab_doc(doc::Adjustment::Kind::Invert, 1.0f);
    plain.layers.pop_back();
    EXPECT_FALSE(render_native_lab_region(plain, {0, 0, 4, 2}, 256));
}

TEST(NativeLab, AdjustedLabTargetsStayInLab) {
    // Invert on L, a and b: the Lab target holds the inverted values, quantised to 8 bits.
    const doc::Doc d = adjusted_lab_doc(doc::Adjustment::Kind::Invert, 1.0f);
    const auto out = render_composite_converted(d, {0, 0, 4, 2}, kLabF, std::nullopt);
    float p[4];
    out.get_pixel(0, 0, p);
    EXPECT_NEAR(p[0], 1.0f - 0.55f, 0.5f / 255.0f + 1e-6f);
    EXPECT_NEAR(p[1], 1.0f - 0.52f, 1.5f / 255.0f);
    EXPECT_EQ(p[3], 1.0f);
    out.get_pixel(3, 1, p);
    EXPECT_EQ(p[0] + p[1] + p[2] + p[3], 0.0f);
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
