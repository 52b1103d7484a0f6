// Placing a smart object's contents in the document: through its perspective matrix or its
// affine transform, moving pixels unresampled for whole-pixel translations and resampling
// bicubically otherwise.
#pragma once

#include <array>
#include <optional>

#include <tl/expected.hpp>

#include "velmora/doc/affine.hpp"
#include "velmora/engine/command_error.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::geom {
struct Warp;
}

namespace velmora::engine::smart {

/// Largest placed rectangle, in pixels.
inline constexpr std::uint64_t kMaxPlacedPixels = 1073741824;

/// A projective map of contents points to document points, row-major 3×3.
using Homography = std::array<double, 9>;

/// The contents pixels `s` covering `r` placed in document coordinates. `perspective` holds the
/// first eight entries of a row-major 3×3 matrix whose last entry is 1; it replaces `transform`
/// when present. `scale` is the factor the contents were rasterised at (1 for pixel contents).
/// A warp that moves points answers "rendering warped smart objects is not built yet".
/// Allocation failures give "not enough memory for this operation ({}); the document was not
/// changed".
tl::expected<raster::Surface, CommandError> place_contents(
    const raster::Surface& s, const Rect& r,
    const std::optional<std::array<double, 8>>& perspective, const doc::Affine& transform,
    const geom::Warp* warp, double scale);

/// `s` over `r` resampled bicubically through `m` into the floor and ceiling of the mapped
/// corners; pixels whose centre maps outside `r` (or behind the projection) stay transparent.
tl::expected<raster::Surface, CommandError> resample_projective(const raster::Surface& s,
                                                                const Rect& r, const Homography& m);

}  // namespace velmora::engine::smart
