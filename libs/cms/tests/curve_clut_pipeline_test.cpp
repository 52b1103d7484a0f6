// Tone curves, look-up tables and stage pipelines: evaluation, inversion and simplification.
#include <gtest/gtest.h>

#include <cmath>

#include "velmora/cms/clut.hpp"
#include "velmora/cms/pipeline.hpp"
#include "velmora/cms/tone_curve.hpp"

namespace velmora::cms {
namespace {

const CurveParams kSrgb = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0, 0};

TEST(ToneCurve, ForwardAndInverseEdgeCases) {
    struct Case {
        const char* name;
        double got;
        double want;
    };
    const ToneCurve g22 = ToneCurve::gamma_curve(2.2);
    const ToneCurve t = ToneCurve::sampled({0, 0, 0, 0.5f, 1, 1});
    const ToneCurve para1 = ToneCurve::parametric(1, {2.0, 0, 0.5, 0, 0, 0, 0});
    const ToneCurve srgb = ToneCurve::parametric(3, kSrgb);
    const ToneCurve odd3 = ToneCurve::parametric(3, {2.0, 1, 0, 0, 0, 0, 0});
    const ToneCurve type4 = ToneCurve::parametric(4, {2.0, 1, 0, 0, 0.5, 0.1, 0});
    const Case cases[] = {
        {"empty table returns input", ToneCurve::sampled({}).eval(0.3), double(0.3f)},
        {"one value", ToneCurve::sampled({0.7f}).eval(0.1), double(0.7f)},
        {"table below 0", t.eval(-0.5), 0.0},
        {"table above 1", t.eval(1.7), 1.0},
        {"gamma odd", g22.eval(-0.25), -std::pow(0.25, 2.2)},
        {"gamma inverse odd", g22.eval_inverse(-0.25), -std::pow(0.25, 1 / 2.2)},
        {"tiny gamma inverts to identity", ToneCurve::gamma_curve(1e-13).eval_inverse(0.4), 0.4},
        {"type 1 a=0 is 0", para1.eval(0.7), 0.0},
        {"type 1 a=0 inverse y>0", para1.eval_inverse(0.5), 1.0 - std::ldexp(1.0, -61)},
        {"type 1 a=0 inverse y<=0", para1.eval_inverse(0.0), std::ldexp(1.0, -61)},
        {"srgb linear branch", srgb.eval_inverse(0.001), 0.001 * 12.92},
        {"srgb power branch", srgb.eval_inverse(0.5), 1.055 * std::pow(0.5, 1 / 2.4) - 0.055},
        {"srgb linear below 0", srgb.eval(-0.5), -0.5 / 12.92},
        {"type 3 odd", odd3.eval(-0.5), -odd3.eval(0.5)},
        {"type 3 odd inverse", odd3.eval_inverse(-0.25), -odd3.eval_inverse(0.25)},
        {"type 4 c=0 inverse", type4.eval_inverse(0.05), 0.0},
        {"flat run start", t.eval_inverse(0.0), double(2.0f / 5)},
        {"flat run end", t.eval_inverse(1.0), double(4.0f / 5)},
        {"table middle", t.eval_inverse(0.25), double(2.5f / 5)},
        {"constant at", ToneCurve::sampled({0.5f, 0.5f, 0.5f}).eval_inverse(0.5), 1.0},
        {"constant above", ToneCurve::sampled({0.5f, 0.5f, 0.5f}).eval_inverse(0.6), 0.0},
        {"tiny segment", ToneCurve::sampled({0, 1e-13f, 1}).eval_inverse(0.0 + 1e-14),
         double(0.25f)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.got, c.want, 1e-7) << c.name;
    // A falling table inverts symmetrically.
    const ToneCurve f = ToneCurve::sampled({1, 1, 0.5f, 0, 0, 0});
    EXPECT_NEAR(f.eval_inverse(0.25), 2.5 / 5, 1e-7);
    EXPECT_NEAR(f.eval_inverse(1.0), 1.0 / 5, 1e-7);
    EXPECT_NEAR(f.eval_inverse(0.0), 3.0 / 5, 1e-7);
}

TEST(Clut, LayoutAndInterpolation) {
    const Clut big({33, 33, 33}, 3, std::vector<float>(107811));
    EXPECT_EQ(big.strides(), (std::vector<std::size_t>{3267, 99, 3}));
    const Clut four({17, 17, 17, 17}, 3, std::vector<float>(3 * 83521));
    EXPECT_EQ(four.strides(), (std::vector<std::size_t>{14739, 867, 51, 3}));

    // A 2-input table (multilinear) returns grid nodes exactly and clamps.
    std::vector<float> d;
    for (int i = 0; i < 9; ++i)
        d.push_back(static_cast<float>(i * i));
    const Clut two({3, 3}, 1, d);
    float out[1];
    const float node[2] = {0.5f, 1.0f};
    two.eval(node, out);
    EXPECT_EQ(out[0], 25.0f);
    const float outside[2] = {-3.0f, 7.0f};
    two.eval(outside, out);
    EXPECT_EQ(out[0], 4.0f);

    // Three equal fractions walk the main diagonal; a 1-point axis drops out.
    std::vector<float> cube(8 * 1);
    for (int i = 0; i < 8; ++i)
        cube[i] = static_cast<float>(i);
    const Clut c3({2, 2, 2}, 1, cube);
    const float diag[3] = {0.25f, 0.25f, 0.25f};
    c3.eval(diag, out);
    EXPECT_FLOAT_EQ(out[0], 7 * 0.25f);
    const Clut flat({2, 1, 2}, 1, {0, 1, 2, 3});
    const float p[3] = {0.5f, 0.9f, 0.5f};
    flat.eval(p, out);
    EXPECT_FLOAT_EQ(out[0], 1.5f);

    EXPECT_THROW(Clut(std::vector<std::uint32_t>(16, 2), 1, std::vector<float>(65536)),
                 std::logic_error);
    EXPECT_THROW(Clut({2}, 0, {}), std::logic_error);
    EXPECT_THROW(Clut({2}, 16, std::vector<float>(32)), std::logic_error);
    EXPECT_THROW(Clut({2, 2}, 1, std::vector<float>(3)), std::logic_error);
}

TEST(Clut, FourInputsOnANodeUseOneSlice) {
    std::vector<float> d(16);
    for (int i = 0; i < 16; ++i)
        d[i] = static_cast<float>(i * 3 % 7);
    const Clut c({2, 2, 2, 2}, 1, d);
    const float in[4] = {1.0f, 0.3f, 0.6f, 0.2f};
    float got[1], slice[1];
    c.eval(in, got);
    const Clut s({2, 2, 2}, 1, std::vector<float>(d.begin() + 8, d.end()));
    s.eval(in + 1, slice);
    EXPECT_EQ(got[0], slice[0]);
}

Pipeline run(std::vector<Stage> st, std::uint32_t in = 3) {
    return Pipeline::make(std::move(st), in);
}

TEST(Pipeline, PcsStages) {
    struct Case {
        StageKind kind;
        std::array<float, 3> in, want;
    };
    const Case cases[] = {
        {StageKind::DecodeLab, {1, 0.5f, 0.5f}, {100, -0.5f, -0.5f}},
        {StageKind::EncodeLab, {100, 0, 0}, {1, 128 / 255.0f, 128 / 255.0f}},
        {StageKind::EncodeXyz, {2.5f, 0, 0}, {1, 0, 0}},
        {StageKind::LabToXyz, {0, 0, 0}, {0, 0, 0}},
        {StageKind::LabToXyz, {100, 0, 0}, {0.9642f, 1.0f, 0.8249f}},
        {StageKind::XyzToLab,
         {0.5f, -1.0f, 0.5f},
         {0.0f, 500 * (std::cbrt(0.5f / 0.9642f) - 16 / 116.0f),
          200 * (16 / 116.0f - std::cbrt(0.5f / 0.8249f))}},
    };
    for (const Case& c : cases) {
        float out[3];
        run({Stage::make(c.kind)}).eval(c.in.data(), out);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c.want[i], 1e-4) << int(c.kind) << i;
    }
}

TEST(Pipeline, Simplification) {
    auto kinds = [](const Pipeline& p) {
        std::vector<StageKind> k;
        for (const Stage& s : p.stages)
            k.push_back(s.kind);
        return k;
    };
    Pipeline a = run({Stage::make(StageKind::DecodeLab), Stage::make(StageKind::EncodeLab)});
    a.optimize();
    EXPECT_TRUE(a.stages.empty());
    Pipeline b = run({Stage::make(StageKind::XyzToLab), Stage::make(StageKind::Clamp),
                      Stage::make(StageKind::LabToXyz)});
    b.optimize();
    EXPECT_EQ(kinds(b).size(), 3u);
    Pipeline c = run({Stage::make(StageKind::DecodeXyz), Stage::make(StageKind::LabToXyz),
                      Stage::make(StageKind::XyzToLab), Stage::make(StageKind::EncodeXyz)});
    c.optimize();
    EXPECT_TRUE(c.stages.empty());

    const Stage m1 = Stage::matrix_stage(3, 3, {2, 0, 0, 0, 2, 0, 0, 0, 2}, {1, 2, 3});
    const Stage m2 = Stage::matrix_stage(3, 3, {1, 1, 0, 0, 1, 0, 0, 0, 1}, {0.5, 0, 0});
    Pipeline d = run({m1, m2});
    d.optimize();
    ASSERT_EQ(d.stages.size(), 1u);
    EXPECT_EQ(d.stages[0].matrix, (std::vector<double>{2, 2, 0, 0, 2, 0, 0, 0, 2}));
    EXPECT_EQ(d.stages[0].offset, (std::vector<double>{3.5, 2, 3}));
    Pipeline e = run({Stage::matrix_stage(3, 1, {1, 1, 1}, {0, 0, 0}), m2}, 1);
    e.optimize();
    EXPECT_EQ(e.stages.size(), 2u);

    Pipeline f = run({Stage::curves_stage({ToneCurve::sampled({0, 0.5f, 1.0f})}),
                      Stage::curves_stage({ToneCurve::sampled({0, 0.49f, 1.0f})})});
    f.optimize();
    ASSERT_EQ(f.stages.size(), 1u);
    EXPECT_FLOAT_EQ(f.stages[0].curves[0].values[1], 0.49f);
}

}  // namespace
}  // namespace velmora::cms
