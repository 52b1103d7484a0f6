// The surface: construction, single pixels, tile access with copy-on-write, and the
// whole-surface queries and clean-ups (bounds, pruning, sharing uniform tiles, equality).
#include "velmora/raster/surface.hpp"

#include <cstring>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "surface_detail.hpp"
#include "velmora/color/pixel.hpp"

namespace velmora::raster {

using detail::is_exclusive;

namespace detail {

SharedTile copy_tile(const Tile& t) {
    auto copy = Tile::allocate(t.size(), false);
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy->data(), t.data(), t.size());
    return SharedTile(std::move(copy));
}

std::size_t checked_count(const Rect& r, std::uint64_t per_pixel, std::size_t element_size) {
    const auto n = region_size(r, per_pixel);
    if (!n ||
        *n > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / element_size)
        throw CapacityOverflow();
    return static_cast<std::size_t>(*n);
}

bool tile_is_uniform_of(std::span<const std::uint8_t> tile, std::span<const std::uint8_t> pixel) {
    const std::size_t bpp = pixel.size();
    if (bpp == 0 || tile.size() % bpp != 0)
        return false;
    // Compare the first row against the pixel, then every row against the first.
    const std::size_t row = std::min(tile.size(), bpp * kTileSide);
    for (std::size_t i = 0; i < row; i += bpp)
        if (std::memcmp(tile.data() + i, pixel.data(), bpp) != 0)
            return false;
    for (std::size_t off = row; off < tile.size(); off += row)
        if (std::memcmp(tile.data() + off, tile.data(), std::min(row, tile.size() - off)) != 0)
            return false;
    return true;
}

}  // namespace detail

Surface::Surface() : Surface(PixelFormat{}, std::vector<std::uint8_t>(4, 0)) {}

Surface::Surface(const PixelFormat& format, std::vector<std::uint8_t> default_bytes)
    : format_(format), default_(std::move(default_bytes)) {}

Surface Surface::new_filled(const PixelFormat& format, std::span<const float> pixel) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(format.bytes_per_pixel()), 0);
    color::encode_pixel(format, pixel, bytes);
    return Surface(format, std::move(bytes));
}

Surface Surface::new_transparent(const PixelFormat& format) {
    return Surface(
        format, std::vector<std::uint8_t>(static_cast<std::size_t>(format.bytes_per_pixel()), 0));
}

Surface Surface::from_samples(const PixelFormat& format, const Rect& rect,
                              std::span<const std::uint8_t> bytes) {
    Surface s = new_transparent(format);
    s.write_interleaved(rect, bytes);
    return s;
}

std::vector<float> Surface::default_pixel_f32() const {
    std::vector<float> out(static_cast<std::size_t>(samples_per_pixel()));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = color::sample_to_f32(default_, format_.sample, i);
    return out;
}

// ---- Pixels -------------------------------------------------------------------------------

void Surface::get_pixel(std::int32_t x, std::int32_t y, std::span<float> out) const {
    const auto bpp = static_cast<std::size_t>(bytes_per_pixel());
    std::span<const std::uint8_t> px = default_;
    if (const SharedTile* t = tile(tile_of(x), tile_of(y))) {
        const std::size_t index = static_cast<std::size_t>(y & 255) * kTileSide + (x & 255);
        px = (*t)->bytes().subspan(index * bpp, bpp);
    }
    const std::size_t n = std::min(out.size(), static_cast<std::size_t>(samples_per_pixel()));
    for (std::size_t i = 0; i < n; ++i)
        out[i] = color::sample_to_f32(px, format_.sample, i);
}

void Surface::set_pixel(std::int32_t x, std::int32_t y, std::span<const float> samples) {
    const auto bpp = static_cast<std::size_t>(bytes_per_pixel());
    auto bytes = tile_mut(tile_of(x), tile_of(y));
    const std::size_t index = static_cast<std::size_t>(y & 255) * kTileSide + (x & 255);
    color::encode_pixel(format_, samples, bytes.subspan(index * bpp, bpp));
}

std::array<float, 4> Surface::pixel_rgba(std::int32_t x, std::int32_t y) const {
    std::array<float, 5> px{};
    get_pixel(x, y, px);
    return color::pixel_to_rgba(format_, px);
}

// ---- Tiles --------------------------------------------------------------------------------

const SharedTile* Surface::tile(std::int32_t tx, std::int32_t ty) const {
    auto it = tiles_.find(TileKey{tx, ty});
    return it == tiles_.end() ? nullptr : &it->second;
}

