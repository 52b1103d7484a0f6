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

/// Drops the region-bound entries of the layer render cache. No cache exists yet: nothing.
void drop_region_bound_renders(const Compositor& comp);

/// Renders the layer effects a region needs before its bands start. Not built yet: nothing.
void prerender_layer_effects(const Compositor& comp, const Rect& rect);

/// Applies an adjustment to an image in place. Only Invert outside Cmyk and Lab documents is
/// built (c' = 1 - c, unclamped); every other kind leaves the pixels as they are.
void adjustment_pixel_kernel(const Compositor& comp, const doc::Adjustment& adj, RgbaImage& image);

/// Composites a layer whose effects are active. The effects stage is not built yet: the layer
/// and its clipped run are composited without their effects.
void composite_with_layer_effects(const doc::Layer& base, LayerRun run, RgbaImage& acc,
                                  const Compositor& comp);

/// Draws a clipped member's layer effects onto the base image. The effects stage is not built
/// yet: returns false and the member is drawn as a plain member.
bool draw_clipped_member_effects(const doc::Layer& member, RgbaImage& image,
                                 const Compositor& comp);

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
