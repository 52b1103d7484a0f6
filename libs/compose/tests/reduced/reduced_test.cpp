// Reduced renders and thumbnails: box sizes, alpha-weighted averages, the sparse and banded
// paths agreeing, clip windows, pre-reduction of surfaces and documents, and agreement with
// libvips' shrink of the premultiplied image.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "fixtures.hpp"
#include "velmora/compose/reduced.hpp"
#include "velmora/doc/effects.hpp"
#include "velmora/doc/layer.hpp"

namespace velmora::compose {
namespace {

using test::kRgba8;
using test::kRgbaF32;

/// An RGBA8 layer of w x h pixels of seeded noise, alpha included.
raster::Surface noise_surface(std::int32_t w, std::int32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4);
    for (auto& b : bytes)
        b = std::uint8_t(rng() & 255);
    return raster::Surface::from_samples(kRgba8, Rect{0, 0, w, h}, bytes);
}

/// A fill layer of zero opacity: paints nothing but sends the render down the banded path.
doc::Layer invisible_fill() {
    auto l = doc::Layer::make("fill", doc::Content{doc::Fill(Color{})});
    l.opacity = 0.0f;
    return l;
}

TEST(ReducedBoxes, SplitTheSourceEvenly) {
    struct Case {
        std::int64_t src, out;
        std::vector<std::int64_t> sizes;
    };
    const Case cases[] = {
        {10000, 3, {3333, 3333, 3334}}, {5, 5, {1, 1, 1, 1, 1}}, {7, 2, {3, 4}}, {1, 1, {1}}};
    // The widest source (both sides below 2^32) into the most columns: no overflow.
    constexpr std::int64_t kWide = 4294967295, kMany = 4294967294;
    EXPECT_EQ(box_start(kMany - 1, kWide, kMany), kMany - 1);
    EXPECT_EQ(box_end(kMany - 1, kWide, kMany), kWide);
    for (const auto& c : cases)
        for (std::int64_t j = 0; j < c.out; ++j)
            EXPECT_EQ(box_end(j, c.src, c.out) - box_start(j, c.src, c.out), c.sizes[j])
                << c.src << " -> " << c.out << " column " << j;
}

TEST(ReducedRender, ThumbnailSizes) {
    struct Case {
        std::uint32_t w, h, side, ow, oh;
    };
    const Case cases[] = {{4000, 3000, 256, 256, 192},
                          {0, 0, 256, 1, 1},
                          {100, 1, 10, 10, 1},
                          {40, 30, 50, 40, 30},
                          {3, 600, 160, 1, 160}};
    for (const auto& c : cases) {
        const auto d = test::make_doc(c.w, c.h);
        const RgbaImage t = render_thumbnail(d, c.side);
        EXPECT_EQ(t.rect, (Rect{0, 0, std::int32_t(c.ow), std::int32_t(c.oh)}))
            << c.w << "x" << c.h;
        ASSERT_EQ(t.pixels.size(), std::size_t(c.ow) * c.oh);
        for (const auto& p : t.pixels)
            EXPECT_EQ(p, (Rgba{0, 0, 0, 0}));
    }
}

TEST(ReducedRender, FullSizeIsThePlainRender) {
    auto d = test::make_doc(40, 30);
    d.layers.push_back(test::raster_layer(noise_surface(40, 30, 7)));
    const RgbaImage t = render_thumbnail(d, 50);
    const RgbaImage full = render_document(d);
    ASSERT_EQ(t.pixels.size(), full.pixels.size());
    EXPECT_TRUE(std::equal(t.pixels.begin(), t.pixels.end(), full.pixels.begin()));
}

TEST(ReducedRender, AlphaWeightedAverageOnBothPaths) {
    for (const bool banded : {false, true}) {
        auto d = test::make_doc(2, 1);
        d.layers.push_back(test::solid_layer(Rect{0, 0, 1, 1}, {1, 0, 0, 0.5f}));
        d.layers.push_back(test::solid_layer(Rect{1, 0, 2, 1}, {0, 0, 1, 1}));
        if (banded)
            d.layers.push_back(invisible_fill());
        const RgbaImage r = render_reduced(d, Rect{0, 0, 2, 1}, 1, 1);
        EXPECT_EQ(last_reduced_render_stats().sparse, !banded);
        ASSERT_EQ(r.pixels.size(), 1u);
        EXPECT_NEAR(r.pixels[0][0], 1.0f / 3, 1e-6);
        EXPECT_NEAR(r.pixels[0][1], 0.0f, 1e-6);
        EXPECT_NEAR(r.pixels[0][2], 2.0f / 3, 1e-6);
        EXPECT_NEAR(r.pixels[0][3], 0.75f, 1e-6);
    }
}

TEST(ReducedRender, TransparentBoxesAreAllZero) {
    auto d = test::make_doc(8, 8);
    d.layers.push_back(test::solid_layer(Rect{0, 0, 4, 8}, {0.2f, 0.4f, 0.6f, 1}));
    const RgbaImage r = render_reduced(d, Rect{0, 0, 8, 8}, 2, 2);
    ASSERT_EQ(r.pixels.size(), 4u);
    EXPECT_EQ(r.pixels[1], (Rgba{0, 0, 0, 0}));
    EXPECT_NEAR(r.pixels[0][2], 0.6f, 1e-6);
    EXPECT_EQ(r.pixels[0][3], 1.0f);
}

TEST(ReducedRender, SparseAndBandedPathsAgree) {
    auto d = test::make_doc(700, 530);
    d.layers.push_back(test::raster_layer(noise_surface(300, 200, 3)));
    d.layers.push_back(test::solid_layer(Rect{280, 0, 700, 300}, {0.1f, 0.9f, 0.3f, 0.6f}));
    const RgbaImage sparse = render_reduced(d, Rect{0, 0, 700, 530}, 33, 25);
    const auto stats = last_reduced_render_stats();
    EXPECT_TRUE(stats.sparse);
    EXPECT_GT(stats.full_cells, 0u);
    EXPECT_GT(stats.uniform_renders, 0u);
    d.layers.push_back(invisible_fill());
    const RgbaImage banded = render_reduced(d, Rect{0, 0, 700, 530}, 33, 25);
    EXPECT_FALSE(last_reduced_render_stats().sparse);
    ASSERT_EQ(sparse.pixels.size(), banded.pixels.size());
    for (std::size_t i = 0; i < sparse.pixels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(sparse.pixels[i][c], banded.pixels[i][c], 2e-5) << i;
}

TEST(ReducedRender, BytesDoNotDependOnTheThreadCount) {
    auto d = test::make_doc(900, 700);
    d.layers.push_back(test::raster_layer(noise_surface(900, 700, 9)));
    const RgbaImage many = render_reduced(d, Rect{0, 0, 900, 700}, 37, 29);
    RgbaImage one;
    tbb::task_arena(1).execute([&] { one = render_reduced(d, Rect{0, 0, 900, 700}, 37, 29); });
    ASSERT_EQ(one.pixels.size(), many.pixels.size());
    EXPECT_EQ(std::memcmp(one.data(), many.data(), one.pixels.size() * sizeof(Rgba)), 0);
}

TEST(ReducedRender, EmptyLayerCellsAreRenderedAsOnePixel) {
    auto d = test::make_doc(2048, 2048);
    d.layers.push_back(test::raster_layer(raster::Surface::new_transparent(kRgbaF32)));
    d.layers.push_back(test::raster_layer(test::solid(Rect{0, 0, 2048, 2048}, {1, 0, 0, 1})));
    const RgbaImage r = render_reduced(d, Rect{0, 0, 2048, 2048}, 16, 16);
    const auto stats = last_reduced_render_stats();
    EXPECT_EQ(stats.full_cells, 0u);
    EXPECT_EQ(stats.uniform_renders, 1u);
    for (const auto& p : r.pixels)
        EXPECT_EQ(p, (Rgba{1, 0, 0, 1}));
}

TEST(ReducedRender, ClipWindows) {
    auto d = test::make_doc(100, 60);
    d.layers.push_back(test::raster_layer(noise_surface(100, 60, 11)));
    const RgbaImage whole = render_reduced(d, Rect{0, 0, 100, 60}, 10, 6);
    const RgbaImage part = render_reduced(d, Rect{0, 0, 100, 60}, 10, 6, Rect{25, 15, 51, 31});
    EXPECT_EQ(part.rect, (Rect{2, 1, 6, 4}));
    for (std::int32_t y = part.rect.y0; y < part.rect.y1; ++y)
        for (std::int32_t x = part.rect.x0; x < part.rect.x1; ++x)
            EXPECT_EQ(part.at(x, y), whole.at(x, y)) << x << "," << y;
    const RgbaImage outside = render_reduced(d, Rect{0, 0, 100, 60}, 10, 6, Rect{200, 0, 300, 9});
    EXPECT_EQ(outside.rect, (Rect{0, 0, 0, 0}));
    EXPECT_TRUE(outside.pixels.empty());
    const RgbaImage empty_src = render_reduced(d, Rect{5, 5, 5, 9}, 3, 3);
    EXPECT_EQ(empty_src.rect, (Rect{0, 0, 1, 3}));
}

TEST(ReducedRender, Rgba8Bytes) {
    auto d = test::make_doc(4, 4);
    d.layers.push_back(test::solid_layer(Rect{0, 0, 4, 4}, {1, 0.5f, 0, 0.25f}));
    const ThumbnailRgba8 t = render_thumbnail_rgba8(d, 2);
    EXPECT_EQ(t.width, 2u);
    EXPECT_EQ(t.height, 2u);
    ASSERT_EQ(t.bytes.size(), 16u);
    EXPECT_EQ(t.bytes[0], 255);
    EXPECT_EQ(t.bytes[1], 128);
    EXPECT_EQ(t.bytes[2], 0);
    EXPECT_EQ(t.bytes[3], 64);
}

// ---- Agreement with libvips -----------------------------------------------------------------

TEST(ReducedRender, AgreesWithVipsShrinkOfThePremultipliedImage) {
    constexpr std::int32_t W = 64, H = 48, F = 4;
    const raster::Surface s = noise_surface(W, H, 21);
    auto d = test::make_doc(W, H);
    d.layers.push_back(test::raster_layer(s));
    const RgbaImage ours = render_reduced(d, Rect{0, 0, W, H}, W / F, H / F);

    const std::string dir = std::string(VELMORA_BINARY_DIR) + "/reduced_vips";
    std::filesystem::create_directories(dir);
    const auto raw = s.read_interleaved(Rect{0, 0, W, H});
    std::ofstream(dir + "/in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
    const std::string cmd = "cd " + dir + " && vips rawload in.raw in.v 64 48 4" +
                            " && vips premultiply in.v pre.v && vips shrink pre.v sh.v 4 4" +
                            " && vips rawsave sh.v out.raw";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "vips (libvips-tools) is needed";
    std::ifstream in(dir + "/out.raw", std::ios::binary);
    std::vector<float> theirs(std::size_t(W / F) * (H / F) * 4);
    in.read(reinterpret_cast<char*>(theirs.data()), std::streamsize(theirs.size() * 4));
    ASSERT_TRUE(in) << "libvips wrote fewer pixels than expected";
    for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
        const Rgba& p = ours.pixels[i];
        for (int c = 0; c < 4; ++c) {
            const float mine = (c == 3 ? p[3] : p[c] * p[3]) * 255.0f;
            ASSERT_NEAR(mine, theirs[i * 4 + c], 1.0f) << "pixel " << i << " channel " << c;
        }
    }
}

// ---- Pre-reduction --------------------------------------------------------------------------

TEST(Prereduction, SurfaceKeepsTheTopLeftPixelOfEachBlock) {
    const PixelFormat gray{ColorMode::Grayscale, SampleFormat::U8, false};
    auto s = raster::Surface::new_transparent(gray);
    for (std::int32_t x = -4; x < 5; ++x)
        s.set_pixel(x, 0, std::vector<float>{float(x + 10) / 255.0f});
    const raster::Surface r = reduced_surface_copy(s, 3);
    // Source columns -6, -3, 0 and 3 land on -2..1; -6 lies outside the content (default 0).
    const auto bytes = r.read_interleaved(Rect{-3, 0, 3, 1});
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 7, 10, 13, 0}));
    EXPECT_TRUE(r.has_tile_in(Rect{-2, 0, -1, 1}));
    EXPECT_EQ(s.content_bounds(), (Rect{-4, 0, 5, 1}));  // the source is untouched

    const auto uniform = test::solid(Rect{0, 0, 300, 300}, {0, 0, 0, 0});
    EXPECT_EQ(reduced_surface_copy(uniform, 2).tile_count(), 0u);
    EXPECT_EQ(reduced_surface_copy(s, 1), s);
}

