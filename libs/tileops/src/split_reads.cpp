// Strip reads of scaled images and the alpha restore after a filter.
#include "velmora/tileops/split_reads.hpp"

#include <algorithm>
#include <array>
#include <atomic>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "velmora/render/render.hpp"

namespace velmora::tileops {

using raster::Surface;

namespace {

template <class F>
void for_range(std::size_t n, F&& f) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i)
                              f(i);
                      });
}

std::size_t extent(std::int32_t a, std::int32_t b) {
    const std::int64_t d = static_cast<std::int64_t>(b) - a;
    return d > 0 ? static_cast<std::size_t>(d) : 0;
}

RgbImage flatten(std::span<const std::array<float, 4>> px, std::size_t w, std::size_t h) {
    RgbImage out{w, h, std::vector<float>(px.size() * 3)};
    for (std::size_t i = 0; i < px.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k)
            out.rgb[i * 3 + k] =
                std::clamp(px[i][k] * px[i][3] + (1.0f - px[i][3]) * 0.5f, 0.0f, 1.0f);
    return out;
}

}  // namespace

RgbImage read_surface_image(const Surface& surface, const Rect& rect) {
    const std::size_t w = extent(rect.x0, rect.x1), h = extent(rect.y0, rect.y1);
    std::vector<std::array<float, 4>> px(w * h);
    if (!px.empty())
        surface.read_region_rgba(rect, px);
    return flatten(px, w, h);
}

RgbImage read_composite_image(const doc::Doc& doc, const Rect& rect) {
    const auto img = render::render_document_region(doc, rect);
    const std::size_t w = extent(rect.x0, rect.x1), h = extent(rect.y0, rect.y1);
    std::vector<std::array<float, 4>> px(img.pixels.begin(), img.pixels.end());
    px.resize(w * h, std::array<float, 4>{0, 0, 0, 0});
    return flatten(px, w, h);
}

RgbImage downsample_rgb_planes(const RgbImage& in, std::size_t factor) {
    const std::size_t a = std::max<std::size_t>(factor, 1);
    RgbImage out{(in.width + a - 1) / a, (in.height + a - 1) / a, {}};
    out.rgb.assign(out.width * out.height * 3, 0.0f);
    for (std::size_t oy = 0; oy < out.height; ++oy)
        for (std::size_t ox = 0; ox < out.width; ++ox) {
            std::array<float, 3> sum{};
            std::size_t n = 0;
            for (std::size_t y = oy * a; y < std::min(in.height, oy * a + a); ++y)
                for (std::size_t x = ox * a; x < std::min(in.width, ox * a + a); ++x, ++n)
                    for (std::size_t k = 0; k < 3; ++k)
                        sum[k] += in.rgb[(y * in.width + x) * 3 + k];
            for (std::size_t k = 0; k < 3; ++k)
                out.rgb[(oy * out.width + ox) * 3 + k] = n ? sum[k] / static_cast<float>(n) : 0.0f;
        }
    return out;
}

std::vector<RgbImage> par_read_rgba_strips(const ImageReader& read, const Rect& r,
                                           std::size_t factor) {
    const std::size_t a = std::max<std::size_t>(factor, 2);
    const std::size_t m = (extent(r.y0, r.y1) + a - 1) / a;
    const std::size_t u = (64 + a - 1) / a;
    const std::size_t n = (m + u - 1) / u;
    std::vector<RgbImage> out(n);
    for_range(n, [&](std::size_t f) {
        const std::int64_t y0 = r.y0 + static_cast<std::int64_t>(a * u * f);
        const std::int64_t y1 = std::min<std::int64_t>(
            r.y1, r.y0 + static_cast<std::int64_t>(a * std::min(m, u * (f + 1))));
        out[f] = downsample_rgb_planes(
            read(Rect{r.x0, static_cast<std::int32_t>(y0), r.x1, static_cast<std::int32_t>(y1)}),
            a);
    });
    return out;
}

std::vector<RgbImage> par_read_rgba_surface(const Surface& surface, const Rect& rect,
                                            std::size_t factor) {
    return par_read_rgba_strips([&](const Rect& s) { return read_surface_image(surface, s); }, rect,
                                factor);
}

std::vector<RgbImage> par_read_rgba_composite(const doc::Doc& doc, const Rect& rect,
                                              std::size_t factor) {
    return par_read_rgba_strips([&](const Rect& s) { return read_composite_image(doc, s); }, rect,
                                factor);
}

RgbImage read_image_scaled(const ImageReader& read, const Rect& rect, std::size_t factor) {
    if (factor < 2)
        return read(rect);
    RgbImage out{(extent(rect.x0, rect.x1) + factor - 1) / factor, 0, {}};
    for (RgbImage& s : par_read_rgba_strips(read, rect, factor)) {
        out.height += s.height;
        out.rgb.insert(out.rgb.end(), s.rgb.begin(), s.rgb.end());
    }
    return out;
}

bool par_restore_alpha_tiles(std::vector<AlphaRestoreItem>& items, const Surface& unfiltered,
                             const CancelFn& cancel) {
    const auto l = static_cast<std::size_t>(unfiltered.samples_per_pixel());
    std::atomic<bool> all{true};
    for_range(items.size(), [&](std::size_t i) {
        if (cancel && cancel()) {
            all = false;
            return;
        }
        AlphaRestoreItem& it = items[i];
        const auto a = unfiltered.read_region(it.rect);
        auto p = it.tile.read_region(it.rect);
        const std::size_t n = std::min(a.size() / l, p.size() / l);
        for (std::size_t k = 0; k < n; ++k)
            p[k * l + l - 1] = a[k * l + l - 1];
        it.tile.write_region(it.rect, p);
    });
    return all.load();
}

tl::expected<void, TileOpError> restore_filtered_alpha(const Surface& unfiltered, Surface& filtered,
                                                       const CancelFn& cancel) {
    const PixelFormat& u = unfiltered.format();
    const PixelFormat& f = filtered.format();
    if (!(u == f) || !f.alpha)
        return {};
    std::vector<AlphaRestoreItem> items;
    for (const auto& [key, tile] : filtered.tiles()) {
        if (filtered.shares_tile_with(unfiltered, key))
            continue;
        Surface one = filtered;
        for (const auto& [k2, t2] : filtered.tiles())
            if (!(k2 == key))
                one.remove_tile(k2);
        items.push_back({raster::tile_rect(key), std::move(one)});
    }
    const bool done = par_restore_alpha_tiles(items, unfiltered, cancel);
    for (auto& it : items) {
        const raster::TileKey key{raster::tile_of(it.rect.x0), raster::tile_of(it.rect.y0)};
        if (const raster::SharedTile* t = it.tile.tile(key.tx, key.ty))
            filtered.insert_tile(key, *t);
    }
    filtered.prune_uniform_tiles();
    if (!done)
        return tl::unexpected(TileOpError::cancelled());
    return {};
}

}  // namespace velmora::tileops
