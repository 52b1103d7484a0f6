// What the steps of the effects composite share: the layer, the prepared planes, the composite
// region with its coverage plane, and the two accumulators (what lies below the layer, and the
// layer's own pixels with its interior effects).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "velmora/compose/effects.hpp"
#include "velmora/doc/layer.hpp"

namespace velmora::compose::fx {

struct CompositeContext {
    const doc::Layer& layer;
    const PreparedEffects& prepared;
    std::vector<const doc::Effect*> enabled;  // indexed like the prepared plane lists
    Rect region;                              // the composite region
    Rect render_bounds;
    Point reference;
    const EffectPatterns& patterns;
    std::vector<float> coverage;  // c
    RgbaImage below;
    RgbaImage layer_acc;

    std::size_t count() const { return pixel_count(region); }
    /// A prepared plane or field read over the composite region.
    std::vector<float> crop(std::span<const float> plane, float fill) const {
        return crop_plane_to_region(plane, prepared.region, region, fill);
    }
};

/// Paints the bevels whose region byte equals `region` into `acc`, last to first; with a
/// coverage plane the planes are divided by it first.
void paint_bevel_planes(const CompositeContext& ctx, RgbaImage& acc, BevelRegion region,
                        const std::vector<float>* coverage);
/// Inside parts of strokes onto the layer accumulator.
void paint_inside_strokes(CompositeContext& ctx);
/// Outside parts of strokes onto the below accumulator, sharing the coverage they leave.
void paint_outside_strokes(CompositeContext& ctx);

}  // namespace velmora::compose::fx
