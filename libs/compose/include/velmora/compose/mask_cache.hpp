// Process-wide caches of mask work: the coverage of a layer's masks over a canvas (the layer
// mask and the vector mask, each feathered, multiplied, kept as 16-bit gray), rendered once per
// distinct request even when many band threads ask at once; and the content bounds of stored
// tiles, so a surface's content bounds scan only tiles not seen before.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "velmora/base/types.hpp"

namespace velmora::doc {
struct Layer;
}
namespace velmora::raster {
class Surface;
}

namespace velmora::compose {

/// At most this many coverages are kept, and at most this many bytes of them.
inline constexpr std::size_t kMaskCacheEntries = 64;
inline constexpr std::uint64_t kMaskCacheBytes = 805306368;
/// Render bounds whose working lists (12 bytes per pixel) would pass this are not rendered.
inline constexpr std::uint64_t kMaskCoverageWorkBytes = 536870912;

/// The coverage of the layer's masks over `canvas`: a Grayscale U16 surface in canvas
/// coordinates whose tiles cover only the render bounds (the default pixel is the coverage
/// elsewhere). None unless the layer has an enabled vector mask, or an enabled mask with a
/// finite feather above 0. The caller gets its own copy (tiles shared).
std::optional<raster::Surface> mask_coverage_cached(const doc::Layer& layer, const Rect& canvas);

/// The coverages one render has used, kept until the render ends. The cache may evict an entry
/// (or never store one too large for its budget) while the render still needs it for later
/// tiles; without the hold a document whose coverages pass the budget would be feathered again
/// for every tile.
class CoverageHold {
public:
    std::shared_ptr<const raster::Surface> find(std::uint64_t digest) const;
    void keep(std::uint64_t digest, std::shared_ptr<const raster::Surface> coverage);

private:
    mutable std::shared_mutex lock_;
    std::unordered_map<std::uint64_t, std::shared_ptr<const raster::Surface>> held_;
};

/// The cached coverage itself, shared with the cache; null when the layer needs none. Readers
/// that take it row by row avoid copying it out. With a hold, the render's earlier coverages
/// are served from it first and every coverage handed out is kept in it.
std::shared_ptr<const raster::Surface> shared_mask_coverage(const doc::Layer& layer,
                                                            const Rect& canvas,
                                                            CoverageHold* hold = nullptr);

/// The cached coverage read over `rect`, one value per pixel row by row; none when the layer
/// needs no coverage (see `mask_coverage_cached`). This is what the compositor reads for
/// feathered masks.
std::optional<std::vector<float>> cached_mask_coverage(const doc::Layer& layer, const Rect& rect,
                                                       const Rect& canvas,
                                                       CoverageHold* hold = nullptr);

/// Empties the cache and returns the bytes it held (reported as "mask cache" by the purge
/// command). Renders running meanwhile still hand their result to their callers but do not
/// store it.
std::uint64_t purge_mask_cache();

/// What the cache holds and how many coverages were rendered since the process started.
struct MaskCacheStats {
    std::size_t entries = 0;
    std::uint64_t bytes = 0;
    std::uint64_t renders = 0;
};
MaskCacheStats mask_cache_stats();

/// Bytes of a surface: its default pixel plus every tile it holds, shared tiles in full.
std::uint64_t surface_bytes(const raster::Surface& surface);

/// The same rectangle as `Surface::content_bounds`, scanning only tiles not met before with
/// the same default pixel; (0, 0, 0, 0) when no pixel differs from the default.
Rect content_bounds_cached(const raster::Surface& surface);

}  // namespace velmora::compose
