// Colour transforms: joined stage lists, compiled forms, black points, the white fix, the
// cache, profile comparison, the gamut check, and the application to pixel buffers.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "velmora/cms/builtin.hpp"
#include "velmora/cms/gamut.hpp"
#include "velmora/cms/transform.hpp"

namespace velmora::cms {
namespace {

const IccProfile& bi(BuiltinProfile id) {
    return *builtin_profile(id);
}

std::vector<StageKind> kinds(const std::vector<Stage>& s) {
    std::vector<StageKind> k;
    for (const Stage& st : s)
        k.push_back(st.kind);
    return k;
}

constexpr TransformOptions kRelBpc{RenderingIntent::RelativeColorimetric, true, true};

TEST(ColorTransform, CompiledForms) {
    auto srgb = ColorTransform::create(bi(BuiltinProfile::Srgb), bi(BuiltinProfile::Srgb), kRelBpc);
    ASSERT_TRUE(srgb);
    EXPECT_EQ(
        kinds(srgb->pipeline().stages),
        (std::vector<StageKind>{StageKind::Curves, StageKind::Matrix, StageKind::InverseCurves}));
    EXPECT_EQ(srgb->form(), CompiledForm::MatrixShaper);
    EXPECT_TRUE(srgb->has_output_tables());

    auto to_cmyk =
        ColorTransform::create(bi(BuiltinProfile::Srgb), bi(BuiltinProfile::CoatedCmyk), kRelBpc);
    ASSERT_TRUE(to_cmyk);
    EXPECT_EQ(to_cmyk->form(), CompiledForm::Table);
    EXPECT_EQ(to_cmyk->table()->grid_points(), (std::vector<std::uint32_t>{33, 33, 33}));
    EXPECT_EQ(to_cmyk->table()->outputs(), 4u);
    EXPECT_EQ(to_cmyk->clut_index_u8().size(), 3u * 256);
    float white[3] = {1, 1, 1}, out[4];
    to_cmyk->eval_pixel(white, out);  // white fix: device white maps exactly
    for (float v : out)
        EXPECT_EQ(v, 0.0f);

    auto gray_cmyk = ColorTransform::create(bi(BuiltinProfile::GrayGamma22),
                                            bi(BuiltinProfile::CoatedCmyk), kRelBpc);
    ASSERT_TRUE(gray_cmyk);
    EXPECT_EQ(gray_cmyk->form(), CompiledForm::Table);
    EXPECT_EQ(gray_cmyk->table()->grid_points(), (std::vector<std::uint32_t>{4096}));
    EXPECT_TRUE(gray_cmyk->clut_index_u8().empty());

    auto gray_rgb =
        ColorTransform::create(bi(BuiltinProfile::GrayGamma22), bi(BuiltinProfile::Srgb), kRelBpc);
    ASSERT_TRUE(gray_rgb);
    EXPECT_EQ(gray_rgb->form(), CompiledForm::Pipeline);
    EXPECT_TRUE(gray_rgb->has_output_tables());

    const auto& ms = srgb->input_rows_u8();
    auto id = ColorTransform::compile(
        Pipeline::make({Stage::curves_stage({ToneCurve::identity(), ToneCurve::identity(),
                                             ToneCurve::sampled({0, 0.5f, 1})})},
                       3),
        kRelBpc);
    EXPECT_EQ(id.form(), CompiledForm::MatrixShaper);
    EXPECT_EQ(ms.size(), 3u * 256);
}

TEST(ColorTransform, FiveColoursRunThroughThePipeline) {
    IccProfile five = bi(BuiltinProfile::LabD50);
    five.profile_class = ProfileClass::Output;
    five.color_space = IccColorSpace{ColorSpaceKind::Color, 5};
    std::vector<float> nodes(32 * 3, 0.5f);
    five.a_to_b = {};
    five.b_to_a = {};
    five.a_to_b[0] = LutTag{{Stage::curves_stage(std::vector<ToneCurve>(5)),
                             Stage::clut_stage(Clut({2, 2, 2, 2, 2}, 3, nodes)),
                             Stage::curves_stage(std::vector<ToneCurve>(3))},
                            5,
                            3,
                            LutEncoding::LutAB};
    // Without compensation: every device colour of this table is L* 50, its own black point.
    auto t = ColorTransform::create(five, bi(BuiltinProfile::Srgb),
                                    {RenderingIntent::RelativeColorimetric, false, true});
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(t->form(), CompiledForm::Pipeline);
    EXPECT_EQ(t->in_channels(), 5u);
    const std::uint8_t px[5] = {1, 2, 3, 4, 5};
    std::uint8_t out[3];
    t->apply_u8_strided(px, 5, out, 3, false);  // Lab (50, 0, 0): a mid gray
    EXPECT_NEAR(out[0], out[1], 1);
    EXPECT_NEAR(out[1], out[2], 1);
    // A gray profile seen as RGB keeps its tone response on the neutral axis.
    auto rgb = bi(BuiltinProfile::GrayGamma22).as_rgb();
    ASSERT_TRUE(rgb);
    auto g = ColorTransform::create(IccProfile::reserialize(*rgb), bi(BuiltinProfile::GrayGamma22),
                                    {RenderingIntent::RelativeColorimetric, false, true});
    ASSERT_TRUE(g);
    const float mid[3] = {0.3f, 0.3f, 0.3f};
    float gray[1];
    g->pipeline().eval(mid, gray);
    EXPECT_NEAR(gray[0], 0.3f, 1e-4f);
}

TEST(ColorTransform, ConnectionsAndErrors) {
    IccProfile a = bi(BuiltinProfile::Srgb);
    a.version_major = 2;
    IccProfile b = bi(BuiltinProfile::AdobeRgbCompat);
    b.version_major = 2;
    auto abs = build_transform_stages(a, b, RenderingIntent::AbsoluteColorimetric, true);
    ASSERT_TRUE(abs);
    EXPECT_EQ(abs->size(), 4u);  // v2 displays use D50 for both whites: no scaling
    IccProfile paper = bi(BuiltinProfile::CoatedCmyk);
    auto scaled = build_transform_stages(bi(BuiltinProfile::Srgb), paper,
                                         RenderingIntent::AbsoluteColorimetric, false);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(kinds(*scaled)[2], StageKind::Matrix);
    EXPECT_EQ(kinds(*scaled)[3], StageKind::XyzToLab);

    IccProfile black = bi(BuiltinProfile::Srgb);
    black.white_point = {0, 0, 0};
    auto bad = ColorTransform::create(black, bi(BuiltinProfile::Srgb),
                                      {RenderingIntent::AbsoluteColorimetric, false, true});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(),
              "invalid ICC profile: absolute colorimetric needs a positive media white point "
              "(source [0.0, 0.0, 0.0], destination [0.964202880859375, 1.0, 0.8249053955078125])");

