// Rectangle reads and writes of a surface, as normalised floats or as raw stored bytes, run
// tile by tile on the shared pool. Each tile is handled by one task and every task writes only
// its own part of the output, so the bytes never depend on the thread count.
#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cstring>
#include <new>

#include "kernels.hpp"
#include "surface_detail.hpp"
#include "velmora/color/pixel.hpp"

namespace velmora::raster {

namespace detail {

std::vector<TileKey> keys_of(const TileRange& r, std::int32_t last_ty) {
    std::vector<TileKey> keys;
    TileRange limited = r;
    limited.ty1 = std::min(r.ty1, last_ty);
    if (limited.ty1 < limited.ty0)
        return keys;
    keys.reserve(static_cast<std::size_t>(limited.count()));
    for_each_key(limited, [&](TileKey k) { keys.push_back(k); });
    return keys;
}

void run_tiles(std::size_t n, bool parallel, const std::function<void(std::size_t)>& f) {
    if (!parallel || n < 2) {
        for (std::size_t i = 0; i < n; ++i)
            f(i);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i)
                              f(i);
                      });
}

}  // namespace detail

namespace {

using detail::SurfaceAccess;

// The tiles of a rect's tile range as a grid (tile rows x tile columns), each with the bytes of
// its stored tile or null. Rows of the rect are walked in bands that stay inside one tile row, so
// every task reads and writes long contiguous runs of the caller's buffer.
struct Grid {
    Rect rect;
    detail::TileRange range;
    std::size_t cols = 0;
    std::size_t bpp = 0;
    std::vector<std::uint8_t*> data;  // row-major over the range, null where no tile is stored

    std::uint8_t* at(std::int32_t ty, std::size_t col) const {
        return data[static_cast<std::size_t>(static_cast<std::int64_t>(ty) - range.ty0) * cols +
                    col];
    }

    // Calls seg(tile bytes of the segment or null, buffer pixel index, pixel count) for each
    // segment of row y, left to right.
    template <class Seg>
    void row(std::int32_t y, Seg&& seg) const {
        const std::int32_t ty = tile_of(y);
        const std::uint64_t base =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(y) - rect.y0) * rect.width();
        for (std::size_t c = 0; c < cols; ++c) {
            const Rect tr = tile_rect(
                {static_cast<std::int32_t>(range.tx0 + static_cast<std::int64_t>(c)), ty});
            const std::int32_t x0 = std::max(tr.x0, rect.x0), x1 = std::min(tr.x1, rect.x1);
            if (x0 >= x1)
                continue;
            std::uint8_t* t = at(ty, c);
            if (t)
                t += (static_cast<std::size_t>(static_cast<std::int64_t>(y) - tr.y0) * kTileSide +
                      static_cast<std::size_t>(static_cast<std::int64_t>(x0) - tr.x0)) *
                     bpp;
            seg(t, base + static_cast<std::uint64_t>(static_cast<std::int64_t>(x0) - rect.x0),
                static_cast<std::size_t>(static_cast<std::int64_t>(x1) - x0));
        }
    }
};

// Grid of the stored tiles of `rect` up to row `y_end` (exclusive); null where none is stored.
// Columns whose first pixel lies beyond `max_pixels` of the first row are left out, so a very wide
// rect read into a short buffer does not walk tiles it cannot fill.
Grid stored_grid(const Surface& s, const Rect& rect, std::int32_t y_end,
                 std::uint64_t max_pixels = UINT64_MAX) {
    Grid g{rect, *detail::tile_range(rect), 0, static_cast<std::size_t>(s.bytes_per_pixel()), {}};
    g.range.ty1 = std::min(g.range.ty1, tile_of(y_end - 1));
    if (max_pixels < rect.width())
        g.range.tx1 =
            tile_of(static_cast<std::int32_t>(rect.x0 + static_cast<std::int64_t>(max_pixels)));
    g.cols = static_cast<std::size_t>(static_cast<std::int64_t>(g.range.tx1) - g.range.tx0 + 1);
    g.data.reserve(static_cast<std::size_t>(g.range.count()));
    detail::for_each_key(g.range, [&](TileKey k) {
        const SharedTile* t = s.tile(k.tx, k.ty);
        g.data.push_back(t ? const_cast<std::uint8_t*>((*t)->data()) : nullptr);
    });
    return g;
}

