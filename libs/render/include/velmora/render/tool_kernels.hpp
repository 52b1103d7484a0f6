// Pixel kernels of three editing tools, each run piece by piece on the shared pool without
// touching the document: the gradient tool (blend a gradient into a surface under a coverage),
// the magic eraser (erase, or fill toward a colour, under a coverage map) and the inversion of the
// selection tile by tile. Each hands back new data for the pieces it changed; the calling
// operation writes it and records history.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/raster/tile.hpp"

namespace velmora::render {

/// The blend-mode byte that means "clear" (erase) to the gradient kernel.
inline constexpr std::uint8_t kClearBlend = 255;

/// Writes the gradient's RGBA of `count` pixels of row y from x0 (four floats each).
using GradientRowSampler =
    std::function<void(std::int32_t x0, std::int32_t y, std::size_t count, float* rgba)>;

struct GradientPiece {
    Rect rect;
    std::vector<float> values;  // samples of the target format, row-major
};

/// Pieces (disjoint) where some pixel has coverage > 0 come back blended.
std::vector<GradientPiece> apply_gradient_pieces(const raster::Surface& target, float opacity,
                                                 const raster::Surface* coverage,
                                                 std::uint8_t blend, bool keep_alpha,
                                                 const GradientRowSampler& gradient,
                                                 std::span<const Rect> pieces);

/// One byte of coverage per pixel over a rectangle starting at (x, y).
struct CoverageMap {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::size_t stride = 0;
    std::span<const std::uint8_t> bytes;
    std::uint8_t at(std::int32_t px, std::int32_t py) const;
};

struct EraserPiece {
    Rect rect;
    std::vector<std::uint8_t> bytes;  // the target's own pixel bytes, row-major
};

/// Erases (lowers alpha by the coverage) or, with `fill`, moves the colour samples toward the
/// fill values; pieces without a non-zero coverage byte are skipped.
std::vector<EraserPiece> apply_magic_eraser_pieces(const raster::Surface& target,
                                                   const CoverageMap& coverage, float opacity,
                                                   const raster::Surface* selection,
                                                   std::optional<std::span<const float>> fill,
                                                   std::span<const Rect> pieces);

/// Inverted whole tiles of a selection surface, one entry per source tile (by identity), each
/// computed on its first request and shared afterwards.
class InvertedTileMemo {
public:
    /// One entry for every tile of `source`.
    explicit InvertedTileMemo(const raster::Surface& source);
    /// The inverted tile of `tile`, or null when the memo has no entry for it.
    raster::SharedTile get(const raster::SharedTile& tile) const;

private:
    struct Entry {
        std::once_flag once;
        raster::SharedTile result;
    };
    const raster::Surface* source_;
    std::map<const raster::Tile*, std::unique_ptr<Entry>> entries_;
};

/// The 8-bit inversion of one byte or sample: 255 - s for 8-bit gray without alpha, else the
/// first sample's unit value u stored as 1 - u.
struct InvertedTileInputs {
    Rect bounds;
    const raster::Surface* source = nullptr;
    const InvertedTileMemo* memo = nullptr;
    raster::SharedTile inverted_default_tile;
    std::uint8_t inverted_default = 0;
    std::span<const std::uint8_t> default_tile;
    raster::SharedTile reuse;
};

/// The inverted selection tile at `key`, or none (equal to the default tile, or no memo entry).
std::optional<std::pair<raster::TileKey, raster::SharedTile>> inverted_mask_tile(
    raster::TileKey key, const InvertedTileInputs& in);

/// None when `bytes` equal the default tile; `shared` when they equal its bytes; else a new tile.
raster::SharedTile tile_from_bytes(std::span<const std::uint8_t> bytes,
                                   std::span<const std::uint8_t> default_tile,
                                   const raster::SharedTile& shared);

}  // namespace velmora::render
