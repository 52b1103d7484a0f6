// A stroked shape's fill and stroke as two surfaces over the canvas, so layer effects and group
// frame strokes can treat them apart. When the shape carries the pixels a file stored for it, the
// stroke is recovered from them with the fill taken out, so an imported stroke looks as stored.
// Results are kept in the process-wide "shape stroke cache".
#pragma once

#include <cstdint>
#include <optional>

#include "velmora/base/types.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::doc {
struct ShapeContent;
}

namespace velmora::compose {

/// At most this many results are kept, with at most this many bytes of tiles.
inline constexpr std::size_t kShapeStrokeCacheEntries = 32;
inline constexpr std::uint64_t kShapeStrokeCacheBytes = 268435456;

/// Fill and stroke, both (Rgb, the requested depth, alpha) with an all-zero default pixel.
struct ShapeSurfaces {
    raster::Surface fill;
    raster::Surface stroke;
};

/// The shape's two surfaces over `canvas`; none when it has no stroke. A repeated request is
/// answered from the cache with surfaces sharing their tiles.
std::optional<ShapeSurfaces> render_shape_surfaces(const doc::ShapeContent& shape,
                                                   const Rect& canvas, SampleFormat sample);

/// Rewrites `stroke` over `rect` from the fill and the stored render: where the fill is nearly
/// opaque the stroke stays; elsewhere the stroke is what, laid over the fill, gives the render.
void recover_stroke_tile(raster::Surface& stroke, const raster::Surface& fill,
                         const raster::Surface& render, const Rect& rect);

/// Drops every result and returns the tile bytes they held (reported as "shape stroke cache").
std::uint64_t purge_shape_stroke_cache();

struct ShapeStrokeCacheStats {
    std::size_t entries = 0;
    std::uint64_t bytes = 0;
    std::uint64_t renders = 0;
};
ShapeStrokeCacheStats shape_stroke_cache_stats();

}  // namespace velmora::compose