TEST(Prereduction, TallSurfaceKeepsTheTopLeftPixelOfEveryBlock) {
    // 2100 destination rows: many row groups and more than one batch of them, with a gap of
    // unstored tiles and content starting at a negative row.
    const PixelFormat f{ColorMode::Rgb, SampleFormat::U16, true};
    auto s = raster::Surface::new_transparent(f);
    const Rect content{-7, -5, 41, 4195};
    std::vector<float> v(std::size_t(content.width()) * content.height() * 4);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = float((i * 2654435761u) % 65536) / 65535.0f;
    s.write_region(content, v);
    for (const auto& key : std::vector<raster::TileKey>{{0, 5}, {0, 6}})
        s.remove_tile(key);
    const raster::Surface r = reduced_surface_copy(s, 2);
    const Rect dst{-4, -3, 21, 2098};
    for (std::int32_t y = dst.y0; y < dst.y1; ++y)
        for (std::int32_t x = dst.x0; x < dst.x1; ++x) {
            std::vector<float> want(4), got(4);
            s.get_pixel(2 * x, 2 * y, want);
            r.get_pixel(x, y, got);
            ASSERT_EQ(got, want) << x << "," << y;
        }
}

TEST(Prereduction, DocumentCopyReducesLayersAndArtboards) {
    auto d = test::make_doc(1000, 301);
    auto board = doc::Layer::make_group("board");
    board.content.group()->artboard = doc::Artboard{};
    board.content.group()->artboard->rect = Rect{10, 10, 100, 100};
    board.content.group()->children.push_back(test::solid_layer(Rect{0, 0, 9, 9}, {1, 1, 1, 1}));
    d.layers.push_back(std::move(board));
    const doc::Doc r = reduced_doc_copy(d, 3);
    EXPECT_EQ(r.size.width, 334u);
    EXPECT_EQ(r.size.height, 101u);
    EXPECT_EQ(r.layers[0].content.group()->artboard->rect, (Rect{4, 4, 34, 34}));
    EXPECT_EQ(r.layers[0].content.group()->children[0].content.raster()->content_bounds(),
              (Rect{0, 0, 3, 3}));
    EXPECT_EQ(d.layers[0].content.group()->artboard->rect, (Rect{10, 10, 100, 100}));
}

