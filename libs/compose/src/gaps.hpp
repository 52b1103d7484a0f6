// Stand-ins for the parts of compositing that other stages provide and that are not built yet:
// each one renders the layer without that stage and is named for what it stands in for.
#pragma once

#include <optional>
#include <vector>

#include "velmora/color/cmyk.hpp"
#include "velmora/compose/composite.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/rgba_image.hpp"

namespace velmora::doc {
struct Adjustment;
struct GradientFill;
struct PatternFill;
}  // namespace velmora::doc

namespace velmora::compose {

/// Starting pixel of a Multichannel tile: opaque white (the channels are not applied yet).
Rgba multichannel_base_pixel();

/// A stroked shape layer's fill image, stroke image and mask coverage over `rect`.
struct ShapeParts {
    RgbaImage fill;
    RgbaImage stroke;
    std::optional<std::vector<float>> coverage;
};
/// Separate fill and stroke renders of a stroked shape. Not built yet: none, and the shape is
/// blended from its cached render.
std::optional<ShapeParts> render_shape_parts(const doc::Layer& layer, const Rect& rect,
                                             const Compositor& comp);

/// Feathered mask coverage from the mask coverage cache. Not built yet: none, so feathered
/// masks are read without their feather.
std::optional<std::vector<float>> feathered_mask_coverage(const doc::Layer& layer, const Rect& rect,
                                                          const Compositor& comp);

/// A pattern fill. Pattern rendering is not built yet: a transparent image.
RgbaImage pattern_fill_rgba(const doc::PatternFill& pattern, const Rect& rect);

}  // namespace velmora::compose
