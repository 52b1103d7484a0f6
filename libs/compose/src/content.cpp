// Layer content images: what a layer's content paints over a rectangle with its masks applied,
// fill layers as colour, gradient or pattern, transparency shapes, mask coverage and the row
// reads that the streaming road and content images share.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "composite_detail.hpp"
#include "velmora/color/color.hpp"
#include "velmora/color/gradient.hpp"
#include "velmora/color/pixel.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/composite.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/content.hpp"
#include "velmora/compose/extents.hpp"
#include "velmora/compose/mask_cache.hpp"
#include "velmora/compose/pattern.hpp"
#include "velmora/compose/shape_stroke.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/vector/flatten.hpp"
#include "velmora/vector/raster.hpp"
#include "velmora/vector/shape_render.hpp"

namespace velmora::compose {

// ---- Row reads
// ------------------------------------------------------------------------------------

namespace detail {

const raster::SharedTile* TileRow::at(const raster::Surface& surface, std::int32_t tx,
                                      std::int32_t ty) {
    if (&surface != surface_ || ty != ty_) {
        surface_ = &surface;
        ty_ = ty;
        tiles_.clear();
    }
    for (const auto& [x, t] : tiles_)
        if (x == tx)
            return t;
    const raster::SharedTile* t = surface.tile(tx, ty);
    tiles_.emplace_back(tx, t);
    return t;
}

namespace {

// Calls fn(bytes of the segment's first pixel in its tile, or null where no tile is stored; the
// segment's first x; its pixel count; its offset from x0) for each piece of the row segment
// [x0, end) of row y that lies within one tile, left to right.
template <class Fn>
void for_each_tile_segment(const raster::Surface& surface, std::int32_t x0, std::int64_t end,
                           std::int32_t y, TileRow& tiles, Fn&& fn) {
    const std::int32_t ty = raster::tile_of(y);
    const std::size_t row_px = static_cast<std::size_t>(y & 255) * raster::kTileSide;
    const auto bpp = static_cast<std::size_t>(surface.bytes_per_pixel());
    for (std::int64_t x = x0; x < end;) {
        const auto xi = static_cast<std::int32_t>(x);
        const std::int64_t seg_end =
            std::min<std::int64_t>(end, (static_cast<std::int64_t>(raster::tile_of(xi)) + 1) * 256);
        const raster::SharedTile* t = tiles.at(surface, raster::tile_of(xi), ty);
        const std::uint8_t* src =
            t ? (*t)->data() + (row_px + static_cast<std::size_t>(xi & 255)) * bpp : nullptr;
        fn(src, xi, static_cast<std::size_t>(seg_end - x), static_cast<std::size_t>(x - x0));
        x = seg_end;
    }
}

}  // namespace

void read_row_rgba(const raster::Surface& surface, std::int32_t x0, std::int32_t y,
                   std::span<Rgba> out, TileRow& tiles) {
    constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleFormat::U8, true};
    if (out.empty())
        return;
    const std::int64_t end = static_cast<std::int64_t>(x0) + static_cast<std::int64_t>(out.size());
    if (surface.format() != kRgba8 || end - 1 > INT32_MAX) {
        surface.read_region_rgba(
            {x0, y, static_cast<std::int32_t>(std::min<std::int64_t>(end, INT32_MAX)), y + 1}, out);
        return;
    }
    for_each_tile_segment(
        surface, x0, end, y, tiles,
        [&](const std::uint8_t* src, std::int32_t xi, std::size_t n, std::size_t at) {
            Rgba* dst = out.data() + at;
            if (!src) {
                surface.read_region_rgba(
                    {xi, y, static_cast<std::int32_t>(xi + std::int64_t(n)), y + 1}, {dst, n});
                return;
            }
            float* __restrict__ d = dst->data();
            for (std::size_t i = 0; i < 4 * n; ++i)
                d[i] = unit_from_u8(src[i]);
        });
}

}  // namespace detail

void read_row_rgba(const raster::Surface& surface, std::int32_t x0, std::int32_t y,
                   std::span<Rgba> out) {
    detail::TileRow tiles;
    detail::read_row_rgba(surface, x0, y, out, tiles);
}

