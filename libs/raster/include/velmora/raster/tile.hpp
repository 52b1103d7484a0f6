// One tile of a surface: 256 x 256 pixels, row-major, and nothing but their bytes. The surface
// that holds a tile supplies its key and format. A tile is held through a shared handle whose
// count changes atomically; its identity is that shared allocation.
#pragma once

#include <compare>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/raster/errors.hpp"

namespace velmora::raster {

inline constexpr std::int32_t kTileSide = 256;
inline constexpr std::int32_t kTileShift = 8;
inline constexpr std::size_t kTilePixels = 65536;

/// Tile coordinates; ordered by `tx` first, then `ty`.
struct TileKey {
    std::int32_t tx = 0;
    std::int32_t ty = 0;
    friend constexpr auto operator<=>(const TileKey&, const TileKey&) = default;
};

/// Tile holding pixel coordinate v (floor division by 256).
constexpr std::int32_t tile_of(std::int32_t v) {
    return v >> kTileShift;
}
/// Origin of tile t, saturated to the i32 range.
constexpr std::int32_t tile_origin(std::int32_t t) {
    const std::int64_t o = static_cast<std::int64_t>(t) * kTileSide;
    return o < INT32_MIN ? INT32_MIN : o > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(o);
}
/// Pixel rectangle of a tile, each edge saturated to the i32 range.
constexpr Rect tile_rect(TileKey k) {
    auto far = [](std::int32_t o) {
        const std::int64_t e = static_cast<std::int64_t>(o) + kTileSide;
        return e > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(e);
    };
    const std::int32_t x0 = tile_origin(k.tx), y0 = tile_origin(k.ty);
    return Rect{x0, y0, far(x0), far(y0)};
}

class Tile;
using SharedTile = std::shared_ptr<Tile>;

class Tile {
public:
    /// A buffer of `length` bytes, zeroed, or uninitialised when `zeroed` is false. Returns null
    /// when the allocation fails.
    static std::unique_ptr<Tile> allocate(std::size_t length, bool zeroed);
    /// A tile whose every pixel is `pixel` (bytes-per-pixel bytes).
    static SharedTile from_pixel(const PixelFormat& format, std::span<const std::uint8_t> pixel);
    /// A tile whose every pixel is `pixel` encoded.
    static SharedTile new_uniform(const PixelFormat& format, std::span<const float> pixel);

    ~Tile() { std::free(data_); }
    Tile(const Tile&) = delete;
    Tile& operator=(const Tile&) = delete;

    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    std::span<std::uint8_t> bytes_mut() { return {data_, size_}; }
    const std::uint8_t* data() const { return data_; }
    std::uint8_t* data() { return data_; }

private:
    Tile(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t* data_;
    std::size_t size_;
};

/// A tile buffer filled with `pixel`, fallibly allocated: `OutOfMemory` of the tile's length.
tl::expected<std::unique_ptr<Tile>, SurfaceAllocError> tile_buffer_filled(
    const PixelFormat& format, std::span<const std::uint8_t> pixel);

/// Content rectangle inside one tile (x0, y0, x1, y1; ends exclusive) against the default pixel,
/// or none when every pixel equals it (or the default pixel is empty).
struct TileBounds {
    std::uint16_t x0, y0, x1, y1;
};
std::optional<TileBounds> tile_content_bounds(std::span<const std::uint8_t> tile,
                                              std::span<const std::uint8_t> pixel);

}  // namespace velmora::raster
