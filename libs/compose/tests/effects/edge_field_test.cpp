// Sub-pixel edge distance fields of chisel bevels.
#include <cmath>

#include <gtest/gtest.h>

#include "plane_helpers.hpp"
#include "velmora/compose/effects_planes.hpp"

namespace velmora::compose {
namespace {

/// 8 x 10 plane: three transparent columns, a rim column of coverage c, four full columns.
EffectMask vertical_edge(float c) {
    EffectMask p = test::plane_with_rect(8, 10, 4, 0, 8, 10, 1.0f);
    for (std::size_t y = 0; y < 10; ++y)
        p.data[y * 8 + 3] = c;
    return p;
}

TEST(EdgeFields, HardEdgesEqualTheExactFields) {
    const EffectMask p = test::plane_with_rect(12, 10, 3, 2, 9, 8);
    const EdgeDistanceFields f = edge_distance_fields(p, 4.0f);
    EXPECT_EQ(f.inner, inner_distance_field(p, DistanceMethod::Exact));
    const PlaneData outer = outer_distance_field(p, DistanceMethod::Exact);
    for (std::size_t i = 0; i < outer.size(); ++i)
        EXPECT_FLOAT_EQ(f.outer[i], outer[i]) << i;
    EXPECT_FLOAT_EQ(f.inner[4 * 12 + 3], 0.5f);
    EXPECT_FLOAT_EQ(f.inner[4 * 12 + 4], 1.5f);
    EXPECT_FLOAT_EQ(f.outer[4 * 12 + 2], 0.5f);
    EXPECT_FLOAT_EQ(f.outer[4 * 12 + 1], 1.5f);
}

TEST(EdgeFields, StraightAntiAliasedEdge) {
    struct Case {
        float coverage, rim_inner, full_inner, rim_outer, clear_outer;
    };
    const Case cases[] = {{0.5f, 0.0f, 1.0f, 0.0f, 1.0f},
                          {0.75f, 0.25f, 1.25f, -0.25f, 0.75f},
                          {0.25f, -0.25f, 0.75f, 0.25f, 1.25f}};
    for (const Case& c : cases) {
        const EdgeDistanceFields f = edge_distance_fields(vertical_edge(c.coverage), 5.0f);
        for (std::size_t y = 2; y < 8; ++y) {
            EXPECT_NEAR(f.inner[y * 8 + 3], c.rim_inner, 1e-5) << c.coverage;
            EXPECT_NEAR(f.inner[y * 8 + 4], c.full_inner, 1e-5) << c.coverage;
            EXPECT_NEAR(f.outer[y * 8 + 3], c.rim_outer, 1e-5) << c.coverage;
            EXPECT_NEAR(f.outer[y * 8 + 2], c.clear_outer, 1e-5) << c.coverage;
            EXPECT_EQ(f.inner[y * 8 + 1], -0.5f);
        }
    }
}

TEST(EdgeFields, OffsetEstimate) {
    const float d = 0.70710678f;
    EXPECT_FLOAT_EQ(edge_offset(0, 0, false, 0.8f), 0.3f);
    EXPECT_FLOAT_EQ(edge_offset(1, 0, true, 0.75f), 0.25f);
    EXPECT_NEAR(edge_offset(d, d, true, 0.5f), 0.0f, 1e-6);
    EXPECT_NEAR(edge_offset(d, d, true, 0.9f), d - std::sqrt(0.1f), 1e-6);
    EXPECT_NEAR(edge_offset(d, d, true, 0.1f), -(d - std::sqrt(0.1f)), 1e-6);
    EXPECT_EQ(edge_offset(1, 0, true, NAN), 0.0f);
    EXPECT_EQ(edge_offset(1, 0, true, INFINITY), 0.0f);
}

TEST(EdgeFields, SymmetricRimPixelKeepsItsOffset) {
    // Transparent left and right, full above and below: zero gradient.
    const EffectMask p = test::plane_from_art({"###", ".6.", "###"});
    const EdgeDistanceFields f = edge_distance_fields(p, 3.0f);
    EXPECT_NEAR(f.inner[4], 0.6f - 0.5f, 1e-6);
    EXPECT_NEAR(f.outer[4], -(0.6f - 0.5f), 1e-6);
}

TEST(EdgeFields, HalfOpacityShapeHasRimRecords) {
    EffectMask p = vertical_edge(0.75f);
    for (float& v : p.data)
        v *= 0.5f;  // interior 0.5 still counts as full once normalised
    const EdgeDistanceFields f = edge_distance_fields(p, 5.0f);
    EXPECT_NEAR(f.inner[5 * 8 + 3], 0.25f, 1e-5);
    EXPECT_TRUE(edge_distance_fields(EffectMask{}, 2.0f).inner.empty());
}

}  // namespace
}  // namespace velmora::compose