    IccProfile abst = bi(BuiltinProfile::Srgb);
    abst.profile_class = ProfileClass::Abstract;
    EXPECT_EQ(
        ColorTransform::create(abst, bi(BuiltinProfile::Srgb), kRelBpc).error().message(),
        "unsupported ICC feature: Abstract profiles cannot be used as a source or destination");
    IccProfile lab_abst = bi(BuiltinProfile::LabD50);
    lab_abst.profile_class = ProfileClass::Abstract;
    EXPECT_TRUE(ColorTransform::create(lab_abst, bi(BuiltinProfile::Srgb), kRelBpc));

    IccProfile singular = bi(BuiltinProfile::Srgb);
    (*singular.colorant_matrix)[1] = (*singular.colorant_matrix)[0];
    (*singular.colorant_matrix)[4] = (*singular.colorant_matrix)[3];
    (*singular.colorant_matrix)[7] = (*singular.colorant_matrix)[6];
    EXPECT_TRUE(singular.a_to_b_pipeline(RenderingIntent::Perceptual));
    EXPECT_EQ(singular.b_to_a_pipeline(RenderingIntent::Perceptual).error().message(),
              "invalid ICC profile: singular colorant matrix");
    EXPECT_FALSE(singular.can_be_output());

    IccProfile cmyk = bi(BuiltinProfile::CoatedCmyk);
    for (auto& t : cmyk.b_to_a)
        t.reset();
    EXPECT_EQ(cmyk.b_to_a_pipeline(RenderingIntent::Perceptual).error().message(),
              "unsupported ICC feature: Cmyk profile without BToA tags");
    // Without BToA tags the black point is the device's all-ink colour.
    auto y_full = detect_black_point(cmyk, RenderingIntent::RelativeColorimetric);
    ASSERT_TRUE(y_full);
    EXPECT_GT(*y_full, 0.0);
    EXPECT_EQ(*detect_black_point(bi(BuiltinProfile::CoatedCmyk), RenderingIntent::Perceptual),
              0.0034731);
    EXPECT_EQ(*detect_black_point(bi(BuiltinProfile::Srgb), RenderingIntent::Perceptual), 0.0);
}

TEST(ColorTransform, SlotChoiceFallsBackToSlotZeroThenTheMatrix) {
    IccProfile p = bi(BuiltinProfile::Srgb);
    p.a_to_b[2] =
        LutTag{{Stage::curves_stage(std::vector<ToneCurve>(3, ToneCurve::gamma_curve(3)))},
               3,
               3,
               LutEncoding::LutAB};
    EXPECT_EQ(p.a_to_b_pipeline(RenderingIntent::Perceptual)->stages.size(), 2u);  // matrix/TRC
    EXPECT_EQ(p.a_to_b_pipeline(RenderingIntent::Saturation)->stages.back().kind,
              StageKind::DecodeXyz);
}

TEST(ColorTransform, CacheSharesAndEmpties) {
    const IccProfile& s = bi(BuiltinProfile::Srgb);
    const IccProfile& p = bi(BuiltinProfile::ProPhotoCompat);
    auto t1 = ColorTransform::between(s, p, kRelBpc);
    auto t2 = ColorTransform::between(s, p, kRelBpc);
    ASSERT_TRUE(t1 && t2);
    EXPECT_EQ(t1->get(), t2->get());
    auto t3 = ColorTransform::between(s, p, {RenderingIntent::Perceptual, true, true});
    EXPECT_NE(t1->get(), t3->get());
    // 66 distinct entries: the cache empties itself, so the first one is built anew.
    for (int i = 0; i < 66; ++i) {
        IccProfile g = gray_profile(fmt::format("g{}", i), ToneCurve::gamma_curve(1.0 + i / 100.0));
        ASSERT_TRUE(ColorTransform::between(g, s, kRelBpc));
    }
    auto t4 = ColorTransform::between(s, p, kRelBpc);
    EXPECT_NE(t1->get(), t4->get());
}

TEST(ColorTransform, SameColors) {
    const IccProfile& s = bi(BuiltinProfile::Srgb);
    EXPECT_TRUE(s.same_colors_as(s));
    EXPECT_TRUE(s.same_colors_as(*profile_from_h273(1, 13, false)));
    EXPECT_FALSE(s.same_colors_as(bi(BuiltinProfile::CoatedCmyk)));
    EXPECT_FALSE(s.same_colors_as(bi(BuiltinProfile::DisplayP3)));
    IccProfile srgb_copy = s;
    srgb_copy.description = "another name";
    EXPECT_TRUE(s.same_colors_as(IccProfile::reserialize(srgb_copy)));
}

TEST(GamutCheck, RoundTripDifferences) {
    auto g = gamut_check_transform(bi(BuiltinProfile::Srgb), bi(BuiltinProfile::CoatedCmyk), 4.0f);
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->table);
    const float gray[3] = {0.5f, 0.5f, 0.5f}, blue[3] = {0, 0, 1};
    EXPECT_LT(g->delta_e(gray), 1.0f);
    EXPECT_GT(g->delta_e(blue), 10.0f);
    auto same = gamut_check_transform(bi(BuiltinProfile::Srgb), bi(BuiltinProfile::Srgb), 4.0f);
    EXPECT_LT(same->delta_e(blue), 0.5f);
    auto gray_g =
        gamut_check_transform(bi(BuiltinProfile::GrayGamma22), bi(BuiltinProfile::Srgb), 4.0f);
    EXPECT_EQ(gray_g->table->grid_points(), (std::vector<std::uint32_t>{256}));
    IccProfile link = bi(BuiltinProfile::Srgb);
    link.profile_class = ProfileClass::DeviceLink;
    EXPECT_FALSE(gamut_check_transform(bi(BuiltinProfile::Srgb), link, 4.0f));
}