// ---- Masks
// ----------------------------------------------------------------------------------------

namespace {

// An enabled mask with a finite feather above 0: the coverage comes from the mask cache.
bool reads_cached_coverage(const doc::Layer& layer) {
    auto feathered = [](float f) { return std::isfinite(f) && f > 0.0f; };
    return (layer.mask && layer.mask->enabled && feathered(layer.mask->feather)) ||
           (layer.vector_mask && layer.vector_mask->enabled &&
            feathered(layer.vector_mask->feather));
}

}  // namespace

std::optional<std::vector<float>> mask_coverage(const doc::Layer& layer, const Rect& rect,
                                                const Compositor& comp) {
    if (reads_cached_coverage(layer))
        if (auto cov = cached_mask_coverage(layer, rect, comp.canvas(), &comp.coverage_hold()))
            return cov;
    std::optional<std::vector<float>> v;
    if (layer.vector_mask)
        v = comp.vector_mask_coverage(*layer.vector_mask, rect);
    if (!layer.mask)
        return v;
    std::vector<float> m;
    layer.mask->read_region(rect, m);
    if (v)
        for (std::size_t i = 0; i < std::min(m.size(), v->size()); ++i)
            m[i] *= (*v)[i];
    return m;
}

// ---- Content
// ---------------------------------------------------------------------------------------

namespace detail {

namespace {

// n pixels' first samples from `src` (spp samples of format sf per pixel) as floats.
void decode_first_samples(SampleFormat sf, std::size_t spp, const std::uint8_t* __restrict__ src,
                          float* __restrict__ d, std::size_t n) {
    switch (sf) {
        case SampleFormat::U8:
            if (spp == 1)  // masks and coverages: one sample, a loop that vectorises
                for (std::size_t i = 0; i < n; ++i)
                    d[i] = unit_from_u8(src[i]);
            else
                for (std::size_t i = 0; i < n; ++i)
                    d[i] = color::decode_u8(src[i * spp]);
            return;
        case SampleFormat::U16:
            if (spp == 1) {
                for (std::size_t i = 0; i < n; ++i) {
                    std::uint16_t v;  // stored little-endian, as this machine reads it
                    std::memcpy(&v, src + 2 * i, 2);
                    d[i] = unit_from_u16(v);
                }
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    d[i] = color::decode_u16(
                        static_cast<std::uint16_t>(src[2 * i * spp] | (src[2 * i * spp + 1] << 8)));
            }
            return;
        case SampleFormat::F32:
            for (std::size_t i = 0; i < n; ++i)
                std::memcpy(d + i, src + 4 * i * spp, sizeof(float));
            return;
    }
}

// The first sample of every pixel of the row segment [x0, x0 + out.size()) of row y, read
// straight from the tiles (the default pixel where none is stored).
void read_row_first_samples(const raster::Surface& surface, std::int32_t x0, std::int32_t y,
                            std::span<float> out, TileRow& tiles) {
    const SampleFormat sf = surface.format().sample;
    const auto spp = static_cast<std::size_t>(surface.samples_per_pixel());
    const auto def_bytes = surface.default_pixel();
    const float def = def_bytes.empty() ? 0.0f : color::sample_to_f32(def_bytes, sf, 0);
    const std::int64_t end = static_cast<std::int64_t>(x0) + static_cast<std::int64_t>(out.size());
    for_each_tile_segment(
        surface, x0, end, y, tiles,
        [&](const std::uint8_t* __restrict__ src, std::int32_t, std::size_t n, std::size_t at) {
            float* __restrict__ d = out.data() + at;
            if (!src) {
                std::fill(d, d + n, def);
                return;
            }
            decode_first_samples(sf, spp, src, d, n);
        });
}

}  // namespace

RowCoverage row_coverage(const doc::Layer& layer, const Rect& rect, const Compositor& comp) {
    RowCoverage cov;
    if (reads_cached_coverage(layer))
        if ((cov.cached = shared_mask_coverage(layer, comp.canvas(), &comp.coverage_hold())))
            return cov;
    if (layer.vector_mask)
        cov.vector = comp.vector_mask_coverage(*layer.vector_mask, rect);
    // A disabled pixel mask reads 1 everywhere: multiplying by it changes nothing.
    if (layer.mask && layer.mask->enabled) {
        cov.mask = &layer.mask->surface;
        cov.density = layer.mask->density;
    }
    return cov;
}

const float* coverage_row(const RowCoverage& cov, const Rect& rect, std::size_t r,
                          std::vector<float>& buffer, TileRow& tiles) {
    const std::size_t w = rect.width();
    const auto y = static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(r));
    const float* vec =
        cov.vector && cov.vector->size() >= (r + 1) * w ? cov.vector->data() + r * w : nullptr;
    if (w == 0 || (!cov.cached && !cov.mask))
        return vec;
    buffer.resize(w);
    float* __restrict__ m = buffer.data();
    read_row_first_samples(cov.cached ? *cov.cached : *cov.mask, rect.x0, y, {m, w}, tiles);
    if (cov.cached)
        return m;
    if (cov.density < 1.0f) {
        const float dn = cov.density;
        for (std::size_t i = 0; i < w; ++i)
            m[i] = 1.0f - (1.0f - m[i]) * dn;
    }
    if (vec)
        for (std::size_t i = 0; i < w; ++i)
            m[i] *= vec[i];
    return m;
}

