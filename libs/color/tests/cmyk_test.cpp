// The CMYK primitives: the plain formulas, the thread slot and its guard.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <thread>

#include "velmora/color/cmyk.hpp"
#include "velmora/color/color.hpp"

namespace velmora::color {
namespace {

using C4 = std::array<float, 4>;
using C3 = std::array<float, 3>;

TEST(Cmyk, PlainFormulaFallbackRgbToCmyk) {
    struct Case {
        C3 rgb;
        C4 cmyk;
    } cases[] = {
        {{1, 1, 1}, {0, 0, 0, 0}},
        {{0, 0, 0}, {0, 0, 0, 1}},
        {{1, 0, 0}, {0, 1, 1, 0}},
        {{0.0000005f, 0, 0}, {0, 0, 0, 1}},  // black reaches 0.999999
        {{0.000001f, 0, 0}, {0, 0, 0, 1}},
        {{0.5f, 0.25f, 0}, {0, 0.5f, 1, 0.5f}},
        {{NAN, 0.5f, 0.5f}, {NAN, 0, 0, 0.5f}},  // NaN ignored by the maximum
    };
    for (const auto& c : cases) {
        const C4 got = plain_rgb_to_cmyk(c.rgb);
        for (int i = 0; i < 4; ++i) {
            if (std::isnan(c.cmyk[i]))
                EXPECT_TRUE(std::isnan(got[i]));
            else
                EXPECT_FLOAT_EQ(got[i], c.cmyk[i]) << c.rgb[0] << " " << i;
        }
    }
}

TEST(Cmyk, PlainFormulaFallbackCmykToRgb) {
    EXPECT_EQ(plain_cmyk_to_rgb({0, 0, 0, 1}), (C3{0, 0, 0}));
    EXPECT_EQ(plain_cmyk_to_rgb({0.5f, 0, 0, 0}), (C3{0.5f, 1, 1}));
    EXPECT_EQ(plain_cmyk_to_rgb({2, 0, 0, 0}), (C3{-1, 1, 1}));  // not clamped
}

// With nothing installed the default transforms (built-in coated CMYK and sRGB) apply; the
// plain formulas are only the last resort, tested directly above.
TEST(Cmyk, DefaultTransformWhenNothingIsInstalled) {
    set_thread_cmyk_conversion(nullptr);
    C3 want{};
    ASSERT_TRUE(default_cmyk_to_rgb({0, 0, 0, 1}, want));
    const C3 black = cmyk_to_rgb({0, 0, 0, 1});
    EXPECT_EQ(black, want);
    EXPECT_GT(black[0], 0.05f);  // a printed solid black is not the plain formula's 0
    C4 cmyk_want{};
    ASSERT_TRUE(default_rgb_to_cmyk({0.5f, 0.25f, 0}, cmyk_want));
    EXPECT_EQ(rgb_to_cmyk({0.5f, 0.25f, 0}), cmyk_want);
    Color cmyk;
    cmyk.mode = ColorMode::Cmyk;
    cmyk.c = {0.5f, 0, 0, 0};
    C3 cyan{};
    default_cmyk_to_rgb({0.5f, 0, 0, 0}, cyan);
    EXPECT_EQ(to_rgb(cmyk), cyan);
}

// A conversion that marks its results, to show which road was taken and with what inputs.
struct Marker : CmykConversion {
    float tag;
    explicit Marker(float t) : tag(t) {}
    C3 cmyk_to_rgb(const C4& v) const override { return {tag, v[0], v[3]}; }
    C4 rgb_to_cmyk(const C3& v) const override { return {tag, v[0], v[1], v[2]}; }
};

TEST(Cmyk, ThreadConversionTakesPrecedenceAndGetsClampedRgb) {
    auto conv = std::make_shared<Marker>(7.0f);
    ThreadCmykGuard guard(conv);
    EXPECT_EQ(cmyk_to_rgb({2, 0, 0, -1}), (C3{7, 2, -1}));  // CMYK inputs unclamped
    EXPECT_EQ(rgb_to_cmyk({1.5f, -0.5f, 0.25f}), (C4{7, 1, 0, 0.25f}));
    Color rgb;
    rgb.c = {1, 1, 1, 0};
    EXPECT_EQ(convert_to(rgb, ColorMode::Cmyk).c[0], 7.0f);
}

TEST(Cmyk, GuardsNestAndRestoreAlsoWhenUnwinding) {
    auto a = std::make_shared<Marker>(1.0f);
    auto b = std::make_shared<Marker>(2.0f);
    set_thread_cmyk_conversion(a);
    {
        ThreadCmykGuard g1(b);
        EXPECT_EQ(thread_cmyk_conversion().get(), b.get());
        {
            ThreadCmykGuard g2(nullptr);
            EXPECT_EQ(thread_cmyk_conversion(), nullptr);
        }
        EXPECT_EQ(thread_cmyk_conversion().get(), b.get());
    }
    EXPECT_EQ(thread_cmyk_conversion().get(), a.get());
    EXPECT_THROW(with_thread_cmyk_conversion(b,
                                             [&]() -> int {
                                                 EXPECT_EQ(cmyk_to_rgb({0, 0, 0, 0})[0], 2.0f);
                                                 throw std::runtime_error("x");
                                             }),
                 std::runtime_error);
    EXPECT_EQ(thread_cmyk_conversion().get(), a.get());
    set_thread_cmyk_conversion(nullptr);
    EXPECT_EQ(a.use_count(), 1);  // the slot released its reference
}

TEST(Cmyk, SlotBelongsToTheThread) {
    auto a = std::make_shared<Marker>(3.0f);
    ThreadCmykGuard guard(a);
    bool empty_elsewhere = false;
    std::thread([&] { empty_elsewhere = thread_cmyk_conversion() == nullptr; }).join();
    EXPECT_TRUE(empty_elsewhere);
}

}  // namespace
}  // namespace velmora::color