// Runs band(y0, y1) over rows [rect.y0, y_end) in bands of at least 64k pixels that stay inside
// one tile row, on the pool when the rect is large.
void for_each_band(const Rect& rect, std::int32_t y_end,
                   const std::function<void(std::int32_t, std::int32_t)>& band) {
    const std::uint64_t per =
        std::clamp<std::uint64_t>(65536 / std::max<std::uint64_t>(rect.width(), 1), 1, 256);
    std::vector<std::pair<std::int32_t, std::int32_t>> bands;
    for (std::int64_t y = rect.y0; y < y_end;) {
        const std::int64_t tile_end = (y >> kTileShift << kTileShift) + kTileSide;
        const std::int64_t e =
            std::min<std::int64_t>({tile_end, y + static_cast<std::int64_t>(per), y_end});
        bands.emplace_back(static_cast<std::int32_t>(y), static_cast<std::int32_t>(e));
        y = e;
    }
    const bool parallel = detail::region_size(rect, 1).value_or(0) >= detail::kParallelPixels;
    detail::run_tiles(bands.size(), parallel,
                      [&](std::size_t i) { band(bands[i].first, bands[i].second); });
}

// Last row (exclusive) of the rect whose samples fit in a buffer of `size` elements.
std::int32_t fitting_end(const Rect& rect, std::size_t per_pixel, std::size_t size) {
    const std::uint64_t row = static_cast<std::uint64_t>(rect.width()) * per_pixel;
    const std::uint64_t rows = row == 0 ? 0 : (size + row - 1) / row;
    return static_cast<std::int32_t>(std::min<std::int64_t>(
        rect.y1, static_cast<std::int64_t>(rect.y0) +
                     static_cast<std::int64_t>(std::min<std::uint64_t>(rows, 1ull << 33))));
}

// Creates every tile of `rect` in `s` and makes it exclusive, on the pool; fully covered tiles
// are left unfilled when `full_overwrite`. Returns the grid of their bytes.
Grid acquire_tiles(Surface& s, const Rect& rect, bool full_overwrite) {
    Grid g{rect, *detail::tile_range(rect), 0, static_cast<std::size_t>(s.bytes_per_pixel()), {}};
    g.cols = static_cast<std::size_t>(static_cast<std::int64_t>(g.range.tx1) - g.range.tx0 + 1);
    TileMap& tiles = SurfaceAccess::tiles(s);
    const auto keys = detail::keys_of(g.range, g.range.ty1);
    std::vector<SharedTile*> slots;
    slots.reserve(keys.size());
    for (TileKey k : keys)
        slots.push_back(&tiles[k]);
    g.data.assign(keys.size(), nullptr);
    const auto format = s.format();
    const auto def = s.default_pixel();
    std::atomic<bool> failed{false};
    detail::run_tiles(keys.size(), keys.size() >= 4, [&](std::size_t i) {
        SharedTile& t = *slots[i];
        const Rect tr = tile_rect(keys[i]);
        const bool whole = full_overwrite && detail::intersect(tr, rect) == tr;
        SharedTile fresh;
        try {
            if (!t) {
                fresh = whole ? SharedTile(Tile::allocate(kTilePixels * def.size(), false))
                              : Tile::from_pixel(format, def);
            } else if (!detail::is_exclusive(t)) {
                fresh =
                    whole ? SharedTile(Tile::allocate(t->size(), false)) : detail::copy_tile(*t);
            }
        } catch (const std::bad_alloc&) {
        }
        if (fresh) {
            t = std::move(fresh);
        } else if (!t || !detail::is_exclusive(t)) {
            failed = true;
            return;
        }
        g.data[i] = t->data();
    });
    if (failed) {
        std::erase_if(tiles, [](const TileMap::value_type& e) { return !e.second; });
        throw std::bad_alloc();
    }
    return g;
}

}  // namespace

// ---- Float reads ----------------------------------------------------------------------------

std::size_t Surface::read_region_into(const Rect& rect, std::span<float> out) const {
    if (rect.is_empty())
        return 0;
    const auto spp = static_cast<std::size_t>(samples_per_pixel());
    const auto def = default_pixel_f32();
    const bool zero_default = detail::all_zero(default_);
    const std::int32_t y_end = fitting_end(rect, spp, out.size());
    if (y_end <= rect.y0)
        return 0;
    const Grid g = stored_grid(*this, rect, y_end, out.size() / spp);
    const SampleFormat sf = format_.sample;
    for_each_band(rect, y_end, [&](std::int32_t y0, std::int32_t y1) {
        for (std::int32_t y = y0; y < y1; ++y) {
            g.row(y, [&](const std::uint8_t* t, std::uint64_t px, std::size_t n) {
                if (!t && zero_default)
                    return;
                if ((px + n) * spp > out.size())
                    return;  // a segment that does not fit
                float* dst = out.data() + px * spp;
                if (t)
                    detail::decode_samples(sf, t, dst, n * spp);
                else
                    detail::repeat_pixel(dst, def.data(), spp, n);
            });
        }
    });
    const auto total = detail::region_size(rect, spp);
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(total.value_or(UINT64_MAX), out.size()));
}

