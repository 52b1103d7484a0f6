// The composites the merge commands turn into one merged layer: over the union of what the
// visible root layers paint, clipped to the canvas (optionally flattened over a matte), or over
// that union reaching past the canvas by the layers' effect margins.
#pragma once

#include <array>
#include <optional>

#include "velmora/base/types.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::doc {
struct Doc;
}

namespace velmora::tileops {

/// The rectangle `composite_layers_over_union` renders: the union of the visible root layers'
/// style bounds within the canvas (a layer without bounds counts as the canvas), clipped to it.
Rect union_of_visible_layers(const doc::Doc& doc);
/// The rectangle `composite_group_layers` renders, not clipped to the canvas.
Rect union_of_group_layers(const doc::Doc& doc);

/// The composite of the document over `union_of_visible_layers` in `target`, flattened over
/// `matte` when given; an empty union gives a surface of `target` with no tiles and an all-zero
/// default pixel.
raster::Surface composite_layers_over_union(const doc::Doc& doc, const PixelFormat& target,
                                            std::optional<std::array<float, 3>> matte);

/// The composite over `union_of_group_layers` in `target`, without a matte.
raster::Surface composite_group_layers(const doc::Doc& doc, const PixelFormat& target);

}  // namespace velmora::tileops
