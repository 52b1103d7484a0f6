#include "velmora/render/render.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "cmyk_bands.hpp"
#include "velmora/color/color.hpp"
#include "velmora/color/document_cmyk.hpp"
#include "velmora/compose/adjust_chains.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/composite.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/render/ink_channels.hpp"
#include "velmora/render/native_cmyk.hpp"
#include "velmora/render/native_lab.hpp"

namespace velmora::render {

namespace {

using compose::Rgba;
using compose::RgbaImage;
using Samples = std::vector<float, compose::UninitAllocator<float>>;

std::int32_t canvas_side(std::uint32_t v) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 2147483647u));
}

using detail::CmykPixels;
using detail::tiles_of;

void copy_tile(const RgbaImage& tile, RgbaImage& out) {
    const std::size_t w = tile.width();
    for (std::size_t r = 0; r < tile.height(); ++r) {
        const std::size_t at =
            (static_cast<std::size_t>(tile.rect.y0 - out.rect.y0) + r) * out.width() +
            static_cast<std::size_t>(tile.rect.x0 - out.rect.x0);
        std::memcpy(out.pixels[at].data(), tile.pixels[r * w].data(), w * sizeof(Rgba));
    }
}

bool too_large(const Rect& rect) {
    return static_cast<std::uint64_t>(rect.width()) * rect.height() > compose::kMaxRenderPixels;
}

// The colour values of one pixel in the target mode; returns how many were written.
int mode_values(ColorMode mode, const Rgba& p, float* out) {
    switch (mode) {
        case ColorMode::Bitmap:
        case ColorMode::Grayscale:
        case ColorMode::Duotone:
            out[0] = color::gray_from_rgb(p[0], p[1], p[2]);
            return 1;
        case ColorMode::Cmyk: {
            const auto inks = color::rgb_to_cmyk({p[0], p[1], p[2]});
            std::copy(inks.begin(), inks.end(), out);
            return 4;
        }
        case ColorMode::Lab: {
            const auto lab = color::srgb_to_lab({p[0], p[1], p[2]});
            out[0] = lab[0] / 100.0f;
            out[1] = (lab[1] + 128.0f) / 255.0f;
            out[2] = (lab[2] + 128.0f) / 255.0f;
            return 3;
        }
        case ColorMode::Indexed:
        case ColorMode::Rgb:
        case ColorMode::Multichannel:
            break;
    }
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    return 3;
}

void flatten_onto(RgbaImage& img, const std::array<float, 3>& m) {
    for (Rgba& p : img.pixels) {
        const float a = p[3];
        p = {p[0] * a + m[0] * (1.0f - a), p[1] * a + m[1] * (1.0f - a),
             p[2] * a + m[2] * (1.0f - a), 1.0f};
    }
}

// Converts a band on the pool, each chunk with the document's conversion in force.
void convert_band(const RgbaImage& img, const PixelFormat& target,
                  const color::SharedCmykConversion& cmyk, Samples& out) {
    const std::size_t spp = static_cast<std::size_t>(target.samples_per_pixel());
    constexpr std::size_t kChunk = 16384;
    const std::size_t n = img.pixels.size();
    out.resize(n * spp);  // every sample of every pixel is written by the conversion
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, (n + kChunk - 1) / kChunk, 1), [&](const auto& r) {
            color::with_thread_cmyk_conversion(cmyk, [&] {
                for (std::size_t c = r.begin(); c != r.end(); ++c) {
                    const std::size_t p0 = c * kChunk;
                    const std::size_t k = std::min(kChunk, n - p0);
                    convert_rgba_to_format(std::span(img.pixels).subspan(p0, k), target,
                                           std::span(out).subspan(p0 * spp, k * spp));
                }
            });
        });
}

