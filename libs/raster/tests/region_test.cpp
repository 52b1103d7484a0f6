// Rectangle reads and writes, raw bytes, fills and channel sampling.
#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <thread>

#include "velmora/color/pixel.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::raster {
namespace {

const PixelFormat kRgba8{ColorMode::Rgb, SampleFormat::U8, true};
const PixelFormat kGray8{ColorMode::Grayscale, SampleFormat::U8, false};

std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>((i * 37) % 1001) / 1000.0f;
    return v;
}

TEST(ReadRegion, EmptySurfaceReadsZeros) {
    const Surface s = Surface::new_transparent(kRgba8);
    EXPECT_EQ(s.read_region({0, 0, 2, 1}), std::vector<float>(8, 0.0f));
    EXPECT_TRUE(s.read_region({5, 5, 5, 9}).empty());
}

TEST(ReadRegion, StraddlesStoredTileAndDefault) {
    Surface s = Surface::new_filled(kGray8, std::vector<float>{1.0f});
    auto t = s.tile_mut(0, 0);
    t[0] = 0;
    t[1] = 128;
    EXPECT_EQ(s.read_region({-2, 0, 2, 1}), (std::vector<float>{1, 1, 0, 128.0f / 255.0f}));
}

TEST(ReadRegion, ZeroDefaultLeavesTheBufferAndShortBuffersGetWholeRowsOnly) {
    Surface s = Surface::new_transparent(kGray8);
    std::vector<float> garbage(6, 42.0f);
    s.read_region_into({0, 0, 3, 2}, garbage);
    EXPECT_EQ(garbage, std::vector<float>(6, 42.0f));
    s.write_region({0, 0, 3, 3}, std::vector<float>(9, 1.0f));
    std::vector<float> shorter(6, 0.5f);  // one row short
    EXPECT_EQ(s.read_region_into({0, 0, 3, 3}, shorter), 6u);
    EXPECT_EQ(shorter, std::vector<float>(6, 1.0f));
    std::vector<float> partial(7, 0.5f);  // a row that does not fit is skipped whole
    s.read_region_into({0, 0, 3, 3}, partial);
    EXPECT_EQ(partial.back(), 0.5f);
    // A rect far wider than the buffer reads only what fits.
    std::vector<float> few(300, 0.5f);
    EXPECT_EQ(s.read_region_into({0, 0, INT32_MAX, 1}, few), 300u);
    EXPECT_EQ(few[2], 1.0f);
    EXPECT_EQ(few[255], 0.0f);
    EXPECT_EQ(few[256], 0.5f);  // the next tile's segment does not fit and is skipped
}

TEST(WriteRegion, OnePixelCreatesExactlyItsTile) {
    Surface s = Surface::new_filled(kRgba8, std::vector<float>{0, 0, 1, 1});
    s.write_region({300, -5, 301, -4}, std::vector<float>{1, 0, 0, 1});
    ASSERT_EQ(s.tile_count(), 1u);
    ASSERT_NE(s.tile(1, -1), nullptr);
    EXPECT_EQ(s.content_bounds(), (Rect{300, -5, 301, -4}));
    EXPECT_EQ(s.pixel_rgba(301, -5), (std::array<float, 4>{0, 0, 1, 1}));
}

