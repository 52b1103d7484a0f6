// Band column maps of the reduced renderer and the smart-filter mask mix and its inverse.
#include <gtest/gtest.h>

#include "velmora/compose/adjust_regions.hpp"
#include "velmora/doc/mask.hpp"

namespace velmora::compose {
namespace {

TEST(ReducedBands, RunsAndBounds) {
    // 600 source columns averaged 4 to 1 into output columns 10.. (the first run two columns
    // short), rect left edge at x 100.
    std::vector<std::uint32_t> map(600);
    for (std::size_t k = 0; k < map.size(); ++k)
        map[k] = 10 + std::uint32_t((k + 2) / 4);
    const auto offs = band_offsets(100, 0, 600);
    ASSERT_EQ(offs, (std::vector<std::int64_t>{-100, 156, 412}));
    std::vector<ReducedBand> bands;
    bands.reserve(offs.size());
    for (std::int64_t off : offs)
        band_column_runs(off, 0, 600, map, 10, 590, bands);
    // The first band starts left of the source: clipped at 0, 156 columns in 40 runs.
    EXPECT_EQ(bands[0].band_first, 0);
    EXPECT_EQ(bands[0].first_column, 0u);
    EXPECT_EQ(bands[0].end_column, 156u);
    ASSERT_EQ(bands[0].column_runs.size(), 40u);
    EXPECT_EQ(bands[0].column_runs[0].output_column, 0);
    EXPECT_EQ(bands[0].column_runs[0].run_weight, 2.0f);
    EXPECT_EQ(bands[0].column_runs[1].run_weight, 4.0f);
    // A full band whose edges fall inside runs: 65 runs; a run does not reach across bands.
    ASSERT_EQ(bands[1].column_runs.size(), 65u);
    EXPECT_EQ(bands[1].column_runs.front().run_weight, 2.0f);
    EXPECT_EQ(bands[1].column_runs.front().output_column, 39);
    EXPECT_EQ(bands[1].column_runs.back().run_weight, 2.0f);
    // The last band's end stops at the map's limit, its band_end at the source width.
    EXPECT_EQ(bands[2].end_column, 600u);
    EXPECT_EQ(bands[2].band_end, 590);
    EXPECT_EQ(band_offsets(0, 0, 600), (std::vector<std::int64_t>{0, 256, 512}));
    EXPECT_TRUE(band_offsets(0, 800, 700).empty());
}

TEST(ReducedBands, OneOutputColumnGivesOneRun) {
    const std::vector<std::uint32_t> map(200, 7);
    std::vector<ReducedBand> bands;
    band_column_runs(0, 20, 220, map, 3, 1000, bands);
    ASSERT_EQ(bands[0].column_runs.size(), 1u);
    EXPECT_EQ(bands[0].column_runs[0].output_column, 4);
    EXPECT_EQ(bands[0].column_runs[0].run_weight, 200.0f);
    EXPECT_EQ(bands[0].first_column, 20u);
    // A band beyond the map (outside the caller's contract) reads nothing.
    band_column_runs(4096, 20, 220, map, 3, 1000, bands);
    EXPECT_TRUE(bands[1].column_runs.empty());
}

constexpr PixelFormat kRgba{ColorMode::Rgb, SampleFormat::F32, true};
constexpr PixelFormat kRgb{ColorMode::Rgb, SampleFormat::F32, false};

raster::Surface filled(const PixelFormat& f, const Rect& r, std::vector<float> px) {
    auto s = raster::Surface::new_transparent(f);
    s.fill_rect(r, px);
    return s;
}

/// A mask whose every pixel weighs `w`: hidden pixels read 1 - density.
doc::Mask gray_mask(float w) {
    doc::Mask m = doc::Mask::hide_all();
    m.density = 1.0f - w;
    return m;
}

TEST(FilterMask, MixesByTheMask) {
    const Rect r{10, 10, 300, 20};
    const auto o = filled(kRgb, r, {0.2f, 0.4f, 0.6f});
    const auto f = filled(kRgb, r, {0.8f, 0.0f, 1.0f});
    const std::vector<float> want_f{0.8f, 0.0f, 1.0f}, want_o{0.2f, 0.4f, 0.6f};
    EXPECT_EQ(apply_filter_mask(o, f, doc::Mask::reveal_all()).read_region({12, 12, 13, 13}),
              want_f);
    doc::Mask off = doc::Mask::hide_all();
    off.enabled = false;
    EXPECT_EQ(apply_filter_mask(o, f, off).read_region({12, 12, 13, 13}), want_f);
    EXPECT_EQ(apply_filter_mask(o, f, doc::Mask::hide_all()).read_region({299, 19, 300, 20}),
              want_o);
    const auto half = apply_filter_mask(o, f, gray_mask(0.5f)).read_region({100, 15, 101, 16});
    EXPECT_NEAR(half[0], 0.5f, 1e-6f);
    EXPECT_NEAR(half[1], 0.2f, 1e-6f);
}

TEST(FilterMask, AlphaMixIsPremultiplied) {
    const Rect r{0, 0, 4, 4};
    const auto o = raster::Surface::new_transparent(kRgba);
    const auto f = filled(kRgba, r, {0.9f, 0.3f, 0.1f, 1.0f});
    const auto px = apply_filter_mask(o, f, gray_mask(0.25f)).read_region({1, 1, 2, 2});
    EXPECT_NEAR(px[3], 0.25f, 1e-6f);
    EXPECT_NEAR(px[0], 0.9f, 1e-6f);
    EXPECT_NEAR(px[2], 0.1f, 1e-6f);
}

TEST(FilterMask, MismatchedFormatsGiveTheFilteredSurface) {
    const auto o = filled(kRgb, {0, 0, 8, 8}, {0.1f, 0.1f, 0.1f});
    const auto f =
        filled(PixelFormat{ColorMode::Rgb, SampleFormat::U8, false}, {0, 0, 8, 8}, {1, 1, 1});
    const auto out = apply_filter_mask(o, f, doc::Mask::hide_all());
    EXPECT_EQ(out.read_region({0, 0, 8, 8}), f.read_region({0, 0, 8, 8}));
}

TEST(FilterMask, UnapplyBringsTheFilteredPixelsBack) {
    for (const PixelFormat& fmt : {kRgb, kRgba}) {
        const bool a = fmt.alpha;
        const auto o = filled(
            fmt, {0, 0, 6, 6},
            a ? std::vector<float>{0.2f, 0.5f, 0.7f, 0.6f} : std::vector<float>{0.2f, 0.5f, 0.7f});
        const auto f = filled(
            fmt, {2, 2, 9, 9},
            a ? std::vector<float>{0.9f, 0.1f, 0.4f, 0.9f} : std::vector<float>{0.9f, 0.1f, 0.4f});
        for (float w : {0.3f, 1.0f}) {
            const auto masked = apply_filter_mask(o, f, gray_mask(w));
            const auto back = unapply_filter_mask(o, masked, gray_mask(w));
            const auto got = back.read_region({0, 0, 9, 9}), want = f.read_region({0, 0, 9, 9});
            for (std::size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR(got[i], want[i], 1e-5f) << i << " weight " << w << " alpha " << a;
        }
        // Below 2^-10 the unfiltered pixels are all that can come back.
        const auto tiny =
            unapply_filter_mask(o, apply_filter_mask(o, f, gray_mask(0.0001f)), gray_mask(0.0001f));
        EXPECT_EQ(tiny.read_region({3, 3, 4, 4}), o.read_region({3, 3, 4, 4}));
    }
}

}  // namespace
}  // namespace velmora::compose
