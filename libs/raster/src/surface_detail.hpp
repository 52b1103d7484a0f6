// Helpers shared by the surface's source files: tile ranges, clipping, exclusive tiles and the
// parallel schedule over a list of tiles.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "velmora/raster/surface.hpp"

namespace velmora::raster::detail {

/// Inclusive tile range of a non-empty rect.
struct TileRange {
    std::int32_t tx0, ty0, tx1, ty1;
    std::uint64_t count() const {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(tx1) - tx0 + 1) *
               static_cast<std::uint64_t>(static_cast<std::int64_t>(ty1) - ty0 + 1);
    }
};

inline std::optional<TileRange> tile_range(const Rect& r) {
    if (r.is_empty())
        return std::nullopt;
    return TileRange{tile_of(r.x0), tile_of(r.y0), tile_of(r.x1 - 1), tile_of(r.y1 - 1)};
}

inline Rect intersect(const Rect& a, const Rect& b) {
    return Rect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                std::min(a.y1, b.y1)};
}

/// Visits the keys of a range: ty ascending outside, tx ascending inside.
template <class F>
void for_each_key(const TileRange& r, F&& f) {
    for (std::int64_t ty = r.ty0; ty <= r.ty1; ++ty)
        for (std::int64_t tx = r.tx0; tx <= r.tx1; ++tx)
            f(TileKey{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)});
}

/// True when nobody else holds the tile. The fence pairs with the release of the last other
/// holder's reference, so its reads happen before our writes.
inline bool is_exclusive(const SharedTile& t) {
    if (t.use_count() != 1)
        return false;
#if !defined(__SANITIZE_THREAD__)  // the thread sanitizer cannot model fences
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
    return true;
}

/// A new tile holding a copy of `t`'s bytes; throws std::bad_alloc when memory runs out.
SharedTile copy_tile(const Tile& t);

/// Makes the handle exclusive, copying the tile when it is shared.
inline Tile& make_exclusive(SharedTile& t) {
    if (!is_exclusive(t))
        t = copy_tile(*t);
    return *t;
}

/// Bytes in a region of `bpp`-byte pixels, or none when the size overflows 64 bits.
inline std::optional<std::uint64_t> region_size(const Rect& r, std::uint64_t per_pixel) {
    const unsigned __int128 n = static_cast<unsigned __int128>(r.width()) * r.height() * per_pixel;
    if (n >> 64)
        return std::nullopt;
    return static_cast<std::uint64_t>(n);
}

/// Number of elements of a plain-form buffer, throwing `CapacityOverflow` when it cannot exist.
std::size_t checked_count(const Rect& r, std::uint64_t per_pixel, std::size_t element_size);

/// True when every byte of the pixel is zero.
inline bool all_zero(std::span<const std::uint8_t> p) {
    return std::all_of(p.begin(), p.end(), [](std::uint8_t b) { return b == 0; });
}

/// True when every pixel of the buffer equals `pixel`.
bool tile_is_uniform_of(std::span<const std::uint8_t> tile, std::span<const std::uint8_t> pixel);

}  // namespace velmora::raster::detail

namespace velmora::raster::detail {

/// Access to the surface's private state for the source files of this library.
struct SurfaceAccess {
    static TileMap& tiles(Surface& s) { return s.tiles_; }
    static Surface make(const PixelFormat& f, std::vector<std::uint8_t> default_bytes) {
        return Surface(f, std::move(default_bytes));
    }
};

/// Keys of a range in walk order (ty outer, tx inner), limited to tile rows up to `last_ty`.
std::vector<TileKey> keys_of(const TileRange& r, std::int32_t last_ty);

/// Most tile keys one operation may store: 2^26 map entries already take gigabytes.
inline constexpr std::uint64_t kMaxTileKeys = std::uint64_t{1} << 26;

/// Below this many pixels a region operation runs on the calling thread.
inline constexpr std::uint64_t kParallelPixels = 1u << 17;

/// Runs f(i) for i in [0, n) on the shared pool when `parallel`, else in order on this thread.
void run_tiles(std::size_t n, bool parallel, const std::function<void(std::size_t)>& f);

}  // namespace velmora::raster::detail
