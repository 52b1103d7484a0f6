// Moving a surface by whole pixels: aligned offsets re-key shared tiles, others rebuild tiles
// from at most four source tiles, sharing uniform and repeated windows.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "velmora/raster/surface.hpp"

namespace velmora::raster {
namespace {

const PixelFormat kGray8{ColorMode::Grayscale, SampleFormat::U8, false};

// One tile at (0, 0) whose pixel (x, y) holds 1 + (x + 3y) % 250: never the zero default.
Surface numbered_tile() {
    Surface s = Surface::new_transparent(kGray8);
    std::vector<std::uint8_t> b(65536);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            b[static_cast<std::size_t>(y * 256 + x)] =
                static_cast<std::uint8_t>(1 + (x + 3 * y) % 250);
    s.write_interleaved({0, 0, 256, 256}, b);
    return s;
}

std::uint8_t at(const Surface& s, int x, int y) {
    return s.read_interleaved({x, y, x + 1, y + 1})[0];
}

// Checks every pixel of `r`: result (x, y) must be source (x - dx, y - dy) inside `bounds`, else
// the default; and no result tile may hold only default pixels.
void expect_moved(const Surface& src, const Surface& out, int dx, int dy, const Rect& bounds,
                  const Rect& r) {
    const auto got = out.read_interleaved(r);
    const auto def = src.default_pixel()[0];
    std::size_t i = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x, ++i) {
            const int sx = x - dx, sy = y - dy;
            const bool in = sx >= bounds.x0 && sx < bounds.x1 && sy >= bounds.y0 && sy < bounds.y1;
            ASSERT_EQ(got[i], in ? at(src, sx, sy) : def) << x << "," << y;
        }
    Surface pruned = out;
    pruned.prune_uniform_tiles();
    EXPECT_EQ(pruned.tile_count(), out.tile_count());
}

TEST(Translate, EmptySurfaceAndEmptyBoundsGiveNoTiles) {
    const Surface e = Surface::new_filled(kGray8, std::vector<float>{0.5f});
    for (auto [dx, dy] : {std::pair{0, 0}, std::pair{7, 9}, std::pair{512, -256}}) {
        const Surface t = e.translated(dx, dy, {0, 0, 10, 10});
        EXPECT_EQ(t.tile_count(), 0u);
        EXPECT_TRUE(std::equal(t.default_pixel().begin(), t.default_pixel().end(),
                               e.default_pixel().begin()));
    }
    EXPECT_EQ(numbered_tile().translated(3, 0, {5, 5, 5, 9}).tile_count(), 0u);
    EXPECT_EQ(numbered_tile().translated(256, 0, {5, 5, 5, 9}).tile_count(), 0u);
}

TEST(Translate, AlignedOffsetsReKeyTheSameTiles) {
    Surface s = numbered_tile();
    s.set_pixel(1000, 0, std::vector<float>{1.0f});  // tile (3, 0), outside the bounds below
    const Surface same = s.translated(0, 0, {0, 0, 256, 256});
    EXPECT_EQ(same.tile_count(), 1u);
    EXPECT_TRUE(same.shares_tile_with(s, {0, 0}));
    const Surface moved = s.translated(256, -512, {0, 0, 300, 10});
    ASSERT_EQ(moved.tile_count(), 1u);
    EXPECT_EQ(moved.tile(1, -2)->get(), s.tile(0, 0)->get());
    // A default tile is carried along in the aligned case.
    Surface d = Surface::new_transparent(kGray8);
    d.set_pixel(5, 5, std::vector<float>{0.0f});
    EXPECT_EQ(d.translated(-256, 0, {0, 0, 256, 256}).tile_count(), 1u);
    // Saturation at the far keys.
    EXPECT_NE(s.translated(INT32_MAX - 255, 0, {0, 0, 256, 256}).tile(8388607, 0), nullptr);
}

TEST(Translate, UnalignedOffsetsMovePixelsAcrossTiles) {
    const Surface s = numbered_tile();
    const Rect b{0, 0, 256, 256};
    struct Case {
        int dx, dy;
        std::vector<TileKey> keys;
    } cases[] = {
        {1, 0, {{0, 0}, {1, 0}}},
        {-1, 0, {{-1, 0}, {0, 0}}},
        {0, 300, {{0, 1}, {0, 2}}},
        {7, 9, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
    };
    for (const auto& c : cases) {
        const Surface t = s.translated(c.dx, c.dy, b);
        std::vector<TileKey> keys;
        for (const auto& [k, tile] : t.tiles())
            keys.push_back(k);
        EXPECT_EQ(keys, c.keys) << c.dx << "," << c.dy;
        expect_moved(s, t, c.dx, c.dy, b, {-260, -10, 520, 620});
    }
    const Surface one = s.translated(1, 0, b);
    EXPECT_EQ(at(one, 0, 0), 0);
    EXPECT_EQ(at(one, 1, 0), at(s, 0, 0));
    EXPECT_EQ(at(one, 256, 0), at(s, 255, 0));
}

TEST(Translate, BoundsSmallerThanContentAndOpaqueDefault) {
    Surface s = numbered_tile();
    s.fill_rect({256, 0, 300, 256}, std::vector<float>{0.9f});
    const Rect b{10, 20, 100, 200};
    expect_moved(s, s.translated(1, 0, b), 1, 0, b, {0, 0, 320, 256});
    // Aligned: tiles meeting the bounds move whole, pixels outside the bounds included.
    const Surface whole = s.translated(256, 0, b);
    EXPECT_EQ(at(whole, 256, 0), at(s, 0, 0));
    Surface opaque = Surface::new_filled(kGray8, std::vector<float>{0.5f});
    opaque.write_interleaved({3, 3, 5, 4}, std::vector<std::uint8_t>{9, 10});
    expect_moved(opaque, opaque.translated(300, 1, {0, 0, 6, 6}), 300, 1, {0, 0, 6, 6},
                 {250, -5, 320, 20});
}

TEST(Translate, UniformTilesReuseTheirRepresentative) {
    Surface s = Surface::new_transparent(kGray8);
    s.fill_rect({0, 0, 512, 256}, std::vector<float>{0.6f});
    const Surface t = s.translated(128, 0, {0, 0, 512, 256});
    ASSERT_EQ(t.tile_count(), 3u);
    EXPECT_EQ(t.tile(1, 0)->get(), s.tile(0, 0)->get());
    EXPECT_EQ(at(t, 127, 5), 0);
    EXPECT_EQ(at(t, 128, 5), 153);
    EXPECT_EQ(at(t, 640, 5), 0);
    EXPECT_EQ(at(t, 639, 5), 153);
    Surface d = Surface::new_transparent(kGray8);
    d.fill_rect({0, 0, 512, 256}, std::vector<float>{0.0f});
    EXPECT_EQ(d.translated(128, 0, {0, 0, 512, 256}).tile_count(), 0u);
}

TEST(Translate, RepeatedWindowsShareOneTileAndBytesIgnoreThreads) {
    const Surface src = numbered_tile();
    Surface s = Surface::new_transparent(kGray8);
    for (int ty = 0; ty < 6; ++ty)
        for (int tx = 0; tx < 6; ++tx)
            s.insert_tile({tx, ty}, *src.tile(0, 0));
    const Rect b{0, 0, 6 * 256, 6 * 256};
    const Surface t = s.translated(7, 9, b);
    const Tile* interior = t.tile(2, 2)->get();
    for (int ty = 1; ty < 6; ++ty)
        for (int tx = 1; tx < 6; ++tx)
            EXPECT_EQ(t.tile(tx, ty)->get(), interior) << tx << "," << ty;
    tbb::task_arena one(1);
    Surface serial;
    one.execute([&] { serial = s.translated(7, 9, b); });
    EXPECT_TRUE(serial == t);
    expect_moved(s, t, 7, 9, b, {-5, -5, 6 * 256 + 20, 30});
}

}  // namespace
}  // namespace velmora::raster