// CMYK document to CMYK target, composited in inks tile by tile.
raster::Surface render_native_cmyk(const doc::Doc& doc, const Rect& rect, const PixelFormat& target,
                                   const std::optional<std::array<float, 4>>& ink_matte,
                                   const color::SharedCmykConversion& cmyk) {
    raster::Surface out = raster::Surface::new_transparent(target);
    const compose::PatternStore store(doc.patterns, doc.mode);
    const compose::Compositor comp(doc, store);
    const std::int32_t rows = converted_band_rows(rect.width());
    for (std::int64_t y = rect.y0; y < rect.y1; y += rows) {
        const Rect band{rect.x0, static_cast<std::int32_t>(y), rect.x1,
                        static_cast<std::int32_t>(std::min<std::int64_t>(rect.y1, y + rows))};
        CmykPixels px(compose::pixel_count(band));  // the tiles cover the band
        const auto tiles = tiles_of(band, kChunkRows);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, tiles.size(), 1), [&](const auto& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) {
                const Rect& t = tiles[i];
                const CmykBuffer buf = render_cmyk_tile(comp, t, cmyk);
                detail::copy_cmyk_tile(buf.pixels.data(), t, band, px);
            }
        });
        detail::write_cmyk_band(out, band, px, ink_matte);
    }
    out.prune_uniform_tiles();
    return out;
}

// The flat plans a region render tries first: a Cmyk or Lab document whose plan holds an
// adjustment step is rendered through it; none otherwise.
std::optional<RgbaImage> plan_region(const doc::Doc& doc, const Rect& rect, std::int32_t rows) {
    if (doc.mode == ColorMode::Cmyk)
        return compose::render_region_native_cmyk(doc, rect, rows);
    if (doc.mode == ColorMode::Lab)
        return render_native_lab_region(doc, rect, rows);
    return std::nullopt;
}

}  // namespace

std::int32_t converted_band_rows(std::uint32_t width) {
    if (width > kBandPixels)
        return kChunkRows;
    const std::uint64_t rows = kBandPixels / std::max<std::uint32_t>(width, 1);
    return static_cast<std::int32_t>((rows + 255) / 256 * 256);
}

color::SharedCmykConversion document_cmyk_conversion(const doc::Doc& doc) {
    return compose::cmyk_conversion_for_document(doc);
}

RgbaImage render_region_with(const compose::Compositor& comp, const Rect& rect,
                             std::int32_t chunk_rows, const color::SharedCmykConversion& cmyk) {
    if (rect.is_empty())
        return RgbaImage{{}, rect};
    if (too_large(rect))
        return RgbaImage{{}, Rect{}};
    if (!cmyk)
        return comp.render_region(rect, chunk_rows);
    const std::int32_t side = std::max(chunk_rows, 1);
    comp.begin_region(rect);
    const compose::RenderRequest request{cmyk, &comp.doc(), comp.color_mode() == ColorMode::Lab,
                                         comp.sample_format() == SampleFormat::F32, &comp};
    RgbaImage out{{}, rect};
    out.pixels.resize(compose::pixel_count(rect));  // every pixel is written by one tile
    const auto tiles = tiles_of(rect, side);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, tiles.size(), 1), [&](const auto& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            RgbaImage tile = compose::render_tile_with_cmyk(tiles[i], request);
            copy_tile(tile, out);
            compose::release_rgba_buffer(std::move(tile));
        }
    });
    return out;
}

RgbaImage render_document_region(const doc::Doc& doc, const Rect& rect, std::int32_t chunk_rows) {
    if (rect.is_empty())
        return RgbaImage{{}, rect};
    if (too_large(rect))
        return RgbaImage{{}, Rect{}};
    if (auto planned = plan_region(doc, rect, chunk_rows))
        return std::move(*planned);
    const compose::PatternStore store(doc.patterns, doc.mode);
    const compose::Compositor comp(doc, store);
    return render_region_with(comp, rect, chunk_rows, document_cmyk_conversion(doc));
}

