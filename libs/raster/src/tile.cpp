// Tile buffers: allocation (zeroed or not, fallible), uniform fills and the scan for content.
#include "velmora/raster/tile.hpp"

#include <cstring>

#include "velmora/color/pixel.hpp"

namespace velmora::raster {
namespace {

bool all_zero(std::span<const std::uint8_t> bytes) {
    for (auto b : bytes)
        if (b != 0)
            return false;
    return true;
}

// Writes `pixel` over the whole buffer: one row of 256 pixels, then copied into every row.
void fill_with_pixel(std::uint8_t* data, std::span<const std::uint8_t> pixel) {
    const std::size_t bpp = pixel.size();
    const std::size_t row = bpp * kTileSide;
    for (std::size_t x = 0; x < static_cast<std::size_t>(kTileSide); ++x)
        std::memcpy(data + x * bpp, pixel.data(), bpp);
    for (std::size_t y = 1; y < static_cast<std::size_t>(kTileSide); ++y)
        std::memcpy(data + y * row, data, row);
}

}  // namespace

std::unique_ptr<Tile> Tile::allocate(std::size_t length, bool zeroed) {
    void* p = zeroed ? std::calloc(length, 1) : std::malloc(length);
    if (p == nullptr)
        return nullptr;
    return std::unique_ptr<Tile>(new Tile(static_cast<std::uint8_t*>(p), length));
}

tl::expected<std::unique_ptr<Tile>, SurfaceAllocError> tile_buffer_filled(
    const PixelFormat& format, std::span<const std::uint8_t> pixel) {
    const std::size_t length = kTilePixels * static_cast<std::size_t>(format.bytes_per_pixel());
    const bool zero = all_zero(pixel);
    auto tile = Tile::allocate(length, zero);
    if (!tile)
        return tl::unexpected(SurfaceAllocError::out_of_memory(length));
    if (!zero)
        fill_with_pixel(tile->data(), pixel);
    return tile;
}

SharedTile Tile::from_pixel(const PixelFormat& format, std::span<const std::uint8_t> pixel) {
    auto tile = tile_buffer_filled(format, pixel);
    if (!tile)
        throw std::bad_alloc();
    return SharedTile(std::move(*tile));
}

SharedTile Tile::new_uniform(const PixelFormat& format, std::span<const float> pixel) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(format.bytes_per_pixel()), 0);
    color::encode_pixel(format, pixel, bytes);
    return from_pixel(format, bytes);
}

std::optional<TileBounds> tile_content_bounds(std::span<const std::uint8_t> tile,
                                              std::span<const std::uint8_t> pixel) {
    const std::size_t bpp = pixel.size();
    if (bpp == 0)
        return std::nullopt;
    const std::size_t row = bpp * kTileSide;
    if (tile.size() < row * kTileSide)
        return std::nullopt;
    std::vector<std::uint8_t> def(row);
    for (std::size_t x = 0; x < static_cast<std::size_t>(kTileSide); ++x)
        std::memcpy(def.data() + x * bpp, pixel.data(), bpp);
    std::size_t x0 = kTileSide, x1 = 0, y0 = kTileSide, y1 = 0;
    for (std::size_t y = 0; y < static_cast<std::size_t>(kTileSide); ++y) {
        const std::uint8_t* r = tile.data() + y * row;
        if (std::memcmp(r, def.data(), row) == 0)
            continue;
        // First differing byte, 64-byte blocks first.
        std::size_t first = 0;
        while (first + 64 <= row && std::memcmp(r + first, def.data() + first, 64) == 0)
            first += 64;
        while (r[first] == def[first])
            ++first;
        std::size_t last = row;
        while (last >= 64 && std::memcmp(r + last - 64, def.data() + last - 64, 64) == 0)
            last -= 64;
        while (r[last - 1] == def[last - 1])
            --last;
        x0 = std::min(x0, first / bpp);
        x1 = std::max(x1, (last - 1) / bpp + 1);
        y0 = std::min(y0, y);
        y1 = y + 1;
    }
    if (y1 == 0)
        return std::nullopt;
    return TileBounds{static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0),
                      static_cast<std::uint16_t>(x1), static_cast<std::uint16_t>(y1)};
}

}  // namespace velmora::raster
