// What a layer's content paints over a rectangle, as a straight-alpha RGBA image with its masks
// applied; fill layers rendered as colour, gradient or pattern; the transparency shape of a
// layer; and the per-pixel weight of its layer mask and vector mask.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/compose/rgba_image.hpp"

namespace velmora::doc {
struct Layer;
struct Fill;
}  // namespace velmora::doc
namespace velmora::raster {
class Surface;
}

namespace velmora::compose {

class Compositor;
class PatternStore;

/// The layer's content over `rect` with its masks applied: none for adjustment layers; a group
/// composited in isolation; transparent for text, shape and smart layers without a render.
std::optional<RgbaImage> render_content_image(const doc::Layer& layer, const Rect& rect,
                                              const Compositor& comp);

/// A fill over `rect`, linked paints anchored on `extent`; `levels` 255 or 32768 quantises
/// gradients when `quantise` is set.
RgbaImage render_fill_rgba(const doc::Fill& fill, const Rect& rect, const Rect& extent,
                           const PatternStore& patterns, bool quantise, float levels);

/// The part of `rect` where the layer's content can show: narrowed by a hiding layer mask's
/// content bounds and by a non-inverted vector mask's path bounds.
Rect content_extent(const doc::Layer& layer, const Rect& rect);

/// The transparency shape of the layer over `rect`, one value per pixel.
std::vector<float> shape_alpha(const doc::Layer& layer, const Rect& rect, const Compositor& comp);

/// Product of the layer mask (density applied, 1.0 when disabled) and the vector mask coverage
/// over `rect`; none when the layer has neither mask.
std::optional<std::vector<float>> mask_coverage(const doc::Layer& layer, const Rect& rect,
                                                const Compositor& comp);

/// The pixel surface's row segment [x0, x0 + out.size()) of row y as display RGBA.
void read_row_rgba(const raster::Surface& surface, std::int32_t x0, std::int32_t y,
                   std::span<Rgba> out);

}  // namespace velmora::compose