RgbaImage render_document(const doc::Doc& doc) {
    return render_document_region(
        doc, Rect{0, 0, canvas_side(doc.size.width), canvas_side(doc.size.height)}, kChunkRows);
}

namespace {

RgbaImage composite_one(const compose::Compositor& comp, const doc::Layer& layer, const Rect& rect,
                        const color::SharedCmykConversion& cmyk) {
    return color::with_thread_cmyk_conversion(cmyk, [&] {
        const compose::RenderFlagsGuard flags(comp.color_mode() == ColorMode::Lab,
                                              comp.sample_format() == SampleFormat::F32);
        RgbaImage img = RgbaImage::transparent(rect);
        comp.begin_region(rect);
        compose::composite_layers(std::span(&layer, 1), img, comp, true, false);
        return img;
    });
}

}  // namespace

RgbaImage render_single_layer(const doc::Doc& doc, const doc::Layer& layer, const Rect& rect) {
    if (rect.is_empty())
        return RgbaImage{{}, rect};
    if (too_large(rect))
        return RgbaImage{{}, Rect{}};
    const compose::PatternStore store(doc.patterns, doc.mode);
    const compose::Compositor comp(doc, store);
    return composite_one(comp, layer, rect, document_cmyk_conversion(doc));
}

RgbaImage render_layer_region(const doc::Layer& layer, const Rect& rect) {
    if (rect.is_empty())
        return RgbaImage{{}, rect};
    if (too_large(rect))
        return RgbaImage{{}, Rect{}};
    const auto side = [](std::int32_t v) { return static_cast<std::uint32_t>(std::max(v, 0)); };
    doc::Doc canvas =
        doc::Doc::make("layer", {side(rect.x1), side(rect.y1)}, ColorMode::Rgb, SampleFormat::F32);
    canvas.global_light = {120.0f, 30.0f};
    const compose::PatternStore store(canvas.patterns, canvas.mode);
    const compose::Compositor comp(canvas, store);
    return composite_one(comp, layer, rect, nullptr);
}

void convert_rgba_to_format(std::span<const Rgba> pixels, const PixelFormat& target,
                            std::span<float> out) {
    const std::size_t spp = static_cast<std::size_t>(target.samples_per_pixel());
    const std::size_t n = std::min(pixels.size(), out.size() / spp);
    float values[5];
    for (std::size_t i = 0; i < n; ++i) {
        const Rgba& p = pixels[i];
        float* dst = out.data() + i * spp;
        if (target.alpha && !(p[3] > 0.0f)) {
            std::fill(dst, dst + spp, 0.0f);  // the all-zero default pixel
            continue;
        }
        const int k = mode_values(target.mode, p, values);
        std::copy(values, values + k, dst);
        if (target.alpha)
            dst[k] = p[3];
    }
}

raster::Surface render_composite_converted(const doc::Doc& doc, const Rect& rect,
                                           const PixelFormat& target,
                                           std::optional<std::array<float, 3>> matte) {
    raster::Surface out = raster::Surface::new_transparent(target);
    if (rect.is_empty())
        return out;
    const bool white = matte && *matte == std::array{1.0f, 1.0f, 1.0f};
    if (!matte || white) {
        if (doc.mode == ColorMode::Cmyk)
            if (auto planned = compose::render_cmyk_surface_native(doc, rect, target, white))
                return std::move(*planned);
        if (auto lab = render_native_lab_converted(doc, rect, target, white))
            return std::move(*lab);
    }
    const color::SharedCmykConversion cmyk = document_cmyk_conversion(doc);
    if (doc.mode == ColorMode::Cmyk && target.mode == ColorMode::Cmyk) {
        if (layers_qualify_for_native_cmyk(doc.layers))
            return render_native_cmyk(doc, rect, target, detail::ink_matte(matte, cmyk), cmyk);
        if (auto split = render_ink_split_converted(doc, rect, target, matte))
            return std::move(*split);
    }
    const compose::PatternStore store(doc.patterns, doc.mode);
    const compose::Compositor comp(doc, store);
    const std::int32_t rows = converted_band_rows(rect.width());
    Samples samples;
    for (std::int64_t y = rect.y0; y < rect.y1; y += rows) {
        const Rect band{rect.x0, static_cast<std::int32_t>(y), rect.x1,
                        static_cast<std::int32_t>(std::min<std::int64_t>(rect.y1, y + rows))};
        auto planned = plan_region(doc, band, kChunkRows);
        RgbaImage img =
            planned ? std::move(*planned) : render_region_with(comp, band, kChunkRows, cmyk);
        if (img.pixels.size() != compose::pixel_count(band))
            continue;  // a band the renderer refused stays the default pixel
        if (matte)
            flatten_onto(img, *matte);
        convert_band(img, target, cmyk, samples);
        out.write_region_parallel(band, std::span<const float>(samples.data(), samples.size()));
    }
    out.prune_uniform_tiles();
    return out;
}

