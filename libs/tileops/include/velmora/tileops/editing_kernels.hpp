// Per-pixel kernels of single editing commands, each spread over the shared pool: web-export
// palette indexing in bands, the Blur and Sharpen dab blend, the warped patch of Content-Aware
// Move, Duotone layers to RGB, and the bounds of pixels outside the canvas for Reveal All.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::doc {
struct Duotone;
}

namespace velmora::tileops {

/// The palette mapper: (pixels, width, first row) -> one index byte per pixel. The row number
/// feeds the row-dependent dithers, so a band gives the bytes of the same rows of a whole image.
using PaletteMapper = std::function<std::vector<std::uint8_t>(
    std::span<const std::array<float, 4>> pixels, std::size_t width, std::size_t first_row)>;

inline constexpr std::uint8_t kDitherDiffusion = 1;

/// Indexes the pixels into `out` (one byte per pixel): in one piece for diffusion dither or
/// fewer than 128 rows, otherwise in bands of 64 rows on the pool.
void par_palette_index_bands(std::span<const std::array<float, 4>> pixels, std::size_t width,
                             std::uint8_t dither, const PaletteMapper& map,
                             std::span<std::uint8_t> out);

struct DabBlendInput {
    Rect image_rect;  // I
    std::size_t channels = 1;
    Rect clipped;                     // K = dab rect within I
    Rect dab;                         // D
    std::span<const float> mask;      // over D
    std::span<const float> filtered;  // over K
    float amount = 1.0f;              // s
    float build_up = 1.0f;            // e
};
/// image += (filtered - image) * t over K, t = 1 - (1 - clamp(m s))^clamp(e, 0.01, 1).
void par_dab_blend_rows(const DabBlendInput& in, std::span<float> image);

struct PatchWarpInput {
    std::int32_t x0 = 0, y0 = 0;
    std::size_t channels = 1;
    std::size_t width = 0;  // destination width in pixels
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::span<const float> source;
    std::int32_t sx0 = 0, sy0 = 0;
    std::size_t source_width = 0, source_height = 0;
};
/// Fills the destination rows by bilinear sampling of the source through the projective map;
/// positions past the source edges clamp to them, NaN positions leave 0.
void par_warp_patch_rows(const PatchWarpInput& in, std::span<float> destination);

/// One RGB tile's bytes per Grayscale tile of `format` (same depth and alpha), in order.
std::vector<std::vector<std::uint8_t>> par_duotone_to_rgb_tiles(
    const doc::Duotone& duotone, const PixelFormat& format,
    std::span<const raster::KeyedTile> tiles);
/// A Duotone-stored Grayscale surface as an RGB surface of the same depth and alpha.
raster::Surface duotone_surface_to_rgb(const doc::Duotone& duotone, const raster::Surface& s);

/// Bounds of the pixels with alpha above 0 that lie outside `q`; (0, 0, 0, 0) when none.
Rect par_reveal_all_tiles(const PixelFormat& format, std::span<const raster::KeyedTile> tiles,
                          const Rect& q);

}  // namespace velmora::tileops