TEST(Prereduction, WhichDocumentsAllowIt) {
    auto with_effect = [](bool style_on, bool item_on, bool visible) {
        auto l = test::solid_layer(Rect{0, 0, 2, 2}, {1, 1, 1, 1});
        l.effects.enabled = style_on;
        auto e = doc::Effect::make(doc::EffectKind::DropShadow);
        e.common()->enabled = item_on;
        l.effects.items.push_back(e);
        l.visible = visible;
        return l;
    };
    auto with_vmask = [](bool enabled, bool knots) {
        auto l = test::solid_layer(Rect{0, 0, 2, 2}, {1, 1, 1, 1});
        doc::Path p;
        p.subpaths.emplace_back();
        if (knots)
            p.subpaths[0].knots.push_back(doc::Knot::corner({1, 1}));
        l.vector_mask = doc::VectorMask::from_path(p);
        l.vector_mask->enabled = enabled;
        return l;
    };
    struct Case {
        const char* name;
        doc::Layer layer;
        bool allowed;
    };
    const Case cases[] = {
        {"effects on, items off", with_effect(true, false, true), true},
        {"invisible layer with effects", with_effect(true, true, false), true},
        {"active effect", with_effect(true, true, true), false},
        {"disabled vector mask", with_vmask(false, true), true},
        {"empty vector mask", with_vmask(true, false), true},
        {"vector mask with a knot", with_vmask(true, true), false},
    };
    for (const auto& c : cases) {
        auto d = test::make_doc(8, 8);
        d.layers.push_back(c.layer);
        EXPECT_EQ(supports_prereduction(d), c.allowed) << c.name;
    }
}

TEST(Prereduction, LargeThumbnailsRenderFromAReducedCopy) {
    auto d = test::make_doc(4097, 4097);
    d.layers.push_back(test::solid_layer(Rect{2048, 2048, 4097, 4097}, {0, 0, 1, 1}));
    const RgbaImage t = render_thumbnail(d, 256);
    EXPECT_TRUE(last_reduced_render_stats().prereduced);
    EXPECT_EQ(t.rect, (Rect{0, 0, 256, 256}));
    EXPECT_EQ(t.at(255, 255), (Rgba{0, 0, 1, 1}));
    EXPECT_EQ(t.at(0, 0), (Rgba{0, 0, 0, 0}));
}

}  // namespace
}  // namespace velmora::compose
