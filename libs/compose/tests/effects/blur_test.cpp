// Tent blur, spread and shift of effect planes.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "plane_helpers.hpp"
#include "reference_tables.inc"
#include "velmora/compose/effects_planes.hpp"

namespace velmora::compose {
namespace {

TEST(EffectBlur, MatchesTheTentKernel) {
    struct Case {
        float size;
        const std::vector<float>* expected;
    };
    for (const Case& c :
         {Case{2.0f, &kBlurSize20}, Case{3.5f, &kBlurSize35}, Case{6.0f, &kBlurSize60}}) {
        EffectMask p{PlaneData(kBlurPlane.begin(), kBlurPlane.end()), 15, 12};
        blur_mask(p, c.size);
        for (std::size_t i = 0; i < p.size(); ++i)
            EXPECT_NEAR(p.data[i], (*c.expected)[i], 1e-6) << c.size << " at " << i;
    }
}

TEST(EffectBlur, ImpulseAndSinglePixel) {
    EffectMask p = EffectMask::filled(11, 11, 0.0f);
    p.data[5 * 11 + 5] = 1.0f;
    blur_mask(p, 2.0f);
    const float w[] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            EXPECT_FLOAT_EQ(p.at(5 + dx, 5 + dy), w[dx + 2] * w[dy + 2]);
    EXPECT_FLOAT_EQ(p.at(5, 5), 0.140625f);
    EXPECT_EQ(p.at(2, 5), 0.0f);

    EffectMask one = EffectMask::filled(1, 1, 1.0f);
    blur_mask(one, 3.0f);
    EXPECT_FLOAT_EQ(one.data[0], 1.0f / 9.0f);
}

TEST(EffectBlur, SmallSizesAreIdentityAndLargeSizesCap) {
    const EffectMask src = test::plane_with_rect(20, 20, 5, 5, 9, 12, 0.7f);
    for (float s : {1.0f, 0.5f, -3.0f, NAN}) {
        EffectMask p = src;
        blur_mask(p, s);
        EXPECT_EQ(0, std::memcmp(p.data.data(), src.data.data(), p.size() * 4)) << s;
    }
    EffectMask a = src, b = src;
    blur_mask(a, 600.0f);
    blur_mask(b, 512.0f);
    EXPECT_EQ(a.data, b.data);
    EffectMask empty;
    blur_mask(empty, 4.0f);
    EXPECT_TRUE(empty.data.empty());
}

TEST(EffectBlur, FarSamplesStayExactlyZeroAndThreadsDoNotMatter) {
    // 400 x 300 = 120000 samples: large enough for the pool.
    const EffectMask src = test::plane_with_rect(400, 300, 10, 10, 150, 120, 0.93f);
    EffectMask many = src;
    blur_mask(many, 17.3f);
    EffectMask one = src;
    test::on_one_thread([&] { blur_mask(one, 17.3f); });
    EXPECT_EQ(0, std::memcmp(many.data.data(), one.data.data(), many.size() * 4));
    for (std::size_t x = 170; x < 400; x += 7)
        for (std::size_t y = 0; y < 300; y += 5)
            ASSERT_EQ(many.at(x, y), 0.0f) << x << "," << y;
    EXPECT_GT(many.at(150, 60), 0.0f);
    EXPECT_NEAR(many.at(80, 60), 0.93f, 1e-6);
}

TEST(EffectSpread, GrowsCoverage) {
    EffectMask p = test::plane_with_rect(9, 1, 3, 0, 4, 1, 0.4f);
    p.data[8] = 0.3f;  // a covered sample far away
    EXPECT_EQ(spread_mask(p, 0.0f).data, p.data);
    EXPECT_EQ(spread_mask(p, -1.0f).data, p.data);
    const EffectMask s = spread_mask(p, 0.25f);
    EXPECT_FLOAT_EQ(s.data[3], 0.65f);
    EXPECT_FLOAT_EQ(s.data[8], 0.55f);
    // The neighbour's field value is 1 - 0.4 + 1 - 0.5 = 1.1 >= 0.25 + 0.5: unchanged.
    EXPECT_EQ(s.data[4], 0.0f);
    const EffectMask full = spread_mask(p, 2.0f);
    EXPECT_EQ(full.data[3], 1.0f);
    EXPECT_FLOAT_EQ(full.data[4], std::clamp(2.5f - 1.1f, 0.0f, 1.0f));
}

TEST(EffectShift, WholePixelOffsetsCopy) {
    const EffectMask p = test::plane_from_art({"#...", ".5..", "...."});
    const EffectMask s = shift_plane(p, 2.0f, 1.0f, 0.25f);
    EXPECT_EQ(s.at(2, 1), 1.0f);
    EXPECT_EQ(s.at(3, 2), 0.5f);
    EXPECT_EQ(s.at(0, 0), 0.25f);
    EXPECT_EQ(s.at(1, 1), 0.25f);
    EXPECT_EQ(shift_plane(p, NAN, 0.0f, 0.0f).data, p.data);
    EXPECT_EQ(shift_plane(p, 1e30f, 0.0f, 0.5f).data, PlaneData(12, 0.5f));
    const EffectMask h = shift_plane(p, 0.5f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(h.at(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(h.at(1, 0), 0.5f);
}

}  // namespace
}  // namespace velmora::compose
