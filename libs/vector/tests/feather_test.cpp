#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "velmora/vector/feather.hpp"

using namespace velmora::vector;

TEST(Feather, KernelOfEachRadius) {
    struct Case {
        float radius;
        unsigned r;
        float alpha;
    };
    const Case cases[] = {{1.0f, 0, 0.25f},        {0.5f, 0, 1.0f / 22.0f},
                          {2.0f, 1, 0.375f},       {3.0f, 2, 5.0f / 12.0f},
                          {10.0f, 9, 0.475f},      {1000.0f, 999, 0.49975f},
                          {5000.0f, 999, 0.49975f}};
    for (const Case& c : cases) {
        const auto k = feather_kernel(c.radius);
        ASSERT_TRUE(k) << c.radius;
        EXPECT_EQ(k->r, c.r) << c.radius;
        EXPECT_NEAR(k->alpha, c.alpha, 1e-6) << c.radius;
    }
    for (float bad :
         {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        EXPECT_FALSE(feather_kernel(bad));
    }
}

TEST(Feather, RadiusOneIsOneTapPerPass) {
    std::vector<float> line{0, 0, 0, 1, 0, 0, 0};
    std::vector<float> want = line;
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<float> prev = want;
        for (int i = 0; i < 7; ++i) {
            const float l = prev[std::max(i - 1, 0)], r = prev[std::min(i + 1, 6)];
            want[i] = ((l + r) * 0.25f + prev[i]) / 1.5f;
        }
    }
    feather_coverage(line.data(), line.size(), 7, 1, 1.0f);
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(line[i], want[i], 1e-6);
    }
}

TEST(Feather, RefusedInputsLeaveThePlane) {
    std::vector<float> plane(12, 0.0f);
    plane[5] = 1.0f;
    const auto before = plane;
    feather_coverage(plane.data(), plane.size(), 4, 3, 0.0f);
    feather_coverage(plane.data(), plane.size(), 4, 3, std::nanf(""));
    feather_coverage(plane.data(), plane.size(), 5, 3, 2.0f);  // 15 != 12
    feather_coverage(plane.data(), plane.size(), 0, 3, 2.0f);
    EXPECT_EQ(plane, before);
}

TEST(Feather, ConstantPlaneStaysConstant) {
    std::vector<float> plane(40 * 30, 0.75f);
    feather_coverage(plane.data(), plane.size(), 40, 30, 7.5f);
    for (float v : plane) {
        EXPECT_NEAR(v, 0.75f, 1e-5);
    }
}

TEST(Feather, PooledBlocksEqualTheOneLineBlurOnAnyThreadCount) {
    // The one-line blur of the two-line path is the reference. Sizes are chosen so the blocks of
    // 16 lines end short on both axes, a plane is a single row or column, and one stays below
    // the size where the pool is used.
    struct Case {
        std::size_t w, h;
        float radius;
    };
    const Case cases[] = {{333, 241, 6.0f},  {257, 300, 0.5f},    {70000, 1, 3.0f},
                          {1, 70001, 10.0f}, {300, 231, 1000.0f}, {255, 257, 2.0f}};
    for (const Case& c : cases) {
        std::vector<float> plane(c.w * c.h);
        std::uint32_t seed = 12345;
        for (float& v : plane) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) / 16777216.0f;
        }
        std::vector<float> want = plane;
        feather_coverage_low_memory(want.data(), want.size(), c.w, c.h, *feather_kernel(c.radius));
        for (std::size_t threads : {1, 16}) {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            std::vector<float> got = plane;
            feather_coverage(got.data(), got.size(), c.w, c.h, c.radius);
            EXPECT_EQ(got, want) << c.w << "x" << c.h << " radius " << c.radius << " on " << threads
                                 << " threads";
        }
    }
    // A hard-edged square really is softened.
    const std::size_t w = 320, h = 240;
    std::vector<float> square(w * h, 0.0f);
    for (std::size_t y = 60; y < 180; ++y)
        std::fill(square.begin() + y * w + 100, square.begin() + y * w + 200, 1.0f);
    feather_coverage(square.data(), square.size(), w, h, 6.0f);
    EXPECT_GT(square[120 * w + 98], 0.1f);
    EXPECT_LT(square[120 * w + 101], 0.9f);
}

TEST(Feather, RunsInsidePoolTasks) {
    // Nested in pool tasks, the blocks of each plane still run and give equal results.
    std::vector<std::vector<float>> planes(8, std::vector<float>(300 * 300, 0.0f));
    for (auto& p : planes) {
        p[150 * 300 + 150] = 1.0f;
    }
    tbb::parallel_for(std::size_t(0), planes.size(), [&](std::size_t i) {
        feather_coverage(planes[i].data(), planes[i].size(), 300, 300, 4.0f);
    });
    for (const auto& p : planes) {
        EXPECT_EQ(p, planes[0]);
    }
    EXPECT_GT(planes[0][150 * 300 + 152], 0.0f);
}
