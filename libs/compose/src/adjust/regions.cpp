// Band column maps of the reduced-resolution renderer, and smart-filter masks: the filtered
// rendering mixed into the unfiltered one by the filter mask, and the mix undone.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "velmora/compose/adjust_regions.hpp"
#include "velmora/doc/mask.hpp"

namespace velmora::compose {

void band_column_runs(std::int64_t offset, std::uint64_t base_column, std::uint64_t limit_column,
                      std::span<const std::uint32_t> map, std::uint64_t first_output_column,
                      std::int64_t source_width, std::vector<ReducedBand>& bands) {
    ReducedBand b;
    b.band_first = std::max<std::int64_t>(offset, 0);
    b.first_column = std::max<std::uint64_t>(base_column, std::uint64_t(b.band_first));
    const std::int64_t band_stop = offset + kReducedBandWidth;
    b.end_column =
        band_stop <= 0 ? 0 : std::min<std::uint64_t>(std::uint64_t(band_stop), limit_column);
    // Only the map entries that exist are read, whatever band the caller passes.
    const std::uint64_t lo = b.first_column - base_column;
    const std::uint64_t hi = std::min<std::uint64_t>(
        b.end_column > base_column ? b.end_column - base_column : 0, map.size());
    for (std::uint64_t k = lo; k < hi; ++k) {
        const auto key = static_cast<std::int64_t>(std::uint64_t(map[k]) - first_output_column);
        if (!b.column_runs.empty() && b.column_runs.back().output_column == key)
            b.column_runs.back().run_weight += 1.0f;
        else
            b.column_runs.push_back({key, 1.0f});
    }
    b.band_end = std::min<std::int64_t>(band_stop, source_width);
    bands.push_back(std::move(b));
}

std::vector<std::int64_t> band_offsets(std::int64_t x0, std::uint64_t base_column,
                                       std::uint64_t limit_column) {
    std::vector<std::int64_t> out;
    const std::int64_t start = std::int64_t(base_column) + x0;
    const std::int64_t down =
        start >= 0 ? start & ~std::int64_t(255) : -((-start + 255) & ~std::int64_t(255));
    for (std::int64_t off = down - x0; off < 0 || std::uint64_t(off) < limit_column;
         off += kReducedBandWidth)
        out.push_back(off);
    return out;
}

namespace {

Rect unite(const Rect& a, const Rect& b) {
    if (a.is_empty())
        return b;
    if (b.is_empty())
        return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

/// Cells of the 256 grid that meet `u`, cut to it, top row first.
std::vector<Rect> cells_of(const Rect& u) {
    std::vector<Rect> out;
    for (std::int64_t ty = u.y0 >> 8; ty <= (std::int64_t(u.y1) - 1) >> 8; ++ty)
        for (std::int64_t tx = u.x0 >> 8; tx <= (std::int64_t(u.x1) - 1) >> 8; ++tx) {
            const auto sat = [](std::int64_t v) {
                return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
            };
            const Rect cell{sat(tx * 256), sat(ty * 256), sat(tx * 256 + 256), sat(ty * 256 + 256)};
            out.push_back(intersect(cell, u));
        }
    return out;
}

float weight(const std::vector<float>& w, std::size_t i) {
    return i < w.size() ? std::clamp(w[i], 0.0f, 1.0f) : 1.0f;
}

/// Forward mix of one pixel of n samples (alpha last when `alpha`).
void mix_pixel(const float* o, const float* f, float t, std::size_t n, bool alpha, float* out) {
    if (!alpha) {
        for (std::size_t k = 0; k < n; ++k)
            out[k] = o[k] + (f[k] - o[k]) * t;
        return;
    }
    const std::size_t c = n - 1;
    const float ao = o[c], af = f[c], a = ao + (af - ao) * t;
    out[c] = a;
    for (std::size_t k = 0; k < c; ++k)
        out[k] =
            a > 0.0f ? std::clamp(((f[k] * af - o[k] * ao) * t + o[k] * ao) / a, 0.0f, 1.0f) : 0.0f;
}

/// The mix undone for one pixel.
void unmix_pixel(const float* o, const float* m, float t, std::size_t n, bool alpha, float* out) {
    const std::size_t c = alpha ? n - 1 : n;
    if (t < 0.0009765625f) {
        if (!alpha || o[c] > 0.0f)
            std::copy(o, o + n, out);
        return;
    }
    if (!alpha) {
        for (std::size_t k = 0; k < n; ++k)
            out[k] = std::clamp((m[k] - o[k]) / t + o[k], 0.0f, 1.0f);
        return;
    }
    const float ao = o[c], am = m[c];
    const float a = std::clamp((am - ao) / t + ao, 0.0f, 1.0f);
    if (!(a > 0.0f))
        return;
    out[c] = a;
    for (std::size_t k = 0; k < c; ++k)
        out[k] = std::clamp(((m[k] * am - o[k] * ao) / t + o[k] * ao) / a, 0.0f, 1.0f);
}

using PixelOp = void (*)(const float*, const float*, float, std::size_t, bool, float*);

/// Cells are worked out in parallel a batch at a time and written in order on this thread.
constexpr std::size_t kCellBatch = 16;

raster::Surface masked_mix(const raster::Surface& o, const raster::Surface& second,
                           const doc::Mask& mask, PixelOp op) {
    const Rect u = unite(o.content_bounds(), second.content_bounds());
    raster::Surface result = second;
    const PixelFormat& fo = o.format();
    const PixelFormat& fs = second.format();
    if (u.is_empty() || fo.alpha != fs.alpha || fo.sample != fs.sample || fo.mode != fs.mode)
        return result;
    const bool may_skip = o.default_pixel_f32() == second.default_pixel_f32() || fo.alpha;
    std::vector<Rect> cells;
    for (const Rect& r : cells_of(u))
        if (o.has_tile_in(r) || second.has_tile_in(r) || !may_skip)
            cells.push_back(r);
    const std::size_t n = fo.samples_per_pixel();
    for (std::size_t b0 = 0; b0 < cells.size(); b0 += kCellBatch) {
        const std::size_t b1 = std::min(cells.size(), b0 + kCellBatch);
        std::vector<std::vector<float>> outs(b1 - b0);
        tbb::parallel_for(b0, b1, [&](std::size_t c) {
            const Rect& r = cells[c];
            const std::vector<float> a = o.read_region(r), s = second.read_region(r);
            std::vector<float> w;
            mask.read_region(r, w);
            std::vector<float>& out = outs[c - b0];
            out.assign(a.size(), 0.0f);
            const std::size_t px = std::min(a.size(), s.size()) / n;
            for (std::size_t i = 0; i < px; ++i)
                op(&a[i * n], &s[i * n], weight(w, i), n, fo.alpha, &out[i * n]);
        });
        for (std::size_t c = b0; c < b1; ++c)
            result.write_region(cells[c], outs[c - b0]);
    }
    result.prune_uniform_tiles();
    return result;
}

}  // namespace

raster::Surface apply_filter_mask(const raster::Surface& unfiltered,
                                  const raster::Surface& filtered, const doc::Mask& mask) {
    return masked_mix(unfiltered, filtered, mask, mix_pixel);
}

raster::Surface unapply_filter_mask(const raster::Surface& unfiltered,
                                    const raster::Surface& masked, const doc::Mask& mask) {
    return masked_mix(unfiltered, masked, mask, unmix_pixel);
}

}  // namespace velmora::compose