const raster::Surface* pixel_surface(const doc::Layer& layer) {
    const auto& c = layer.content;
    if (const auto* s = c.raster())
        return s;
    if (const auto* t = c.text())
        return t->cache ? &*t->cache : nullptr;
    if (const auto* s = c.shape())
        return s->cache ? &*s->cache : nullptr;
    if (const auto* s = c.smart())
        return s->cache ? &*s->cache : nullptr;
    return nullptr;
}

std::optional<RgbaImage> frame_stroke_image(const doc::Layer& layer, const Rect& rect,
                                            const Compositor& comp) {
    const auto* g = layer.content.group();
    if (!g || !g->frame_stroke || !(g->frame_stroke->width > 0.0f) ||
        !(g->frame_stroke->opacity > 0.0f) || !layer.vector_mask || !layer.vector_mask->enabled ||
        !layer.vector_mask->path.has_knots())
        return std::nullopt;
    const vector::ShapeSource src{&layer.vector_mask->path, nullptr, &*g->frame_stroke, 1.0f, 0.0f};
    const auto render =
        vector::prepare_shape_render(src, vector::kFillTolerance, rect, comp.canvas());
    const auto rgba = vector::render_shape_rgba(render, rect);
    RgbaImage img{RgbaPixels(rgba.begin(), rgba.end()), rect};
    if (comp.sample_format() != SampleFormat::F32) {
        const float l = comp.sample_format() == SampleFormat::U8 ? 255.0f : 65535.0f;
        for (auto& p : img.pixels)
            for (auto& v : p)
                v = static_cast<float>(static_cast<std::int32_t>(color::clamp_unit(v) * l + 0.5f)) /
                    l;
    }
    return img;
}

}  // namespace detail

Rect content_extent(const doc::Layer& layer, const Rect& rect) {
    Rect r = rect;
    if (layer.mask && layer.mask->enabled) {
        const auto def = layer.mask->surface.default_pixel_f32();
        if (!def.empty() && def[0] <= 0.0f)
            r = rect_intersect(r, layer.mask->surface.content_bounds());
    }
    if (layer.vector_mask && layer.vector_mask->enabled && !layer.vector_mask->path.inverted)
        if (const auto b = layer.vector_mask->path.bounds()) {
            auto side = [](double v) {
                if (std::isnan(v))
                    return std::int32_t{0};
                return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
            };
            r = rect_intersect(r, {side(std::floor((*b)[0])), side(std::floor((*b)[1])),
                                   side(std::ceil((*b)[2])), side(std::ceil((*b)[3]))});
        }
    if (const auto* f = layer.content.fill())
        if (const auto* g = f->gradient(); g && !g->align)
            return rect;
    return r;
}