TEST(WriteRegion, LengthMismatch) {
    Surface s = Surface::new_transparent(kRgba8);
    try {
        s.write_region({0, 0, 2, 2}, std::vector<float>(15));
        FAIL();
    } catch (const SurfaceMisuse& e) {
        EXPECT_NE(std::string(e.what()).find("region data length mismatch"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("15"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("16"), std::string::npos);
    }
    EXPECT_THROW(s.write_region_parallel({0, 0, 2, 2}, std::vector<float>(17)), SurfaceMisuse);
    EXPECT_THROW(s.write_interleaved({0, 0, 2, 2}, std::vector<std::uint8_t>(3)), SurfaceMisuse);
    const auto r = s.try_write_region({0, 0, 2, 2}, std::vector<float>(15));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "requested surface allocation is too large");
    EXPECT_EQ(s.tile_count(), 0u);
    EXPECT_EQ(SurfaceAllocError::out_of_memory(262144).to_string(),
              "not enough memory to allocate 262144 bytes");
}

TEST(WriteRegion, U8EncodingOfOutOfRangeValues) {
    Surface s = Surface::new_transparent(kGray8);
    s.write_region({0, 0, 5, 1}, std::vector<float>{-0.2f, 0.5f, 1.7f, 0.998f, NAN});
    EXPECT_EQ(s.read_interleaved({0, 0, 5, 1}), (std::vector<std::uint8_t>{0, 128, 255, 254, 0}));
}

// Long runs take the vector encoder: it must agree with the one-pixel rule on special values
// in every lane and on values right at the rounding edges.
TEST(WriteRegion, BulkEncodingMatchesTheSampleRule) {
    std::vector<float> v = {
        NAN,  -NAN,       INFINITY, -INFINITY, -0.0f,
        0.0f, 1.0f,       2.0f,     -1.0f,     std::numeric_limits<float>::denorm_min(),
        0.5f, 0.99999994f};
    for (int k = 0; k <= 65535; k += 97)
        for (float scale : {255.0f, 65535.0f}) {
            const float edge = (static_cast<float>(k) + 0.5f) / scale;
            v.insert(v.end(), {std::nextafter(edge, 0.0f), edge, std::nextafter(edge, 2.0f)});
        }
    while (v.size() % 16 != 5)
        v.push_back(0.25f);  // leave a scalar tail too
    const Rect r{0, 0, static_cast<std::int32_t>(v.size()), 1};
    for (SampleFormat sf : {SampleFormat::U8, SampleFormat::U16}) {
        const PixelFormat f{ColorMode::Grayscale, sf, false};
        Surface s = Surface::new_transparent(f);
        s.write_region(r, v);
        const auto got = s.read_interleaved(r);
        const auto bps = static_cast<std::size_t>(bytes_per_sample(sf));
        std::vector<std::uint8_t> want(bps);
        for (std::size_t i = 0; i < v.size(); ++i) {
            color::encode_pixel(f, std::span<const float>(&v[i], 1), want);
            ASSERT_EQ(0, std::memcmp(got.data() + i * bps, want.data(), bps)) << i << " " << v[i];
        }
    }
}

TEST(WriteRegion, AllFormsAgreeAndLeaveClonesAlone) {
    for (const PixelFormat f : {kRgba8, PixelFormat{ColorMode::Cmyk, SampleFormat::U16, true},
                                PixelFormat{ColorMode::Lab, SampleFormat::F32, false}}) {
        const Rect r{-300, -10, 400, 520};
        const auto data =
            ramp(r.width() * r.height() * static_cast<std::size_t>(f.samples_per_pixel()));
        Surface base = Surface::new_filled(f, std::vector<float>(5, 0.25f));
        base.fill_rect({-512, -256, 512, 512}, std::vector<float>(5, 0.75f));
        const Surface before = base;
        Surface a = base, b = base, c = base;
        a.write_region(r, data);
        b.write_region_parallel(r, data);
        ASSERT_TRUE(c.try_write_region(r, data).has_value());
        EXPECT_TRUE(a == b);
        EXPECT_TRUE(a == c);
        EXPECT_TRUE(base == before);
        EXPECT_EQ(a.read_region(r), b.read_region(r));
        if (f.sample == SampleFormat::F32) {
            EXPECT_EQ(a.read_region(r), data);
        }
    }
}

TEST(Region, BytesDoNotDependOnTheThreadCount) {
    const Rect r{-700, -300, 1100, 900};
    const auto data = ramp(r.width() * r.height() * 4);
    auto run = [&](int threads) {
        tbb::task_arena arena(threads);
        Surface s = Surface::new_filled(kRgba8, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
        std::vector<float> back;
        arena.execute([&] {
            s.write_region(r, data);
            back = s.read_region({-800, -400, 1200, 1000});
        });
        return std::make_pair(s.read_interleaved(r), back);
    };
    EXPECT_EQ(run(1), run(8));
}

// A clone read on another thread keeps its pixels while the original is written on the pool.
TEST(Region, CloneReadElsewhereKeepsItsPixelsDuringWrites) {
    const Rect r{0, 0, 600, 600};
    Surface a = Surface::new_transparent(kRgba8);
    a.fill_rect(r, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
    const Surface b = a;
    const auto want = b.read_interleaved(r);
    bool same = true;
    std::thread reader([&] {
        for (int i = 0; i < 20; ++i)
            same = same && b.read_interleaved(r) == want;
    });
    for (int i = 0; i < 20; ++i)
        a.write_region(r, std::vector<float>(r.width() * r.height() * 4, i / 20.0f));
    reader.join();
    EXPECT_TRUE(same);
    EXPECT_EQ(b.read_interleaved(r), want);
}

TEST(Fill, FullyCoveredTilesShareOneTile) {
    Surface s = Surface::new_transparent(kRgba8);
    s.fill_rect({0, 0, 512, 300}, std::vector<float>{1, 0, 0, 1});
    ASSERT_EQ(s.tile_count(), 4u);
    EXPECT_EQ(s.tile(0, 0)->get(), s.tile(1, 0)->get());
    EXPECT_NE(s.tile(0, 1)->get(), s.tile(1, 1)->get());
    EXPECT_EQ(s.pixel_rgba(3, 299), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(s.pixel_rgba(3, 300), (std::array<float, 4>{0, 0, 0, 0}));
    s.set_pixel(0, 0, std::vector<float>{0, 1, 0, 1});  // unshares one position only
    EXPECT_EQ(s.pixel_rgba(256, 0), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_THROW(s.fill_rect({0, 0, 1, 1}, std::vector<float>{1, 1, 1}), SurfaceMisuse);
}

TEST(Fill, DefaultValueFillIsPrunedAway) {
    Surface s = Surface::new_filled(kGray8, std::vector<float>{0.5f});
    s.fill_rect({-10, -10, 600, 20}, std::vector<float>{0.5f, 9.0f});
    EXPECT_GT(s.tile_count(), 0u);
    s.prune_uniform_tiles();
    EXPECT_EQ(s.tile_count(), 0u);
}

TEST(Interleaved, DefaultBytesAndRoundTrip) {
    const Surface z = Surface::new_transparent(kRgba8);
    EXPECT_EQ(z.read_interleaved({0, 0, 2, 1}), std::vector<std::uint8_t>(8, 0));
    const Surface d = Surface::new_filled(kGray8, std::vector<float>{1.0f});
    EXPECT_EQ(d.read_interleaved({9, 9, 12, 10}), std::vector<std::uint8_t>(3, 255));
    const PixelFormat f16{ColorMode::Rgb, SampleFormat::U16, false};
    const Rect r{-3, 250, 260, 262};
    std::vector<std::uint8_t> bytes(r.width() * r.height() * 6);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    EXPECT_EQ(Surface::from_samples(f16, r, bytes).read_interleaved(r), bytes);
}

TEST(SampleChannel, StepsAndTheEndOfTheCoordinateRange) {
    Surface s = Surface::new_filled(kRgba8, std::vector<float>{0, 0.2f, 0, 1});
    s.set_pixel(255, 7, std::vector<float>{0, 1, 0, 1});
    s.set_pixel(256, 7, std::vector<float>{0, 0, 0, 1});
    std::vector<float> out(3);
    EXPECT_FLOAT_EQ(s.sample_channel(7, 255, 0, 1, out), 51.0f / 255.0f);
    EXPECT_EQ(out, (std::vector<float>{1.0f, 0.0f, 51.0f / 255.0f}));
    std::vector<float> stepped(3);
    s.sample_channel(7, 0, 256, 1, stepped);  // x = 0, 256, 512
    EXPECT_EQ(stepped, (std::vector<float>{51.0f / 255.0f, 0.0f, 51.0f / 255.0f}));
    s.set_pixel(INT32_MAX, 7, std::vector<float>{0, 0.6f, 0, 1});
    std::vector<float> edge(4, -1.0f);
    s.sample_channel(7, INT32_MAX - 1, 1, 1, edge);
    EXPECT_EQ(edge, (std::vector<float>{51.0f / 255.0f, 153.0f / 255.0f, 51.0f / 255.0f,
                                        51.0f / 255.0f}));
    EXPECT_THROW(s.sample_channel(7, 0, 1, 4, edge), SurfaceMisuse);
    EXPECT_THROW(s.sample_channel(7, 0, 1, -1, edge), SurfaceMisuse);
}

TEST(ReadRegion, TryFormReportsSizesThatCannotExist) {
    const Surface s = Surface::new_transparent(kRgba8);
    const auto r = s.try_read_region({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), SurfaceAllocError::Kind::TooLarge);
    EXPECT_THROW(s.read_region({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}), CapacityOverflow);
    EXPECT_THROW(s.read_interleaved({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}),
                 CapacityOverflow);
    EXPECT_STREQ(CapacityOverflow().what(), "capacity overflow");
    // A fill over the whole coordinate plane would need a map entry per tile.
    Surface f = Surface::new_transparent(kRgba8);
    EXPECT_THROW(
        f.fill_rect({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, std::vector<float>{1, 1, 1, 1}),
        CapacityOverflow);
    EXPECT_EQ(f.tile_count(), 0u);
}

}  // namespace
}  // namespace velmora::raster
