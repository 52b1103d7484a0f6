// Pieces the CMYK-to-CMYK renders share: square tiles of a band and the writing of a band of
// inks into the target surface.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/color/cmyk.hpp"
#include "velmora/compose/rgba_image.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/render/native_cmyk.hpp"

namespace velmora::render::detail {

using CmykPixels = std::vector<Cmyka, compose::UninitAllocator<Cmyka>>;

/// Disjoint square tiles of `rect`, row-major.
std::vector<Rect> tiles_of(const Rect& rect, std::int32_t side);

/// Copies a tile's rows of five floats into the band's pixels at the tile's place.
void copy_cmyk_tile(const Cmyka* tile, const Rect& rect, const Rect& band, CmykPixels& px);

/// The matte in inks: white is no ink; another colour goes through `cmyk` (or the default
/// conversion); none stays none.
std::optional<std::array<float, 4>> ink_matte(const std::optional<std::array<float, 3>>& matte,
                                              const color::SharedCmykConversion& cmyk);

/// Inks of a band written into the target: a matte mixed in below partial alpha, alpha 1 with a
/// matte; transparent pixels of a target with alpha left at the default pixel.
void write_cmyk_band(raster::Surface& out, const Rect& band, const CmykPixels& px,
                     const std::optional<std::array<float, 4>>& matte);

}  // namespace velmora::render::detail
