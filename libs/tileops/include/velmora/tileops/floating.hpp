// Floating selections: lifting the selected part of a layer (its pixels or its mask) into a
// surface of its own, tile by tile, and laying moved pixels back over a layer with straight-alpha
// source-over, tile by tile. Both run on the shared pool and only read their inputs; the caller
// puts the returned tiles into the surfaces.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/tileops/tile_error.hpp"

namespace velmora::tileops {

/// What the float kernel reads: the area, the selection, the source and the floating format.
struct FloatTilesInput {
    Rect area;
    const raster::Surface* selection = nullptr;
    const raster::Surface* source = nullptr;
    /// The source's mode and sample format, always with alpha; default pixel all zero.
    PixelFormat floating_format;
    /// The source has alpha and the floating format's mode and depth equal the source's.
    bool direct = false;
    /// `direct` and every byte of the source's default pixel is zero.
    bool source_default_zero = false;
};

/// The input for floating `area` of `source` (a layer's pixels with alpha, or a mask without)
/// through `selection`.
FloatTilesInput make_float_tiles_input(const Rect& area, const raster::Surface& selection,
                                       const raster::Surface& source);

/// A tile position with its tile, or null for nothing at that position.
using KeyedTileList = std::vector<raster::KeyedTile>;

/// For every key (in order) the floating piece's tile there: none where nothing is selected, the
/// source's own tile (shared) under a fully selected whole tile, otherwise a new tile holding the
/// selected pixels with alpha min(source alpha, selection) (pixels), or gray = mask value and
/// alpha = selection (mask). A tile that would hold only zero bytes is absent. Out of memory:
/// "not enough memory while floating selection (…); the document was not changed".
tl::expected<KeyedTileList, TileOpError> par_float_selection_tiles(
    const FloatTilesInput& input, std::span<const raster::TileKey> keys);

/// The tile keys of an area's tile range, rows top to bottom; empty for an empty area.
std::vector<raster::TileKey> area_tile_keys(const Rect& area);

/// A surface of `format` (default pixel all zero) holding the present tiles of `tiles`.
raster::Surface surface_from_tiles(const PixelFormat& format, const KeyedTileList& tiles);

/// What the source-over kernel reads: the destination and the format both surfaces share.
struct CompositeOverInput {
    const raster::Surface* destination = nullptr;
    PixelFormat format;
    bool destination_default_zero = false;
};

/// True when `source` can go through `par_composite_over_tiles` onto `destination`: both have
/// alpha, the same mode and sample format, and the source's default pixel is transparent.
bool composite_over_by_tiles(const raster::Surface& source, const raster::Surface& destination);
CompositeOverInput make_composite_over_input(const raster::Surface& destination);

/// Source-over of each (key, source tile) onto the destination: the tiles to put into the
/// destination, at most one per item, in item order. Opaque source tiles are shared, fully
/// transparent ones give nothing. Never fails: an item whose buffer cannot be had is dropped.
KeyedTileList par_composite_over_tiles(const CompositeOverInput& input,
                                       std::span<const raster::KeyedTile> items);

/// Lays `source` over `destination` through `par_composite_over_tiles` and stores the results.
/// Returns false (changing nothing) when the formats do not allow the tile road.
bool composite_surface_over_tiles(const raster::Surface& source, raster::Surface& destination);

}  // namespace velmora::tileops
