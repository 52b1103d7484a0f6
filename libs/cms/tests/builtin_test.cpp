// Built-in profiles, name lookup, H.273 profiles, colorant matrices and the synthetic coated
// CMYK profile with its stored copy.
#include <gtest/gtest.h>

#include <cmath>

#include "colorant.hpp"
#include "synth.hpp"
#include "velmora/cms/builtin.hpp"
#include "velmora/cms/icc_writer.hpp"

namespace velmora::cms {
namespace {

TEST(BuiltinProfiles, NamesResolveByAliasAndDescription) {
    struct Case {
        const char* text;
        BuiltinProfile id;
    };
    const Case cases[] = {
        {"aces-cg", BuiltinProfile::AcesCg},
        {"ACEScg", BuiltinProfile::AcesCg},
        {"ACES CG", BuiltinProfile::AcesCg},
        {"sgray", BuiltinProfile::SGray},
        {"s-gray", BuiltinProfile::SGray},
        {"grey", BuiltinProfile::None},
        {"", BuiltinProfile::None},
        {"Display-P3", BuiltinProfile::DisplayP3},
        {"DISPLAY P3", BuiltinProfile::DisplayP3},
        {"Rec. 2020", BuiltinProfile::Rec2020},
        {"sRGB IEC61966-2.1", BuiltinProfile::Srgb},
        {"LAB D50 IDENTITY (KESTRIN BRENVIK)", BuiltinProfile::LabD50},
        {"coated-cmyk", BuiltinProfile::CoatedCmyk},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_builtin_profile_id(c.text), c.id) << c.text;
    for (std::size_t i = 0; i < kBuiltinProfileCount; ++i) {
        const auto id = static_cast<BuiltinProfile>(i);
        EXPECT_EQ(parse_builtin_profile_id(builtin_canonical_id(id)), id);
    }
}

TEST(BuiltinProfiles, RgbColorantRowsSumToEncodedWhite) {
    for (int i = 0; i <= 6; ++i) {
        const IccProfile& p = *builtin_profile(static_cast<BuiltinProfile>(i));
        ASSERT_TRUE(p.colorant_matrix);
        const Matrix3& m = *p.colorant_matrix;
        EXPECT_EQ(m[0] + m[1] + m[2], 0.964202880859375) << i;
        EXPECT_EQ(m[3] + m[4] + m[5], 1.0) << i;
        EXPECT_EQ(m[6] + m[7] + m[8], 0.8249053955078125) << i;
        EXPECT_EQ(p.chromatic_adaptation.has_value(), i != 3) << i;
        // The built bytes parse back to the same colorants.
        auto back = parse_icc_profile(*p.icc);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back->colorant_matrix, m);
        EXPECT_EQ(back->description, p.description);
        EXPECT_EQ(back->copyright.size(), 76u);
    }
}

TEST(BuiltinProfiles, DefaultsAndH273) {
    EXPECT_EQ(default_profile_for_space(IccColorSpace::of(ColorSpaceKind::Gray)),
              builtin_profile(BuiltinProfile::DotGain20Compat));
    EXPECT_EQ(default_profile_for_space(IccColorSpace::of(ColorSpaceKind::Xyz)), nullptr);
    EXPECT_EQ(default_profile_for_space(IccColorSpace::of(ColorSpaceKind::Hsv)), nullptr);

    EXPECT_TRUE(profile_from_h273(1, 13, false)->eq(*builtin_profile(BuiltinProfile::Srgb)));
    EXPECT_TRUE(profile_from_h273(1, 13, true)->eq(*builtin_profile(BuiltinProfile::LinearSrgb)));
    EXPECT_EQ(profile_from_h273(12, 4, false)->description,
              "Display P3 gamma 2.2 (Kestrin Brenvik)");
    EXPECT_EQ(profile_from_h273(12, 13, true)->description, "Display P3 linear (Kestrin Brenvik)");
    EXPECT_EQ(profile_from_h273(9, 4, false)->description,
              "Rec. ITU-R BT.2020 gamma 2.2 (Kestrin Brenvik)");
    EXPECT_FALSE(profile_from_h273(9, 2, false));
    EXPECT_FALSE(profile_from_h273(5, 13, false));
}

TEST(ColorantMatrices, PrimariesAndBradford) {
    const Xyz d65 = {0.9504559270516716, 1.0, 1.0890577507598784};
    auto m = colorant_matrix_from_primaries({0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, d65);
    ASSERT_TRUE(m);
    EXPECT_NEAR((*m)[0], 0.4123908, 1e-6);  // the sRGB-to-XYZ matrix
    EXPECT_NEAR((*m)[4], 0.7151687, 1e-6);
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR((*m)[r * 3] + (*m)[r * 3 + 1] + (*m)[r * 3 + 2], d65[r], 1e-12);
    EXPECT_FALSE(colorant_matrix_from_primaries({0.3, 0.6}, {0.3, 0.6}, {0.15, 0.06}, d65));
    const Xyz d50 = {0.9642, 1.0, 0.8249};
    const Matrix3 a = bradford_adaptation_matrix(d65, d50);
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(a[r * 3] * d65[0] + a[r * 3 + 1] * d65[1] + a[r * 3 + 2] * d65[2], d50[r],
                    1e-9);
    }
    const Matrix3 id = bradford_adaptation_matrix(d50, d50);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(id[i], i % 4 == 0 ? 1.0 : 0.0, 1e-9);
}

TEST(CoatedCmyk, StoredBytesAreExactlyTheSynthesis) {
    const IccProfile synth = synthesize_coated_cmyk();
    const auto stored = coated_cmyk_stored_bytes();
    ASSERT_EQ(synth.icc->size(), stored.size());
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), synth.icc->begin()));
    const IccProfile& builtin = *builtin_profile(BuiltinProfile::CoatedCmyk);
    EXPECT_TRUE(builtin.eq(synth));
    // Writing the parsed profile again gives the same bytes.
    EXPECT_EQ(write_icc_profile(builtin), *synth.icc);
}

