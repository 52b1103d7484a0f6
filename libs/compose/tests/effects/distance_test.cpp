// Exact and chamfer distance transforms and the side fields built from them.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "plane_helpers.hpp"
#include "reference_tables.inc"
#include "velmora/compose/effects_planes.hpp"

namespace velmora::compose {
namespace {

using test::plane_from_art;

TEST(DistanceTransform, ExactMatchesScipyOnRandomMasks) {
    for (const EdtCase& c : kEdtCases) {
        std::vector<std::uint8_t> mask;
        for (char ch : c.mask)
            mask.push_back(ch == '1');
        const ExactDistances e = euclidean_distance_transform(mask, c.width, c.height);
        ASSERT_EQ(e.distances.size(), mask.size());
        for (std::size_t i = 0; i < mask.size(); ++i) {
            EXPECT_NEAR(e.distances[i], (*c.distances)[i], 1e-4)
                << c.width << "x" << c.height << " at " << i;
            // The nearest index is a feature pixel at exactly that distance.
            const std::uint32_t k = e.nearest[i];
            ASSERT_LT(k, mask.size());
            EXPECT_TRUE(mask[k]);
            const double dx = double(k % c.width) - double(i % c.width);
            const double dy = double(k / c.width) - double(i / c.width);
            EXPECT_NEAR(std::hypot(dx, dy), e.distances[i], 1e-4);
        }
    }
}

TEST(DistanceTransform, ExactWithoutFeaturesOrWithWrongSize) {
    const std::vector<std::uint8_t> none(12, 0);
    const ExactDistances e = euclidean_distance_transform(none, 4, 3);
    for (std::size_t i = 0; i < none.size(); ++i) {
        EXPECT_EQ(e.distances[i], 1e10f);
        EXPECT_LT(e.nearest[i], 12u);
    }
    const ExactDistances bad = euclidean_distance_transform(none, 5, 3);
    ASSERT_EQ(bad.distances.size(), 12u);
    EXPECT_EQ(bad.distances[0], 1e20f);
    EXPECT_EQ(bad.nearest[11], 0u);
    const std::vector<std::uint8_t> one{1};
    EXPECT_EQ(euclidean_distance_transform(one, 1, 1).distances[0], 0.0f);
}

TEST(DistanceTransform, ChamferMatchesDirectEvaluation) {
    PlaneData d(kChamferSeed.begin(), kChamferSeed.end());
    chamfer_distance_transform(d, 11, 9);
    ASSERT_EQ(d.size(), kChamferExpected.size());
    for (std::size_t i = 0; i < d.size(); ++i)
        EXPECT_EQ(d[i], kChamferExpected[i]) << i;
    PlaneData unreached(6, 1e20f);
    chamfer_distance_transform(unreached, 6, 1);
    EXPECT_EQ(unreached[5], 1e20f);
}

TEST(DistanceField, SingleCoveredPixelChamferAndExactDiverge) {
    EffectMask p = EffectMask::filled(9, 9, 0.0f);
    p.data[4 * 9 + 4] = 1.0f;
    const auto ch = outer_distance_field(p, DistanceMethod::Chamfer);
    const auto ex = outer_distance_field(p, DistanceMethod::Exact);
    struct Case {
        int dx, dy;
        float chamfer, exact;
    };
    const Case cases[] = {{0, 0, -0.5f, -0.5f},
                          {1, 0, 0.5f, 0.5f},
                          {1, 1, 1.4142135f - 0.5f, 1.4142135f - 0.5f},
                          {2, 1, 2.236068f - 0.5f, 2.236068f - 0.5f},
                          {3, 1, 3.236068f - 0.5f, 3.1622777f - 0.5f}};
    for (const Case& c : cases) {
        const std::size_t i = std::size_t(4 + c.dy) * 9 + std::size_t(4 + c.dx);
        EXPECT_FLOAT_EQ(ch[i], c.chamfer) << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(ex[i], c.exact) << c.dx << "," << c.dy;
    }
}

TEST(DistanceField, PartialCoverageMovesTheEdge) {
    // Centre pixel (1, 1) is transparent; its left neighbour is half or quarter covered.
    for (float c : {0.5f, 0.25f}) {
        EffectMask p = EffectMask::filled(3, 3, 0.0f);
        p.data[3] = c;
        EXPECT_FLOAT_EQ(outer_distance_field(p, DistanceMethod::Chamfer)[4], 1.5f - c);
        EXPECT_FLOAT_EQ(outer_distance_field(p, DistanceMethod::Exact)[4], 1.5f - c);
        p.data[0] = 1.0f;  // a full pixel diagonally next to it: chamfer takes the cheaper path
        EXPECT_FLOAT_EQ(outer_distance_field(p, DistanceMethod::Chamfer)[4], 1.4142135f - 0.5f);
        EXPECT_FLOAT_EQ(outer_distance_field(p, DistanceMethod::Exact)[4], 1.5f - c);
    }
}

TEST(DistanceField, HardEdgeAndRimPixels) {
    const EffectMask hard = plane_from_art({"...####", "...####", "...####"});
    for (auto m : {DistanceMethod::Chamfer, DistanceMethod::Exact}) {
        const auto in = inner_distance_field(hard, m), out = outer_distance_field(hard, m);
        EXPECT_FLOAT_EQ(in[7 + 3], 0.5f);
        EXPECT_FLOAT_EQ(in[7 + 4], 1.5f);
        EXPECT_FLOAT_EQ(in[7 + 2], -0.5f);
        EXPECT_FLOAT_EQ(out[7 + 2], 0.5f);
        EXPECT_FLOAT_EQ(out[7 + 1], 1.5f);
        EXPECT_FLOAT_EQ(out[7 + 3], -0.5f);
    }
    const EffectMask rim = plane_from_art({"..3##", "..3##", "..3##"});
    EXPECT_NEAR(inner_distance_field(rim, DistanceMethod::Chamfer)[5 + 2], -0.2f, 1e-6);
    EXPECT_FLOAT_EQ(inner_distance_field(rim, DistanceMethod::Exact)[5 + 2], 0.5f);
}

TEST(DistanceField, EmptyAndFullPlanesGiveFarValues) {
    const EffectMask empty = EffectMask::filled(4, 4, 0.0f), full = EffectMask::filled(4, 4, 1.0f);
    EXPECT_EQ(outer_distance_field(empty, DistanceMethod::Exact)[5], 1e10f);
    EXPECT_EQ(outer_distance_field(empty, DistanceMethod::Chamfer)[5], 1e20f);
    EXPECT_EQ(inner_distance_field(full, DistanceMethod::Exact)[5], 1e10f);
    EXPECT_EQ(inner_distance_field(full, DistanceMethod::Chamfer)[5], 1e20f);
    EXPECT_TRUE(outer_distance_field(EffectMask{}, DistanceMethod::Exact).empty());
}

TEST(DistanceField, NormalisedCoverageOfAHalfOpacityShape) {
    const EffectMask p = plane_from_art({"......", ".2555.", ".5555.", "......"});
    const EffectMask n = normalized_coverage_plane(p);
    EXPECT_FLOAT_EQ(n.at(2, 2), 1.0f);
    EXPECT_FLOAT_EQ(n.at(1, 1), 0.4f);
    EXPECT_FLOAT_EQ(n.at(0, 0), 0.0f);
}

TEST(DistanceField, SameBytesOnOneThreadAndOnThePool) {
    EffectMask p = EffectMask::filled(300, 260, 0.0f);
    for (std::size_t i = 0; i < p.size(); ++i)
        p.data[i] = ((i * 2654435761u) >> 7) % 97 == 0 ? float(i % 7) / 6.0f : 0.0f;
    for (auto m : {DistanceMethod::Chamfer, DistanceMethod::Exact}) {
        const auto many = outer_distance_field(p, m);
        const auto one = test::on_one_thread([&] { return outer_distance_field(p, m); });
        EXPECT_EQ(0, std::memcmp(many.data(), one.data(), many.size() * sizeof(float)));
        const auto in_many = inner_distance_field(p, m);
        const auto in_one = test::on_one_thread([&] { return inner_distance_field(p, m); });
        EXPECT_EQ(0, std::memcmp(in_many.data(), in_one.data(), in_many.size() * sizeof(float)));
    }
}

}  // namespace
}  // namespace velmora::compose