namespace {

// A gradient fill laid out on `extent`: stops in display RGB, geometry snapped to whole pixels
// for linear and reflected styles, dither quantised to the document's levels when asked.
RgbaImage render_gradient_rgba(const doc::GradientFill& g, const Rect& rect, const Rect& extent,
                               bool quantise, float levels) {
    color::GradientRamp ramp;
    ramp.channels = 3;
    for (const auto& stop : g.stops) {
        const auto rgb = color::to_rgb(stop.color);
        ramp.stops.push_back({stop.position, {rgb[0], rgb[1], rgb[2], stop.color.alpha, 0.0f}});
    }
    ramp.midpoints = g.midpoints;
    for (const auto& o : g.opacity_stops)
        ramp.opacity.push_back({o.position, o.opacity});
    ramp.sort_stops();
    color::GradientSettings settings;
    settings.style = static_cast<color::GradientStyle>(g.style);
    settings.geometry = color::gradient_effective_geometry(
        settings.style, {g.angle, g.scale, g.offset[0], g.offset[1]}, extent);
    settings.bounds = extent;
    settings.reverse = g.reverse;
    settings.dither = g.dither;
    settings.quantise = quantise;
    settings.levels = levels;
    const color::GradientEvaluator eval(ramp, settings);
    RgbaImage img = RgbaImage::transparent(rect);
    const std::size_t w = img.width();
    for (std::size_t r = 0; r < img.height(); ++r)
        eval.eval_row(rect.x0, static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(r)), w,
                      img.pixels[r * w].data());
    return img;
}

}  // namespace

RgbaImage render_fill_rgba(const doc::Fill& fill, const Rect& rect, const Rect& extent,
                           const PatternStore& patterns, bool quantise, float levels) {
    if (const auto* c = fill.solid()) {
        const auto rgb = color::to_rgb(*c);
        return RgbaImage::filled(rect, {rgb[0], rgb[1], rgb[2], c->alpha});
    }
    if (const auto* g = fill.gradient())
        return render_gradient_rgba(*g, rect, extent, quantise, levels);
    return patterns::render_pattern_fill(*fill.pattern(), rect, extent, patterns.conversions());
}

namespace {

RgbaImage read_surface(const raster::Surface& s, const Rect& rect) {
    RgbaImage img = acquire_rgba_buffer(rect);
    s.read_region_rgba(rect, img.pixels);
    return img;
}

// A solid colour in a Cmyk document: its inks stored once at the document's depth and shown
// through the document's conversion, so every pixel is the colour converted once.
Rgba cmyk_solid(const Color& c, SampleFormat depth) {
    const PixelFormat f{ColorMode::Cmyk, depth, true};
    const Color inks = color::convert_to(c, ColorMode::Cmyk);
    const float values[5] = {inks.c[0], inks.c[1], inks.c[2], inks.c[3], c.alpha};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f.bytes_per_pixel()));
    color::encode_pixel(f, values, bytes);
    float stored[5];
    for (std::size_t i = 0; i < 5; ++i)
        stored[i] = color::sample_to_f32(bytes, depth, i);
    return color::pixel_to_rgba(f, stored);
}

RgbaImage fill_content(const doc::Layer& layer, const doc::Fill& fill, const Rect& rect,
                       const Compositor& comp) {
    if (layer.fill_cache && layer.fill_cache->fill == fill)
        return read_surface(layer.fill_cache->surface, rect);
    if (comp.color_mode() == ColorMode::Cmyk)
        if (const auto* c = fill.solid())
            return RgbaImage::filled(rect, cmyk_solid(*c, comp.sample_format()));
    const bool quantise = comp.sample_format() != SampleFormat::F32;
    const float levels = comp.sample_format() == SampleFormat::U8    ? 255.0f
                         : comp.sample_format() == SampleFormat::U16 ? 32768.0f
                                                                     : 0.0f;
    return render_fill_rgba(fill, rect, content_extent(layer, comp.canvas()), comp.patterns(),
                            quantise, levels);
}

}  // namespace