namespace detail {

std::optional<std::array<float, 4>> ink_matte(const std::optional<std::array<float, 3>>& matte,
                                              const color::SharedCmykConversion& cmyk) {
    if (!matte)
        return std::nullopt;
    if (*matte == std::array{1.0f, 1.0f, 1.0f})
        return std::array{0.0f, 0.0f, 0.0f, 0.0f};
    return color::with_thread_cmyk_conversion(cmyk, [&] { return color::rgb_to_cmyk(*matte); });
}

std::vector<Rect> tiles_of(const Rect& rect, std::int32_t side) {
    std::vector<Rect> tiles;
    for (std::int64_t y = rect.y0; y < rect.y1; y += side)
        for (std::int64_t x = rect.x0; x < rect.x1; x += side)
            tiles.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                             static_cast<std::int32_t>(std::min<std::int64_t>(rect.x1, x + side)),
                             static_cast<std::int32_t>(std::min<std::int64_t>(rect.y1, y + side))});
    return tiles;
}

void copy_cmyk_tile(const Cmyka* tile, const Rect& rect, const Rect& band, CmykPixels& px) {
    const std::size_t w = band.width(), tw = rect.width();
    for (std::size_t row = 0; row < rect.height(); ++row)
        std::copy_n(tile + row * tw, tw,
                    px.begin() + static_cast<std::ptrdiff_t>(
                                     (static_cast<std::size_t>(rect.y0 - band.y0) + row) * w +
                                     static_cast<std::size_t>(rect.x0 - band.x0)));
}

// Inks of a band written into the target: a matte mixed in below partial alpha, alpha 1 with a
// matte; transparent pixels of a target with alpha left at the default pixel.
void write_cmyk_band(raster::Surface& out, const Rect& band, const CmykPixels& px,
                     const std::optional<std::array<float, 4>>& matte) {
    const bool alpha = out.format().alpha;
    const std::size_t spp = alpha ? 5 : 4;
    Samples samples(px.size() * spp);  // every sample is written below
    constexpr std::size_t kChunk = 16384;
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, (px.size() + kChunk - 1) / kChunk, 1),
        [&](const auto& r) {
            const std::size_t end = std::min(px.size(), r.end() * kChunk);
            for (std::size_t i = r.begin() * kChunk; i < end; ++i) {
                const Cmyka& p = px[i];
                float* d = samples.data() + i * spp;
                if (!matte && alpha && !(p[4] > 0.0f)) {
                    std::fill(d, d + spp, 0.0f);
                    continue;
                }
                for (int c = 0; c < 4; ++c)
                    d[c] = matte && p[4] < 1.0f ? (*matte)[c] * (1.0f - p[4]) + p[c] * p[4] : p[c];
                if (alpha)
                    d[4] = matte ? 1.0f : p[4];
            }
        });
    out.write_region_parallel(band, std::span<const float>(samples.data(), samples.size()));
}

}  // namespace detail

}  // namespace velmora::render
