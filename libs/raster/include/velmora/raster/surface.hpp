// The tiled pixel surface: an unbounded plane of pixels of one `PixelFormat`, stored as shared
// copy-on-write tiles of 256 x 256 pixels keyed by tile coordinates, plus one default pixel that
// every pixel outside the stored tiles reads as. A tile's identity is its shared allocation:
// copying a surface shares every tile, and a write copies only the tile it touches.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/raster/errors.hpp"
#include "velmora/raster/tile.hpp"

namespace velmora::raster {

namespace detail {
struct SurfaceAccess;
}

/// Ordered map of stored tiles: by `tx`, then `ty`.
using TileMap = std::map<TileKey, SharedTile>;
/// A tile handed out by `take_tiles_in`, to be put back with `insert_tile`.
using KeyedTile = std::pair<TileKey, SharedTile>;
/// Cache of `share_uniform_tiles`: tile byte length -> first-pixel bytes -> representative.
using UniformTileCache = std::unordered_map<std::size_t, std::map<std::string, SharedTile>>;

class Surface {
public:
    /// A transparent RGB-with-alpha U8 surface without tiles.
    Surface();
    /// No tiles; the default pixel is `pixel` encoded (extra samples ignored, missing ones zero).
    static Surface new_filled(const PixelFormat& format, std::span<const float> pixel);
    /// No tiles; the default pixel is all zero bytes.
    static Surface new_transparent(const PixelFormat& format);
    /// A transparent surface holding `bytes` (stored encoding) in `rect`.
    static Surface from_samples(const PixelFormat& format, const Rect& rect,
                                std::span<const std::uint8_t> bytes);

    // Copying shares every tile (one reference each); no pixel bytes are copied.
    Surface(const Surface&) = default;
    Surface& operator=(const Surface&) = default;
    Surface(Surface&&) noexcept = default;
    Surface& operator=(Surface&&) noexcept = default;

    const PixelFormat& format() const { return format_; }
    int samples_per_pixel() const { return format_.samples_per_pixel(); }
    int bytes_per_pixel() const { return format_.bytes_per_pixel(); }
    /// The default pixel's stored bytes (bytes-per-pixel long).
    std::span<const std::uint8_t> default_pixel() const { return default_; }
    std::vector<float> default_pixel_f32() const;

    // ---- Pixels --------------------------------------------------------------------------
    /// Writes min(out.size(), samples per pixel) decoded samples of pixel (x, y).
    void get_pixel(std::int32_t x, std::int32_t y, std::span<float> out) const;
    /// Encodes min(samples.size(), samples per pixel) samples into pixel (x, y); the tile is
    /// created from the default pixel or unshared first.
    void set_pixel(std::int32_t x, std::int32_t y, std::span<const float> samples);
    /// The pixel as display RGBA (straight alpha).
    std::array<float, 4> pixel_rgba(std::int32_t x, std::int32_t y) const;

    // ---- Tiles ---------------------------------------------------------------------------
    const TileMap& tiles() const { return tiles_; }
    std::size_t tile_count() const { return tiles_.size(); }
    /// The stored tile at the key, or null; never creates.
    const SharedTile* tile(std::int32_t tx, std::int32_t ty) const;
    /// The tile's bytes, made exclusive to this surface (created from the default pixel when
    /// absent, copied when shared).
    std::span<std::uint8_t> tile_mut(std::int32_t tx, std::int32_t ty);
    /// The same with fallible allocation; on failure the surface is unchanged.
    tl::expected<std::span<std::uint8_t>, SurfaceAllocError> try_tile_mut(std::int32_t tx,
                                                                          std::int32_t ty);
    /// Stores `tile` at `key`, replacing any tile there. A null tile or one whose length is not
    /// this format's tile length throws `SurfaceMisuse`.
    void insert_tile(TileKey key, SharedTile tile);
    /// Removes the tile at `key`, if any.
    void remove_tile(TileKey key);
    /// Removes and returns the tiles of the rect's tile range, rows of ty ascending, tx ascending
    /// within; absent keys get one shared default tile. Empty rect: empty list.
    std::vector<KeyedTile> take_tiles_in(const Rect& rect);
    tl::expected<std::vector<KeyedTile>, SurfaceAllocError> try_take_tiles_in(const Rect& rect);
    /// True when this surface and `other` hold the same allocation at `key`.
    bool shares_tile_with(const Surface& other, TileKey key) const;

