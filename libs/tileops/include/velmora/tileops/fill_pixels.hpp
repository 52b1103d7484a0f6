// Filling, erasing and lifting the pixels of one surface inside a rectangle, weighted by an
// optional mask, tile by tile on the shared pool. Every tile is computed first; the surface is
// changed only when all of them succeeded, so a failure leaves it byte for byte as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/tileops/tile_error.hpp"

namespace velmora::raster {
class Surface;
}

namespace velmora::tileops {

/// A display RGB colour (0..1) with the opacity it is put down with (0..1).
struct FillColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float opacity = 1.0f;
};

/// Puts `color` over the pixels of `area`, weighted by `mask` (its first sample; without a mask
/// every weight is 1). With `keep_alpha` every pixel keeps its alpha. Opacity 1 without
/// `keep_alpha` (and without a float mask) gives every fully covered tile one shared tile. An
/// empty area changes nothing. Out of memory: "not enough memory while filling pixels (…); the
/// document was not changed" (or "… for filling pixels …" when the key list cannot be had).
tl::expected<void, TileOpError> fill_layer_pixels(raster::Surface& surface, const Rect& area,
                                                  const FillColor& color,
                                                  const raster::Surface* mask, bool keep_alpha);

/// Lowers the alpha of the pixels of `area` to (1 - w) times itself; a pixel whose alpha ends at
/// 0 or below becomes all zero. Fully covered tiles of a surface whose default pixel is all zero
/// bytes are removed. A surface without alpha is left alone.
tl::expected<void, TileOpError> erase_layer_pixels(raster::Surface& surface, const Rect& area,
                                                   const raster::Surface* mask);

/// Subtracts the mask weight from the alpha of the pixels of `area` (not below 0); a pixel whose
/// alpha ends at 0 becomes all zero. Pixels of weight 0 are not visited. A surface without alpha
/// is left alone.
tl::expected<void, TileOpError> lift_layer_pixels(raster::Surface& surface, const Rect& area,
                                                  const raster::Surface* mask);

/// Sample `index` of one pixel's stored bytes as a float: U8 / 255, U16 (little-endian) / 65535,
/// F32 as stored. An index past the bytes is a caller error and throws std::out_of_range.
float color_sample_to_f32(std::span<const std::uint8_t> pixel, SampleFormat sample,
                          std::size_t index);

}  // namespace velmora::tileops