std::vector<float> Surface::read_region(const Rect& rect) const {
    std::vector<float> out(
        detail::checked_count(rect, static_cast<std::uint64_t>(samples_per_pixel()), sizeof(float)),
        0.0f);
    read_region_into(rect, out);
    return out;
}

tl::expected<std::vector<float>, SurfaceAllocError> Surface::try_read_region(
    const Rect& rect) const {
    const auto count = detail::region_size(rect, static_cast<std::uint64_t>(samples_per_pixel()));
    if (!count || *count > std::vector<float>().max_size())
        return tl::unexpected(SurfaceAllocError::too_large());
    std::vector<float> out;
    try {
        out.assign(static_cast<std::size_t>(*count), 0.0f);
    } catch (const std::bad_alloc&) {
        return tl::unexpected(SurfaceAllocError::out_of_memory(*count * sizeof(float)));
    }
    read_region_into(rect, out);
    return out;
}

void Surface::read_region_to_vec(const Rect& rect, std::vector<float>& out) const {
    out.clear();
    out.resize(
        detail::checked_count(rect, static_cast<std::uint64_t>(samples_per_pixel()), sizeof(float)),
        0.0f);
    read_region_into(rect, out);
}

// ---- Float writes ---------------------------------------------------------------------------

namespace {

void check_length(const char* what, std::size_t given, std::optional<std::uint64_t> expected) {
    if (!expected || given != *expected)
        throw SurfaceMisuse(fmt::format("{}: {} != {}", what, given,
                                        expected ? fmt::to_string(*expected) : "overflow"));
}

// Encodes the samples of `rect` into the acquired tiles, band by band on the pool.
void encode_into(const Grid& g, std::span<const float> samples, std::size_t spp, SampleFormat sf) {
    for_each_band(g.rect, g.rect.y1, [&](std::int32_t y0, std::int32_t y1) {
        for (std::int32_t y = y0; y < y1; ++y)
            g.row(y, [&](std::uint8_t* t, std::uint64_t px, std::size_t n) {
                detail::encode_samples(sf, samples.data() + px * spp, t, n * spp);
            });
    });
}

}  // namespace

void Surface::write_region(const Rect& rect, std::span<const float> samples) {
    const auto spp = static_cast<std::size_t>(samples_per_pixel());
    check_length("region data length mismatch", samples.size(), detail::region_size(rect, spp));
    if (rect.is_empty())
        return;
    encode_into(acquire_tiles(*this, rect, true), samples, spp, format_.sample);
}

void Surface::write_region_parallel(const Rect& rect, std::span<const float> samples) {
    // The plain write already runs on the pool.
    write_region(rect, samples);
}

tl::expected<void, SurfaceAllocError> Surface::try_write_region(const Rect& rect,
                                                                std::span<const float> samples) {
    const auto spp = static_cast<std::size_t>(samples_per_pixel());
    const auto count = detail::region_size(rect, spp);
    if (!count || samples.size() != *count)
        return tl::unexpected(SurfaceAllocError::too_large());
    if (rect.is_empty())
        return {};
    // Every tile is acquired before anything is written: a failure leaves the earlier tiles
    // created or unshared, but no pixel changed.
    Grid g{rect, *detail::tile_range(rect), 0, default_.size(), {}};
    g.cols = static_cast<std::size_t>(static_cast<std::int64_t>(g.range.tx1) - g.range.tx0 + 1);
    for (TileKey k : detail::keys_of(g.range, g.range.ty1)) {
        auto b = try_tile_mut(k.tx, k.ty);
        if (!b)
            return tl::unexpected(b.error());
        g.data.push_back(b->data());
    }
    encode_into(g, samples, spp, format_.sample);
    return {};
}

// ---- Raw bytes ------------------------------------------------------------------------------