    // ---- Whole-surface queries -------------------------------------------------------------
    /// Union of the stored tiles' rectangles; (0, 0, 0, 0) without tiles.
    Rect tile_bounds() const;
    /// True when a stored tile's key lies in the rect's tile range; false for an empty rect.
    bool has_tile_in(const Rect& rect) const;
    /// Tightest rectangle of pixels whose bytes differ from the default pixel; (0,0,0,0) if none.
    Rect content_bounds() const;
    /// Removes every stored tile whose pixels all equal the default pixel, bytewise.
    void prune_uniform_tiles();
    /// Makes uniform tiles with equal bytes share one allocation across every surface handled
    /// with `cache`; returns the total byte length of the tiles it replaced.
    std::uint64_t share_uniform_tiles(UniformTileCache& cache);
    /// Equal format, default bytes, tile keys and tile bytes (the stored representation).
    friend bool operator==(const Surface& a, const Surface& b);

    // ---- Regions (row-major buffers without padding) ------------------------------------
    // Large rects are read and written in bands of rows on the shared pool; every task writes
    // only its own part of the output, so the bytes do not depend on the thread count.
    /// New zero-filled buffer of the rect's sample count, filled by `read_region_into`.
    /// Throws `CapacityOverflow` when the count cannot be represented.
    std::vector<float> read_region(const Rect& rect) const;
    tl::expected<std::vector<float>, SurfaceAllocError> try_read_region(const Rect& rect) const;
    void read_region_to_vec(const Rect& rect, std::vector<float>& out) const;
    /// Decodes the rect into `out`. Where the default pixel is all zero bytes, absent tiles write
    /// nothing (`out` is expected to hold zeros there). Segments that do not fit are skipped.
    /// Returns the number of samples the rect holds that fit in `out`.
    std::size_t read_region_into(const Rect& rect, std::span<float> out) const;
    /// Encodes `samples` into the rect; every key of its tile range gets a stored tile. Throws
    /// `SurfaceMisuse` ("region data length mismatch") when the length differs.
    void write_region(const Rect& rect, std::span<const float> samples);
    /// The same; a wrong length or overflow gives `TooLarge` and writes nothing. Every tile is
    /// acquired before any pixel is written, so `OutOfMemory` leaves every pixel as it was
    /// (tiles acquired before the failing one may stay created or unshared).
    tl::expected<void, SurfaceAllocError> try_write_region(const Rect& rect,
                                                           std::span<const float> samples);
    /// The same result as `write_region`, tiles written in parallel.
    void write_region_parallel(const Rect& rect, std::span<const float> samples);
    /// The rect's stored bytes (default pixel bytes where no tile is stored).
    std::vector<std::uint8_t> read_interleaved(const Rect& rect) const;
    /// Copies stored-encoding bytes into the rect. Throws `SurfaceMisuse`
    /// ("interleaved length mismatch") when the length differs.
    void write_interleaved(const Rect& rect, std::span<const std::uint8_t> bytes);
    /// Every pixel of the rect becomes `pixel` (at least samples-per-pixel values, else
    /// `SurfaceMisuse`); fully covered tiles share one tile. A rect of more than 2^26 tiles
    /// throws `CapacityOverflow`.
    void fill_rect(const Rect& rect, std::span<const float> pixel);
    /// out[i] = channel `channel` of pixel (first_x + i * step, y), step below 1 counting as 1;
    /// returns the default pixel's value of that channel. A channel outside the pixel throws
    /// `SurfaceMisuse`.
    float sample_channel(std::int32_t y, std::int32_t first_x, std::int32_t step, int channel,
                         std::span<float> out) const;

    // ---- Formats ---------------------------------------------------------------------------
    /// A new surface of `target`, every pixel converted as `convert_pixel` and encoded; tiles
    /// shared between keys are converted once and stay shared.
    Surface convert_format(const PixelFormat& target) const;
    tl::expected<Surface, SurfaceAllocError> try_convert_format(const PixelFormat& target) const;
    /// The rect as straight RGBA floats, one element per pixel, row-major. `out` shorter than
    /// the rect throws `SurfaceMisuse` before anything is written. CMYK pixels convert with the
    /// caller's CMYK conversion, which is installed on every pool worker taking part.
    void read_region_rgba(const Rect& rect, std::span<std::array<float, 4>> out) const;
    /// The rect as packed RGBA8 (red in the lowest byte), one element per pixel, row-major.
    void read_region_rgba8(const Rect& rect, std::span<std::uint32_t> out) const;

    // ---- Translation -----------------------------------------------------------------------
    /// The content within `bounds` moved by (dx, dy): result pixel (x, y) is source pixel
    /// (x - dx, y - dy). Offsets that are multiples of 256 re-key whole tiles, shared.
    Surface translated(std::int32_t dx, std::int32_t dy, const Rect& bounds) const;

private:
    Surface(const PixelFormat& format, std::vector<std::uint8_t> default_bytes);
    friend struct detail::SurfaceAccess;
    PixelFormat format_;
    std::vector<std::uint8_t> default_;
    TileMap tiles_;
};

}  // namespace velmora::raster