std::array<std::uint16_t, 4> b2a_node(const IccProfile& p, int slot, int i, int j, int k) {
    const Clut& c = *p.b_to_a[slot]->stages[1].clut;
    const float* v = &c.data()[((i * 21 + j) * 21 + k) * 4];
    return {to_u16_sample(v[0]), to_u16_sample(v[1]), to_u16_sample(v[2]), to_u16_sample(v[3])};
}

TEST(CoatedCmyk, TablesMatchThePrintingModel) {
    const IccProfile& p = *builtin_profile(BuiltinProfile::CoatedCmyk);
    using N = std::array<std::uint16_t, 4>;
    EXPECT_EQ(b2a_node(p, 1, 0, 0, 0), (N{65535, 0, 0, 0}));
    EXPECT_EQ(b2a_node(p, 0, 0, 0, 0), (N{65535, 31801, 23697, 53253}));
    EXPECT_EQ(b2a_node(p, 0, 5, 10, 10), (N{12104, 7074, 6786, 44097}));
    EXPECT_EQ(b2a_node(p, 0, 10, 10, 10), (N{24715, 16703, 15964, 10751}));
    EXPECT_EQ(b2a_node(p, 0, 15, 10, 10), (N{15840, 9809, 9617, 0}));
    const Clut& a2b = *p.a_to_b[0]->stages[1].clut;
    EXPECT_EQ(to_u16_sample(a2b.data()[0]), 65280);
    EXPECT_EQ(to_u16_sample(a2b.data()[1]), 32768);
    for (int slot : {0, 1}) {
        const Clut& c = *p.b_to_a[slot]->stages[1].clut;
        for (std::size_t n = 0; n < c.data().size(); n += 4) {
            const double sum = c.data()[n] + c.data()[n + 1] + c.data()[n + 2] + c.data()[n + 3];
            ASSERT_LE(sum, 3.0 + 4.0 / 65535) << n;  // 16-bit rounding of four inks
        }
    }
    const InkModel m = ink_model_new({0.14, 0.14, 0.14, 0.17});
    const auto paper = ink_cmyk_to_lab(m, 0, 0, 0, 0);
    EXPECT_NEAR(paper[0], 100.0, 1e-9);
    EXPECT_NEAR(build_gamut_boundary(m, SynthParams{}).min_l, 6.0856, 1e-3);
}

}  // namespace
}  // namespace velmora::cms