std::vector<std::uint8_t> Surface::read_interleaved(const Rect& rect) const {
    const std::size_t bpp = default_.size();
    std::vector<std::uint8_t> out(detail::checked_count(rect, bpp, 1), 0);
    if (rect.is_empty())
        return out;
    const Grid g = stored_grid(*this, rect, rect.y1);
    for_each_band(rect, rect.y1, [&](std::int32_t y0, std::int32_t y1) {
        for (std::int32_t y = y0; y < y1; ++y)
            g.row(y, [&](const std::uint8_t* t, std::uint64_t px, std::size_t n) {
                if (t)
                    std::memcpy(out.data() + px * bpp, t, n * bpp);
                else
                    detail::repeat_pixel(out.data() + px * bpp, default_.data(), bpp, n);
            });
    });
    return out;
}

void Surface::write_interleaved(const Rect& rect, std::span<const std::uint8_t> bytes) {
    const std::size_t bpp = default_.size();
    check_length("interleaved length mismatch", bytes.size(), detail::region_size(rect, bpp));
    if (rect.is_empty())
        return;
    const Grid g = acquire_tiles(*this, rect, true);
    for_each_band(rect, rect.y1, [&](std::int32_t y0, std::int32_t y1) {
        for (std::int32_t y = y0; y < y1; ++y)
            g.row(y, [&](std::uint8_t* t, std::uint64_t px, std::size_t n) {
                std::memcpy(t, bytes.data() + px * bpp, n * bpp);
            });
    });
}

// ---- Fill and sampling ----------------------------------------------------------------------

void Surface::fill_rect(const Rect& rect, std::span<const float> pixel) {
    const auto spp = static_cast<std::size_t>(samples_per_pixel());
    if (pixel.size() < spp)
        throw SurfaceMisuse(
            fmt::format("fill pixel has {} samples, the format needs {}", pixel.size(), spp));
    std::vector<std::uint8_t> px(default_.size(), 0);
    color::encode_pixel(format_, pixel.first(spp), px);
    const auto range = detail::tile_range(rect);
    if (!range)
        return;
    // Every key of the range gets a map entry: a range no memory could hold is refused up front
    // instead of running until memory is exhausted.
    if (range->count() > detail::kMaxTileKeys)
        throw CapacityOverflow();
    const std::size_t bpp = default_.size();
    SharedTile fill;
    detail::for_each_key(*range, [&](TileKey k) {
        const Rect tr = tile_rect(k);
        const Rect ov = detail::intersect(tr, rect);
        if (ov.is_empty())
            return;
        if (ov == tr) {
            if (!fill)
                fill = Tile::from_pixel(format_, px);
            tiles_[k] = fill;
            return;
        }
        std::uint8_t* t = tile_mut(k.tx, k.ty).data();
        for (std::int32_t y = ov.y0; y < ov.y1; ++y)
            detail::repeat_pixel(t + (static_cast<std::size_t>(y - tr.y0) * kTileSide +
                                      static_cast<std::size_t>(ov.x0 - tr.x0)) *
                                         bpp,
                                 px.data(), bpp, ov.width());
    });
}

float Surface::sample_channel(std::int32_t y, std::int32_t first_x, std::int32_t step, int channel,
                              std::span<float> out) const {
    const auto spp = static_cast<std::size_t>(samples_per_pixel());
    if (channel < 0 || static_cast<std::size_t>(channel) >= spp)
        throw SurfaceMisuse(fmt::format("channel {} of a pixel with {} samples", channel, spp));
    const auto ch = static_cast<std::size_t>(channel);
    const float def = color::sample_to_f32(default_, format_.sample, ch);
    if (out.empty())
        return def;
    const std::int64_t st = step < 1 ? 1 : step;
    std::int64_t x = first_x;
    std::size_t i = 0;
    while (i < out.size()) {
        if (x > INT32_MAX) {
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(i), out.end(), def);
            break;
        }
        const std::int64_t start = (x >> 8) << 8;
        const std::int64_t run_len = (start + 256 - x + st - 1) / st;
        const std::size_t run =
            static_cast<std::size_t>(std::min<std::int64_t>(run_len, out.size() - i));
        const SharedTile* t = tile(tile_of(static_cast<std::int32_t>(x)), tile_of(y));
        for (std::size_t j = 0; j < run; ++j) {
            if (!t) {
                out[i + j] = def;
                continue;
            }
            const std::size_t px =
                static_cast<std::size_t>(y & 255) * kTileSide +
                static_cast<std::size_t>(x + static_cast<std::int64_t>(j) * st - start);
            out[i + j] = color::sample_to_f32((*t)->bytes(), format_.sample, px * spp + ch);
        }
        i += run;
        x += static_cast<std::int64_t>(run) * st;
    }
    return def;
}

}  // namespace velmora::raster