std::span<std::uint8_t> Surface::tile_mut(std::int32_t tx, std::int32_t ty) {
    auto [it, inserted] = tiles_.try_emplace(TileKey{tx, ty});
    if (inserted) {
        try {
            it->second = Tile::from_pixel(format_, default_);
        } catch (...) {
            tiles_.erase(it);
            throw;
        }
    }
    return detail::make_exclusive(it->second).bytes_mut();
}

tl::expected<std::span<std::uint8_t>, SurfaceAllocError> Surface::try_tile_mut(std::int32_t tx,
                                                                               std::int32_t ty) {
    const TileKey key{tx, ty};
    auto it = tiles_.find(key);
    if (it != tiles_.end()) {
        SharedTile& t = it->second;
        if (is_exclusive(t))
            return t->bytes_mut();
        auto copy = Tile::allocate(t->size(), false);
        if (!copy)
            return tl::unexpected(SurfaceAllocError::out_of_memory(t->size()));
        std::memcpy(copy->data(), t->data(), t->size());
        t = SharedTile(std::move(copy));
        return t->bytes_mut();
    }
    auto fresh = tile_buffer_filled(format_, default_);
    if (!fresh)
        return tl::unexpected(fresh.error());
    auto& slot = tiles_[key];
    slot = SharedTile(std::move(*fresh));
    return slot->bytes_mut();
}

void Surface::insert_tile(TileKey key, SharedTile tile) {
    // Every access trusts a stored tile's length, so a wrong one is refused here.
    const std::size_t want = kTilePixels * default_.size();
    if (!tile || tile->size() != want)
        throw SurfaceMisuse(fmt::format("tile of {} bytes inserted, the format needs {}",
                                        tile ? tile->size() : 0, want));
    tiles_[key] = std::move(tile);
}

void Surface::remove_tile(TileKey key) {
    tiles_.erase(key);
}

std::vector<KeyedTile> Surface::take_tiles_in(const Rect& rect) {
    auto taken = try_take_tiles_in(rect);
    if (taken)
        return std::move(*taken);
    if (taken.error().kind() == SurfaceAllocError::Kind::TooLarge)
        throw CapacityOverflow();
    throw std::bad_alloc();
}

tl::expected<std::vector<KeyedTile>, SurfaceAllocError> Surface::try_take_tiles_in(
    const Rect& rect) {
    const auto range = detail::tile_range(rect);
    if (!range)
        return std::vector<KeyedTile>{};
    const std::uint64_t count = range->count();
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(KeyedTile))
        return tl::unexpected(SurfaceAllocError::too_large());
    std::vector<KeyedTile> out;
    try {
        out.reserve(static_cast<std::size_t>(count));
    } catch (const std::exception&) {
        return tl::unexpected(SurfaceAllocError::out_of_memory(count * sizeof(KeyedTile)));
    }
    SharedTile def;
    bool missing = false;
    detail::for_each_key(*range, [&](TileKey k) { missing = missing || !tiles_.count(k); });
    if (missing) {
        auto t = tile_buffer_filled(format_, default_);
        if (!t)
            return tl::unexpected(t.error());
        def = SharedTile(std::move(*t));
    }
    detail::for_each_key(*range, [&](TileKey k) {
        auto node = tiles_.extract(k);
        out.emplace_back(k, node ? std::move(node.mapped()) : def);
    });
    return out;
}

bool Surface::shares_tile_with(const Surface& other, TileKey key) const {
    const SharedTile* a = tile(key.tx, key.ty);
    const SharedTile* b = other.tile(key.tx, key.ty);
    return a && b && a->get() == b->get();
}

// ---- Whole-surface queries ------------------------------------------------------------------

Rect Surface::tile_bounds() const {
    Rect r{0, 0, 0, 0};
    bool first = true;
    for (const auto& [k, t] : tiles_) {
        const Rect tr = tile_rect(k);
        if (first) {
            r = tr;
            first = false;
            continue;
        }
        r = Rect{std::min(r.x0, tr.x0), std::min(r.y0, tr.y0), std::max(r.x1, tr.x1),
                 std::max(r.y1, tr.y1)};
    }
    return r;
}

bool Surface::has_tile_in(const Rect& rect) const {
    const auto range = detail::tile_range(rect);
    if (!range)
        return false;
    // Keys are ordered by tx: walk the columns of the range.
    for (auto it = tiles_.lower_bound(TileKey{range->tx0, INT32_MIN});
         it != tiles_.end() && it->first.tx <= range->tx1; ++it) {
        if (it->first.ty >= range->ty0 && it->first.ty <= range->ty1)
            return true;
    }
    return false;
}

}  // namespace velmora::raster
