// Destructive adjustments over a layer's tiles: the drivers that adjust every tile inside the
// layer's content bounds (in parallel) or the whole layer and its default pixel (in order), and
// the last step of every adjusted rectangle, which mixes by the selection and converts back.
// The adjustment of one rectangle is passed in as a `TileAdjuster`; the engine's tone
// adjustment plugs in there.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/tileops/tile_error.hpp"

namespace velmora::tileops {

/// The adjusted samples of `rect` of a surface (its format, channels then alpha per pixel, ready
/// for `write_region`), mixed by the optional mask. Called from pool threads; must not change
/// the surface.
using TileAdjuster = std::function<std::vector<float>(
    const raster::Surface& surface, const Rect& rect, const raster::Surface* mask)>;

/// Memory an adjustment may materialise from the default pixel: 1 GiB.
inline constexpr std::uint64_t kTileGrowthLimit = 1073741824;

/// Adjusts every tile that meets the surface's content bounds, in parallel; pixels outside the
/// bounds (the default pixel included) stay. When the missing tiles inside the bounds would take
/// more than `kTileGrowthLimit`, an opaque default pixel refuses with "the adjustment would have
/// to fill too large an area around the pixels the layer holds" (nothing changed) and a
/// transparent one adjusts the stored tiles only.
tl::expected<void, TileOpError> map_layer_tiles_in_area(raster::Surface& surface,
                                                        const TileAdjuster& adjust,
                                                        const raster::Surface* mask);

/// Adjusts a layer in order: without a mask its default pixel and every stored tile (then tiles
/// equal to the new default are removed); with a mask the rectangles the mask covers.
tl::expected<void, TileOpError> map_adjustment_over_layer(raster::Surface& surface,
                                                          const TileAdjuster& adjust,
                                                          const raster::Surface* mask);

/// Mixes adjusted display RGBA with the source by the mask's first channel along each row (1
/// without a mask; not clamped) and converts to `mode`: gray for Bitmap, Grayscale and Duotone,
/// working CMYK, normalised Lab, else RGB; then the alpha when `alpha`. Rows are rect-wide.
std::vector<float> adjust_pixel_rows(bool alpha, ColorMode mode, const Rect& rect,
                                     std::span<const std::array<float, 4>> source,
                                     std::span<const std::array<float, 4>> adjusted,
                                     const raster::Surface* mask);

}  // namespace velmora::tileops