TEST(ApplyTransform, StridesExtrasAndBounds) {
    auto t = ColorTransform::create(bi(BuiltinProfile::Srgb), bi(BuiltinProfile::Srgb),
                                    {RenderingIntent::RelativeColorimetric, false, true});
    std::vector<std::uint8_t> src(30), dst(28, 7);
    for (int i = 0; i < 30; ++i)
        src[i] = static_cast<std::uint8_t>(i * 8);
    t->apply_u8_strided(src, 3, dst, 4, true);
    for (int p = 0; p < 7; ++p) {
        EXPECT_EQ(dst[p * 4 + 3], 7);  // no extra channel: min(0, 1) = 0
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(dst[p * 4 + c], src[p * 3 + c], 1);
    }
    EXPECT_THROW(t->apply_u8_strided(src, 2, dst, 4, false), std::invalid_argument);

    auto cmyk =
        ColorTransform::create(bi(BuiltinProfile::Srgb), bi(BuiltinProfile::CoatedCmyk), kRelBpc);
    std::vector<std::uint8_t> rgba = {10, 20, 30, 99, 200, 100, 50, 42};
    std::vector<std::uint8_t> out(12, 0);
    cmyk->apply_u8_strided(rgba, 4, out, 6, true);
    EXPECT_EQ(out[4], 99);
    EXPECT_EQ(out[10], 42);
    EXPECT_EQ(out[5], 0);

    auto to_rgb =
        ColorTransform::create(bi(BuiltinProfile::CoatedCmyk), bi(BuiltinProfile::Srgb), kRelBpc);
    std::vector<float> px = {0.1f, 0.2f, 0.3f, 0.4f};
    to_rgb->apply_in_place(px, 4);
    EXPECT_EQ(px[3], 0.4f);
    std::vector<float> rgb = {0.1f, 0.2f, 0.3f};
    EXPECT_THROW(cmyk->apply_in_place(rgb, 3), std::invalid_argument);
}

