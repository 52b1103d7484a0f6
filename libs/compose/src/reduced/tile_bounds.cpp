// Content bounds of surfaces from a process-wide memo of each stored tile's bounds against a
// default pixel. A tile is known by its shared storage. The memo holds a strong reference: the
// surfaces write a tile in place whenever they hold its only strong reference, so a weak one
// would not stop an in-place edit from going unseen; with the memo's reference any edit moves
// the pixels to new storage. Entries that only the memo still holds are dropped at each sweep.
#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "mask_cache_detail.hpp"
#include "velmora/compose/mask_cache.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::compose {

namespace {

struct BoundsEntry {
    raster::SharedTile tile;
    std::vector<std::uint8_t> default_bytes;
    std::optional<raster::TileBounds> bounds;
};

/// Entries past which a sweep runs, at least; kept low because swept entries hold memory.
constexpr std::size_t kSweepFloor = 64;

class TileBoundsCache {
public:
    Rect bounds_of(const raster::Surface& s) {
        if (s.tile_count() == 0)
            return Rect{0, 0, 0, 0};
        const auto def = s.default_pixel();
        std::lock_guard guard(lock_);
        sweep();
        Rect out{0, 0, 0, 0};
        bool any = false;
        for (const auto& [key, tile] : s.tiles()) {
            if (!tile)
                continue;
            const auto b = local_bounds(tile, def);
            if (!b)
                continue;
            const Rect t = raster::tile_rect(key);
            const Rect r{sat_add(t.x0, b->x0), sat_add(t.y0, b->y0), sat_add(t.x0, b->x1),
                         sat_add(t.y0, b->y1)};
            out = any ? Rect{std::min(out.x0, r.x0), std::min(out.y0, r.y0), std::max(out.x1, r.x1),
                             std::max(out.y1, r.y1)}
                      : r;
            any = true;
        }
        return out;
    }

    bool holds(const raster::Tile* tile) {
        std::lock_guard guard(lock_);
        const auto it = entries_.find(tile);
        return it != entries_.end() && it->second.tile.get() == tile;
    }

private:
    static std::int32_t sat_add(std::int32_t a, std::int32_t b) {
        return std::int32_t(std::clamp<std::int64_t>(std::int64_t(a) + b, INT32_MIN, INT32_MAX));
    }
    void sweep() {
        if (entries_.size() <= threshold_)
            return;
        std::erase_if(entries_, [](const auto& kv) { return kv.second.tile.use_count() <= 1; });
        threshold_ = std::max<std::size_t>(2 * entries_.size(), kSweepFloor);
    }
    std::optional<raster::TileBounds> local_bounds(const raster::SharedTile& tile,
                                                   std::span<const std::uint8_t> def) {
        auto& e = entries_[tile.get()];
        const bool valid =
            e.tile == tile &&
            std::equal(e.default_bytes.begin(), e.default_bytes.end(), def.begin(), def.end());
        if (!valid) {
            e.tile = tile;
            e.default_bytes.assign(def.begin(), def.end());
            e.bounds = raster::tile_content_bounds(tile->bytes(), def);
        }
        return e.bounds;
    }
    std::mutex lock_;
    std::unordered_map<const raster::Tile*, BoundsEntry> entries_;
    std::size_t threshold_ = 0;
};

TileBoundsCache& tile_bounds_cache() {
    static TileBoundsCache cache;
    return cache;
}

}  // namespace

Rect content_bounds_cached(const raster::Surface& surface) {
    return tile_bounds_cache().bounds_of(surface);
}

namespace detail {
bool bounds_memo_holds(const raster::Tile* tile) {
    return tile_bounds_cache().holds(tile);
}
}  // namespace detail

std::uint64_t surface_bytes(const raster::Surface& surface) {
    std::uint64_t n = surface.default_pixel().size();
    for (const auto& [key, tile] : surface.tiles())
        if (tile)
            n = std::min<std::uint64_t>(n + tile->size(), UINT64_MAX - 1);
    return n;
}

}  // namespace velmora::compose
