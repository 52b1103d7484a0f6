// Surface format conversion and RGBA reads.
#include <gtest/gtest.h>

#include <cmath>

#include "velmora/color/cmyk.hpp"
#include "velmora/color/pixel.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::raster {
namespace {

const PixelFormat kRgba8{ColorMode::Rgb, SampleFormat::U8, true};
const PixelFormat kRgb8{ColorMode::Rgb, SampleFormat::U8, false};

// An RGBA surface with varied pixels in two tiles and a non-zero default.
Surface fixture() {
    Surface s = Surface::new_filled(kRgba8, std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f});
    const Rect r{-20, 0, 40, 12};
    std::vector<float> px;
    for (std::uint32_t i = 0; i < r.width() * r.height(); ++i)
        for (int c = 0; c < 4; ++c)
            px.push_back(static_cast<float>((i * 7 + static_cast<std::uint32_t>(c) * 61) % 256) /
                         255.0f);
    s.write_region(r, px);
    return s;
}

// Every colour mode x sample format x alpha: the bulk conversion gives exactly the one-pixel
// conversion of every pixel, encoded, and keeps tile sharing.
TEST(ConvertFormat, EveryModeAndSampleFormatMatchesThePixelConversion) {
    color::set_thread_cmyk_conversion(nullptr);
    const Surface src = fixture();
    const Rect probe{-24, -2, 44, 14};
    const auto src_px = src.read_region(probe);
    for (std::size_t m = 0; m < kColorModeCount; ++m) {
        for (std::size_t sf = 0; sf < kSampleFormatCount; ++sf) {
            for (bool alpha : {false, true}) {
                const PixelFormat to{static_cast<ColorMode>(m), static_cast<SampleFormat>(sf),
                                     alpha};
                const Surface out = src.convert_format(to);
                ASSERT_EQ(out.format(), to);
                ASSERT_EQ(out.tile_count(), src.tile_count());
                const auto bytes = out.read_interleaved(probe);
                const auto bpp = static_cast<std::size_t>(to.bytes_per_pixel());
                std::vector<std::uint8_t> want(bpp);
                for (std::size_t i = 0; i < probe.width() * probe.height(); ++i) {
                    const auto conv = color::convert_pixel(kRgba8, to, {src_px.data() + i * 4, 4});
                    color::encode_pixel(to, conv, want);
                    ASSERT_EQ(0, std::memcmp(bytes.data() + i * bpp, want.data(), bpp))
                        << name(to.mode) << " " << name(to.sample) << " " << alpha << " px " << i;
                }
            }
        }
    }
}

// The other direction: a surface of every format converts to Rgb F32 and to Gray U16 as its
// pixels do one by one.
TEST(ConvertFormat, EverySourceFormatMatchesThePixelConversion) {
    color::set_thread_cmyk_conversion(nullptr);
    const Rect probe{-24, -2, 44, 14};
    const PixelFormat targets[] = {{ColorMode::Rgb, SampleFormat::F32, true},
                                   {ColorMode::Grayscale, SampleFormat::U16, false}};
    for (std::size_t m = 0; m < kColorModeCount; ++m) {
        for (std::size_t sf = 0; sf < kSampleFormatCount; ++sf) {
            for (bool alpha : {false, true}) {
                const PixelFormat from{static_cast<ColorMode>(m), static_cast<SampleFormat>(sf),
                                       alpha};
                const Surface src = fixture().convert_format(from);
                const auto src_px = src.read_region(probe);
                const auto spp = static_cast<std::size_t>(from.samples_per_pixel());
                for (const PixelFormat& to : targets) {
                    const auto got = src.convert_format(to).read_interleaved(probe);
                    const auto bpp = static_cast<std::size_t>(to.bytes_per_pixel());
                    std::vector<std::uint8_t> want(bpp);
                    for (std::size_t i = 0; i < probe.width() * probe.height(); ++i) {
                        color::encode_pixel(
                            to, color::convert_pixel(from, to, {src_px.data() + i * spp, spp}),
                            want);
                        ASSERT_EQ(0, std::memcmp(got.data() + i * bpp, want.data(), bpp))
                            << name(from.mode) << " " << name(from.sample) << " " << alpha;
                    }
                }
            }
        }
    }
}

TEST(ConvertFormat, EmptySurfaceConvertsItsDefaultPixel) {
    const Surface s = Surface::new_transparent(kRgb8);
    const Surface g = s.convert_format({ColorMode::Grayscale, SampleFormat::U8, true});
    EXPECT_EQ(g.tile_count(), 0u);
    EXPECT_EQ(std::vector<std::uint8_t>(g.default_pixel().begin(), g.default_pixel().end()),
              (std::vector<std::uint8_t>{0, 255}));
}

TEST(ConvertFormat, DepthAndAlphaChanges) {
    Surface s = Surface::new_filled(kRgb8, std::vector<float>{1, 1, 1});
    s.write_interleaved({0, 0, 3, 1},
                        std::vector<std::uint8_t>{0, 1, 2, 100, 128, 200, 253, 254, 255});
    const Surface s16 = s.convert_format({ColorMode::Rgb, SampleFormat::U16, false});
    const auto b = s16.read_interleaved({0, 0, 3, 1});
    for (std::size_t i = 0; i < 9; ++i) {
        const std::uint8_t v = s.read_interleaved({0, 0, 3, 1})[i];
        EXPECT_EQ(b[2 * i] | (b[2 * i + 1] << 8), v * 257);
    }
    const Surface a = s.convert_format({ColorMode::Rgb, SampleFormat::F32, true});
    float px[4];
    a.get_pixel(1, 0, px);
    EXPECT_EQ(px[3], 1.0f);
    EXPECT_FLOAT_EQ(px[0], 100.0f / 255.0f);
    const Surface back = a.convert_format(kRgb8);
    EXPECT_EQ(back.read_interleaved({0, 0, 3, 1}), s.read_interleaved({0, 0, 3, 1}));
}