TEST(ApplyTransform, QuantisationAndIdentity) {
    auto id = ColorTransform::compile(Pipeline::make({}, 3), kRelBpc);
    std::vector<std::uint8_t> all(768), got(768);
    for (int i = 0; i < 768; ++i)
        all[i] = static_cast<std::uint8_t>(i % 256);
    id.apply_u8_strided(all, 3, got, 3, false);
    EXPECT_EQ(got, all);
    auto scale = ColorTransform::compile(
        Pipeline::make({Stage::matrix_stage(3, 3, {1.2, 0, 0, 0, -0.1, 0, 0, 0, 0.25}, {0, 0, 0})},
                       3),
        kRelBpc);
    const std::uint8_t one[6] = {255, 255, 255, 128, 128, 128};
    std::uint8_t q[6];
    scale.apply_u8_strided(one, 3, q, 3, false);
    EXPECT_EQ(q[0], 255);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], 64);
    float ext[3] = {1.5f, 0.5f, 0.5f}, eo[3];
    auto srgb =
        ColorTransform::create(bi(BuiltinProfile::Srgb), bi(BuiltinProfile::LinearSrgb), kRelBpc);
    srgb->eval_pixel(ext, eo);  // extrapolates, then the output tables... none here: unclamped
    EXPECT_GT(eo[0], 1.0f);
}

TEST(ApplyTransform, BytesDoNotDependOnTheSplit) {
    for (BuiltinProfile dst : {BuiltinProfile::CoatedCmyk, BuiltinProfile::ProPhotoCompat}) {
        auto t = ColorTransform::create(bi(BuiltinProfile::Srgb), bi(dst), kRelBpc);
        const std::size_t oc = t->out_channels();
        for (std::size_t n : {16383u, 16384u, 16385u, 40000u}) {
            std::vector<std::uint8_t> src(n * 3), par(n * oc), ser(n * oc);
            for (std::size_t i = 0; i < src.size(); ++i) {
                src[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
            }
            t->apply_u8_strided(src, 3, par, oc, false);
            t->run_u8(src.data(), 3, ser.data(), oc, n, 0);
            EXPECT_EQ(par, ser) << n;
            std::vector<std::uint8_t> one(n * oc);
            {
                tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
                t->apply_u8_strided(src, 3, one, oc, false);
            }
            EXPECT_EQ(one, par) << n;
            // The 8-bit fast paths (SIMD where the machine has it) and the general evaluation
            // agree to rounding.
            for (std::size_t p = 0; p < 300; ++p) {
                float x[3], y[4];
                for (int c = 0; c < 3; ++c)
                    x[c] = src[p * 3 + c] / 255.0f;
                t->eval_pixel(x, y);
                for (std::size_t c = 0; c < oc; ++c) {
                    EXPECT_NEAR(ser[p * oc + c], y[c] * 255.0f, 0.51f);
                }
            }
        }
    }
    // Job lists give the same bytes for 16-bit data.
    auto rgb16 = ColorTransform::create(bi(BuiltinProfile::Srgb),
                                        bi(BuiltinProfile::ProPhotoCompat), kRelBpc);
    std::vector<std::uint16_t> s16(3 * 1000), d16(3 * 1000), j16(3 * 1000);
    for (std::size_t i = 0; i < s16.size(); ++i)
        s16[i] = static_cast<std::uint16_t>(i * 97);
    rgb16->apply_u16_strided(s16, 3, d16, 3, false);
    std::vector<TransformJob> jobs;
    auto* sb = reinterpret_cast<const std::uint8_t*>(s16.data());
    auto* db = reinterpret_cast<std::uint8_t*>(j16.data());
    jobs.push_back({{sb, 1800}, {db, 1800}});
    jobs.push_back({{sb + 1800, 4200}, {db + 1800, 4200}});
    rgb16->apply_parallel(SampleFormat::U16, std::move(jobs), 3, 3, false);
    EXPECT_EQ(j16, d16);
}

}  // namespace
}  // namespace velmora::cms
