// Scaled reads of an image source in strips (for the selection algorithms) and the restore of a
// layer's alpha onto the tiles a filter replaced, both spread over the shared pool.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/tileops/fill_masks.hpp"
#include "velmora/tileops/tile_error.hpp"

namespace velmora::doc {
struct Doc;
}

namespace velmora::tileops {

/// Three floats per pixel (red, green, blue), row-major.
struct RgbImage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<float> rgb;
};

/// A source's `read_image`: the RGBA pixels of a rectangle flattened over mid grey
/// (c a + (1 - a) 0.5, clamped to 0..1). Must be callable from pool threads.
using ImageReader = std::function<RgbImage(const Rect&)>;

RgbImage read_surface_image(const raster::Surface& surface, const Rect& rect);
RgbImage read_composite_image(const doc::Doc& doc, const Rect& rect);

/// Each output pixel is the mean of the pixels of its `factor` x `factor` block; blocks cut by
/// the right or bottom edge average the pixels they hold. A factor below 1 counts as 1.
RgbImage downsample_rgb_planes(const RgbImage& image, std::size_t factor);

/// The strips of `rect` shrunk by `factor` (at least 2): strips of ceil(64 / factor) output rows,
/// read and shrunk in parallel, in strip order.
std::vector<RgbImage> par_read_rgba_strips(const ImageReader& read, const Rect& rect,
                                           std::size_t factor);
std::vector<RgbImage> par_read_rgba_surface(const raster::Surface& surface, const Rect& rect,
                                            std::size_t factor);
std::vector<RgbImage> par_read_rgba_composite(const doc::Doc& doc, const Rect& rect,
                                              std::size_t factor);
/// `rect` shrunk by `factor`: read directly below 2, otherwise the strips joined in order.
RgbImage read_image_scaled(const ImageReader& read, const Rect& rect, std::size_t factor);

/// One replaced tile: its rectangle and a surface holding only that tile.
struct AlphaRestoreItem {
    Rect rect;
    raster::Surface tile;
};

/// Copies the unfiltered alpha into every item's tile; false when the poll skipped an item.
bool par_restore_alpha_tiles(std::vector<AlphaRestoreItem>& items,
                             const raster::Surface& unfiltered, const CancelFn& cancel);

/// The runner's step: puts the unfiltered alpha back onto every tile of `filtered` that is not
/// shared with `unfiltered`, then removes tiles equal to the default pixel. Formats that differ
/// or lack alpha are left alone. Fails with "cancelled" when the poll says so.
tl::expected<void, TileOpError> restore_filtered_alpha(const raster::Surface& unfiltered,
                                                       raster::Surface& filtered,
                                                       const CancelFn& cancel);

}  // namespace velmora::tileops