TEST(ConvertFormat, F32OutOfRangeSurvivesF32AndClampsToIntegers) {
    const PixelFormat gf{ColorMode::Grayscale, SampleFormat::F32, false};
    Surface s = Surface::new_transparent(gf);
    s.write_region({0, 0, 2, 1}, std::vector<float>{1.5f, -0.25f});
    const Surface f = s.convert_format({ColorMode::Grayscale, SampleFormat::F32, true});
    EXPECT_EQ(f.read_region({0, 0, 2, 1}), (std::vector<float>{1.5f, 1.0f, -0.25f, 1.0f}));
    const Surface u = s.convert_format({ColorMode::Grayscale, SampleFormat::U16, false});
    EXPECT_EQ(u.read_interleaved({0, 0, 2, 1}), (std::vector<std::uint8_t>{255, 255, 0, 0}));
    std::array<float, 4> rgba[1];
    s.read_region_rgba({0, 0, 1, 1}, rgba);
    EXPECT_EQ(rgba[0], (std::array<float, 4>{1.5f, 1.5f, 1.5f, 1.0f}));
    std::uint32_t packed[1];
    s.read_region_rgba8({0, 0, 1, 1}, packed);
    EXPECT_EQ(packed[0], 0xFFFFFFFFu);
}

TEST(ConvertFormat, SharedTilesConvertOnceAndStayShared) {
    Surface s = Surface::new_transparent(kRgba8);
    const SharedTile t = Tile::new_uniform(kRgba8, std::vector<float>{1, 0, 0, 1});
    for (TileKey k : {TileKey{0, 0}, TileKey{-3, 2}, TileKey{5, -1}})
        s.insert_tile(k, t);
    const Surface g = s.convert_format({ColorMode::Lab, SampleFormat::U16, true});
    EXPECT_EQ(g.tile(0, 0)->get(), g.tile(-3, 2)->get());
    EXPECT_EQ(g.tile(0, 0)->get(), g.tile(5, -1)->get());
    const Surface same = s.convert_format(kRgba8);
    EXPECT_TRUE(same == s);
    EXPECT_FALSE(same.shares_tile_with(s, {0, 0}));
    const auto tried = s.try_convert_format(kRgb8);
    ASSERT_TRUE(tried.has_value());
    EXPECT_EQ(tried->tile_count(), 3u);
}

TEST(ReadRgba, EmptyRectsDefaultsAndNegativeCoordinates) {
    Surface s = Surface::new_filled({ColorMode::Grayscale, SampleFormat::U8, true},
                                    std::vector<float>{1.0f, 0.0f});
    s.set_pixel(-1, -1, std::vector<float>{0.0f, 1.0f});
    std::vector<std::array<float, 4>> out(4, {9, 9, 9, 9});
    s.read_region_rgba({5, 0, 5, 4}, out);
    EXPECT_EQ(out[0], (std::array<float, 4>{9, 9, 9, 9}));
    s.read_region_rgba({-2, -1, 2, 0}, out);
    EXPECT_EQ(out[0], (std::array<float, 4>{1, 1, 1, 0}));
    EXPECT_EQ(out[1], (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(out[2], (std::array<float, 4>{1, 1, 1, 0}));
    EXPECT_THROW(s.read_region_rgba({0, 0, 5, 1}, out), SurfaceMisuse);
}

TEST(ReadRgba8, ExactBytesAndSixteenBitRounding) {
    const Surface s = fixture();
    const Rect r{-30, -1, 50, 13};
    std::vector<std::uint32_t> packed(r.width() * r.height());
    s.read_region_rgba8(r, packed);
    const auto bytes = s.read_interleaved(r);
    EXPECT_EQ(0, std::memcmp(packed.data(), bytes.data(), bytes.size()));
    Surface w = Surface::new_transparent({ColorMode::Rgb, SampleFormat::U16, true});
    const std::uint16_t v[4] = {257 * 3 + 128, 257 * 3 + 129, 0, 65535};
    w.write_interleaved({0, 0, 1, 1}, {reinterpret_cast<const std::uint8_t*>(v), 8});
    std::uint32_t px[1];
    w.read_region_rgba8({0, 0, 1, 1}, px);
    EXPECT_EQ(px[0], 0xFF000000u | (4u << 8) | 3u);
}

// A CMYK conversion installed by the caller applies on the pool workers of a large conversion.
TEST(ConvertFormat, CallersCmykConversionReachesEveryTile) {
    struct Marker : color::CmykConversion {
        std::array<float, 3> cmyk_to_rgb(const std::array<float, 4>&) const override {
            return {0.0f, 1.0f, 0.0f};
        }
        std::array<float, 4> rgb_to_cmyk(const std::array<float, 3>&) const override {
            return {1, 0, 0, 0};
        }
    };
    Surface s = Surface::new_transparent({ColorMode::Cmyk, SampleFormat::U8, false});
    for (int i = 0; i < 24; ++i)
        s.set_pixel(i * 256, 0, std::vector<float>{0.5f, 0, 0, 0});
    color::ThreadCmykGuard guard(std::make_shared<Marker>());
    const Surface rgb = s.convert_format(kRgb8);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(rgb.pixel_rgba(i * 256 + 1, 0)[1], 1.0f) << i;
    std::vector<std::array<float, 4>> out(24 * 256 * 24);  // large enough to run on the pool
    s.read_region_rgba({0, 0, 24 * 256, 24}, out);
    for (const auto& px : out)
        ASSERT_EQ(px[1], 1.0f);
}

}  // namespace
}  // namespace velmora::raster
