// Row streaming reads a layer's mask coverage one row at a time, straight from the mask's
// tiles or the cached feathered coverage. These tests hold it to the whole-rectangle coverage:
// rendering a masked layer must give exactly the pixels of multiplying its alpha by
// `mask_coverage` and blending, for every kind of mask and for rectangles that cross tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "composite_detail.hpp"
#include "fixtures.hpp"
#include "velmora/color/pixel.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/content.hpp"
#include "velmora/compose/mask_cache.hpp"
#include "velmora/compose/pattern.hpp"

namespace velmora::compose {
namespace {

using test::kRgba8;

constexpr std::int32_t kW = 600, kH = 300;

TEST(StreamedRows, SampleDecodeWithoutDivisionMatchesTheDivisionForEveryValue) {
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(detail::unit_from_u8(static_cast<std::uint8_t>(v)),
                  color::decode_u8(static_cast<std::uint8_t>(v)))
            << v;
    for (int v = 0; v < 65536; ++v)
        ASSERT_EQ(detail::unit_from_u16(static_cast<std::uint16_t>(v)),
                  color::decode_u16(static_cast<std::uint16_t>(v)))
            << v;
}

raster::Surface noise_layer(std::uint32_t seed, bool opaque) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(kW) * kH * 4);
    std::uint32_t s = seed;
    for (std::size_t i = 0; i < px.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        px[i] = static_cast<std::uint8_t>(s >> 24);
        if (i % 4 == 3 && opaque)
            px[i] = 255;
    }
    return raster::Surface::from_samples(kRgba8, {0, 0, kW, kH}, px);
}

