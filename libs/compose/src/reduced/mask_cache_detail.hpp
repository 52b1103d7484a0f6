// Private pieces of the mask coverage cache: the budget control for tests, and what the tile
// bounds memo holds.
#pragma once

#include <cstdint>

namespace velmora::raster {
class Tile;
}

namespace velmora::compose::detail {

/// True when the tile bounds memo holds a reference to the tile (until its next sweep).
bool bounds_memo_holds(const raster::Tile* tile);

/// Sets the byte budget of the mask coverage cache (`kMaskCacheBytes` until changed) and returns
/// the previous one. Entries already held are trimmed at the next store.
std::uint64_t set_mask_cache_budget(std::uint64_t bytes);

}  // namespace velmora::compose::detail
