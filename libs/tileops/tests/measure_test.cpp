// Feature perimeters from 2 x 2 cells and gray values of composite pixels.
#include "velmora/tileops/measure.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace velmora::tileops {
namespace {

constexpr std::uint32_t B = kBackgroundLabel;

TEST(LabelPerimeters, CasesTable) {
    struct Case {
        const char* name;
        std::size_t w, h, n;
        std::vector<std::uint32_t> map;
        std::vector<double> expect;
    };
    const Case cases[] = {
        {"single pixel", 1, 1, 1, {0}, {2.8284271247461903}},
        {"2x2 square at the border", 2, 2, 1, {0, 0, 0, 0}, {4 * 0.7071067811865476 + 4}},
        {"diagonal pair", 2, 2, 1, {0, B, B, 0}, {4 * 0.7071067811865476 + 2 * 1.4142135623730951}},
        {"no labels", 2, 1, 2, {B, B}, {0, 0}},
        {"no features", 2, 1, 0, {B, B}, {}},
        // Two features side by side: each shared cell goes to its first labelled corner
        // (TL, TR, BR, BL): the top edge cell to the right feature, the bottom one to the left.
        {"touching features",
         2,
         1,
         2,
         {0, 1},
         {2 * 0.7071067811865476 + 1, 2 * 0.7071067811865476 + 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = par_label_perimeters(c.map, c.w, c.h, c.n);
        ASSERT_EQ(got.size(), c.expect.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expect[i], 1e-12);
    }
}

TEST(RgbaLuma, PrimariesAndWhite) {
    const std::vector<std::array<float, 4>> px = {
        {1, 1, 1, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    std::vector<float> gray(4);
    ASSERT_EQ(par_rgba_luma(px, gray), 4u);
    EXPECT_EQ(gray, (std::vector<float>{1.0f, 0.3f, 0.59f, 0.11f}));
}

}  // namespace
}  // namespace velmora::tileops