std::optional<RgbaImage> render_content_image(const doc::Layer& layer, const Rect& rect,
                                              const Compositor& comp) {
    if (layer.content.adjustment())
        return std::nullopt;
    RgbaImage img;
    if (const auto* g = layer.content.group()) {
        img = acquire_rgba_buffer(rect);
        std::fill(img.pixels.begin(), img.pixels.end(), Rgba{0.0f, 0.0f, 0.0f, 0.0f});
        composite_layers(g->children, img, comp, false, true);
    } else if (const auto* f = layer.content.fill()) {
        img = fill_content(layer, *f, rect, comp);
    } else if (const auto* s = detail::pixel_surface(layer)) {
        img = read_surface(*s, rect);
    } else {
        img = acquire_rgba_buffer(rect);
        std::fill(img.pixels.begin(), img.pixels.end(), Rgba{0.0f, 0.0f, 0.0f, 0.0f});
    }
    if (const auto cov = mask_coverage(layer, rect, comp))
        for (std::size_t i = 0; i < std::min(cov->size(), img.pixels.size()); ++i)
            img.pixels[i][3] *= (*cov)[i];
    if (const auto stroke = detail::frame_stroke_image(layer, rect, comp)) {
        const std::size_t w = img.width();
        for (std::size_t r = 0; r < img.height(); ++r)
            blend_row({img.pixels.data() + r * w, w}, {stroke->pixels.data() + r * w, w}, rect.x0,
                      static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(r)),
                      BlendMode::Normal, 1.0f, 1.0f);
    }
    return img;
}

std::vector<float> shape_alpha(const doc::Layer& layer, const Rect& rect, const Compositor& comp) {
    const std::size_t n = pixel_count(rect);
    if (!layer.advanced.transparency_shapes) {
        auto cov = mask_coverage(layer, rect, comp);
        return cov ? std::move(*cov) : std::vector<float>(n, 1.0f);
    }
    if (is_hard_edged_filled_shape(layer) && !rect.is_empty()) {
        const auto& shape = *layer.content.shape();
        std::vector<float> a(n, 0.0f);
        if (shape.cache) {
            const RgbaImage img = read_surface(*shape.cache, rect);
            for (std::size_t i = 0; i < n; ++i)
                a[i] = img.pixels[i][3];
        }
        const auto p = vector::path_coverage(shape.path, rect);
        const auto m = mask_coverage(layer, rect, comp);
        const std::size_t w = rect.width(), h = rect.height();
        std::vector<float> out(n);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t i = y * w + x;
                float v = 1.0f;
                if (!(p[i] >= 0.999f)) {
                    float nb = 0.0f;
                    for (std::size_t yy = y ? y - 1 : 0; yy <= std::min(y + 1, h - 1); ++yy)
                        for (std::size_t xx = x ? x - 1 : 0; xx <= std::min(x + 1, w - 1); ++xx)
                            if (a[yy * w + xx] > nb)
                                nb = a[yy * w + xx];
                    v = std::clamp(p[i] * (1.0f - std::min(1.0f, nb)) + a[i], 0.0f, 1.0f);
                }
                out[i] = m ? v * (*m)[i] : v;
            }
        return out;
    }
    std::vector<float> out(n, 0.0f);
    if (auto img = render_content_image(layer, rect, comp))
        for (std::size_t i = 0; i < n; ++i)
            out[i] = img->pixels[i][3];
    return out;
}

std::optional<ShapeParts> render_shape_parts(const doc::Layer& layer, const Rect& rect,
                                             const Compositor& comp) {
    const auto* shape = layer.content.shape();
    if (!shape || !shape->stroke)
        return std::nullopt;
    auto surfaces = render_shape_surfaces(*shape, comp.canvas(), comp.sample_format());
    if (!surfaces)
        return std::nullopt;
    return ShapeParts{read_surface(surfaces->fill, rect), read_surface(surfaces->stroke, rect),
                      mask_coverage(layer, rect, comp)};
}

}  // namespace velmora::compose