// A mask in the given format: a ramp, hidden stripes and hidden columns (so rows start and end
// hidden at many offsets), and (with a partial
// rectangle) no stored tiles on the right, where the default pixel shows.
raster::Surface mask_in(const PixelFormat& f, bool partial) {
    auto s = raster::Surface::new_filled(f, std::vector<float>(f.samples_per_pixel(), 0.25f));
    const std::int32_t w = partial ? 300 : kW;
    std::vector<float> v(static_cast<std::size_t>(w) * kH * f.samples_per_pixel());
    for (std::int32_t y = 0; y < kH; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            for (int c = 0; c < f.samples_per_pixel(); ++c)
                v[(static_cast<std::size_t>(y) * w + x) * f.samples_per_pixel() + c] =
                    (y / 9) % 5 == 0 || x % 97 < 30 + y % 7
                        ? 0.0f
                        : static_cast<float>((x * 7 + y * 3) % 256) / 255.0f;
    s.write_region({0, 0, w, kH}, v);
    return s;
}

doc::VectorMask diamond() {
    doc::Path p;
    p.subpaths.push_back({true,
                          {doc::Knot::corner({300, 10}), doc::Knot::corner({590, 150}),
                           doc::Knot::corner({300, 290}), doc::Knot::corner({10, 150})},
                          doc::PathOp::Combine});
    return doc::VectorMask::from_path(p);
}

struct Case {
    std::string name;
    PixelFormat format{ColorMode::Grayscale, SampleFormat::U8, false};
    bool partial = false;
    float density = 1.0f;
    bool enabled = true;
    float feather = 0.0f;
    bool vector = false;
    bool pixel_mask = true;
    BlendMode mode = BlendMode::Normal;
    float fill = 1.0f;
};

TEST(StreamedRows, MaskedLayerEqualsWholeRectangleCoverageTimesAlpha) {
    const PixelFormat gray16{ColorMode::Grayscale, SampleFormat::U16, false};
    const PixelFormat grayf{ColorMode::Grayscale, SampleFormat::F32, false};
    const PixelFormat gray_alpha{ColorMode::Grayscale, SampleFormat::U8, true};
    const std::vector<Case> cases = {
        {.name = "8-bit mask"},
        {.name = "8-bit mask, default pixel where no tile", .partial = true},
        {.name = "16-bit mask", .format = gray16},
        {.name = "float mask", .format = grayf, .partial = true},
        {.name = "two-sample mask", .format = gray_alpha},
        {.name = "density", .density = 0.4f},
        {.name = "disabled", .enabled = false},
        {.name = "vector mask only", .vector = true, .pixel_mask = false},
        {.name = "mask and vector mask", .density = 0.7f, .vector = true},
        {.name = "feathered (cached coverage)", .partial = true, .feather = 6.0f},
        {.name = "feathered with vector mask", .feather = 3.0f, .vector = true},
        {.name = "multiply", .mode = BlendMode::Multiply},
        {.name = "dissolve", .mode = BlendMode::Dissolve},
        {.name = "difference at fill 0.6", .mode = BlendMode::Difference, .fill = 0.6f},
        {.name = "normal at fill 0.5", .fill = 0.5f},
    };
    // Rectangles that start inside tiles, so rows cross tile edges at different offsets.
    const Rect rects[] = {{0, 0, kW, kH}, {37, 11, 555, 290}, {250, 250, 270, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = test::make_doc(kW, kH);
        d.layers.push_back(test::raster_layer(noise_layer(1, true), "bottom"));
        auto top = test::raster_layer(noise_layer(7, false), "top");
        top.opacity = 0.8f;
        top.fill_opacity = c.fill;
        top.blend = c.mode;
        if (c.pixel_mask) {
            doc::Mask m;
            m.surface = mask_in(c.format, c.partial);
            m.density = c.density;
            m.enabled = c.enabled;
            m.feather = c.feather;
            top.mask = m;
        }
        if (c.vector) {
            top.vector_mask = diamond();
            top.vector_mask->feather = c.feather;
        }
        d.layers.push_back(top);
        const PatternStore store(d.patterns, d.mode);
        const Compositor comp(d, store);
        for (const auto& rect : rects) {
            SCOPED_TRACE(testing::Message() << rect.x0 << "," << rect.y0);
            const auto got = render_document_region(d, rect, 256);
            // Expected: the opaque bottom layer copied, the top layer's alpha times the
            // whole-rectangle coverage, then the row blend (fill folded as the blend rules do).
            RgbaPixels acc(pixel_count(rect));
            d.layers[0].content.raster()->read_region_rgba(rect, acc);
            std::vector<Rgba> src(pixel_count(rect));
            top.content.raster()->read_region_rgba(rect, src);
            // The coverage is taken over the render's 256-pixel squares, as the renderer asks
            // for it (vector coverage may round differently over other rectangles).
            const std::size_t w = rect.width();
            for (std::int32_t ty = rect.y0; ty < rect.y1; ty += 256)
                for (std::int32_t tx = rect.x0; tx < rect.x1; tx += 256) {
                    const Rect t{tx, ty, std::min(tx + 256, rect.x1), std::min(ty + 256, rect.y1)};
                    const auto cov = mask_coverage(d.layers[1], t, comp);
                    ASSERT_EQ(cov.has_value(), c.pixel_mask || c.vector);
                    for (std::uint32_t r = 0; cov && r < t.height(); ++r)
                        for (std::uint32_t i = 0; i < t.width(); ++i)
                            src[(ty - rect.y0 + r) * w + (tx - rect.x0) + i][3] *=
                                (*cov)[r * t.width() + i];
                }
            for (std::uint32_t r = 0; r < rect.height(); ++r) {
                const auto y = static_cast<std::int32_t>(rect.y0 + static_cast<std::int32_t>(r));
                std::span<Rgba> dst{acc.data() + r * w, w};
                std::span<const Rgba> row{src.data() + r * w, w};
                if (c.fill >= 1.0f || !is_special_eight(c.mode)) {
                    blend_row(dst, row, rect.x0, y, c.mode, top.opacity * c.fill, 1.0f);
                    continue;
                }
                for (std::size_t i = 0; i < w; ++i)
                    if (row[i][3] > 0.0f)
                        dst[i] = blend_pixel_with_fill(c.mode, dst[i], row[i], top.opacity, c.fill,
                                                       1.0f);
            }
            ASSERT_EQ(got.pixels.size(), acc.size());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < acc.size(); ++i)
                differ += got.pixels[i] != acc[i];
            EXPECT_EQ(differ, 0u);
        }
    }
}

}  // namespace
}  // namespace velmora::compose
