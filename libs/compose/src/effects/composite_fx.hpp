// What the steps of the effects composite share: the layer, the prepared planes, the composite
// region with its coverage plane, and the two accumulators (what lies below the layer, and the
// layer's own pixels with its interior effects).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "pixel_loop.hpp"
#include "velmora/compose/effects.hpp"
#include "velmora/doc/layer.hpp"

namespace velmora::compose::fx {

/// Plane storage whose new samples are not cleared: large planes are first touched by the
/// threads that fill them.
using PlaneBuf = PlaneData;

/// A prepared plane over the composite region: the prepared samples themselves when the regions
/// agree, else a cropped copy.
struct PlaneView {
    std::span<const float> data;
    PlaneData owned;
};

/// A region-sized image whose pixels are all written by `pixel(i)`, on the pool.
template <class F>
RgbaImage make_image(const Rect& rect, F&& pixel);

struct CompositeContext {
    const doc::Layer& layer;
    const PreparedEffects& prepared;
    std::vector<const doc::Effect*> enabled;  // indexed like the prepared plane lists
    Rect region;                              // the composite region
    Rect render_bounds;
    Point reference;
    const EffectPatterns& patterns;
    PlaneBuf coverage;  // c
    RgbaImage below;
    RgbaImage layer_acc;

    std::size_t count() const { return pixel_count(region); }
    /// A prepared plane or field read over the composite region.
    PlaneView crop(std::span<const float> plane, float fill) const {
        PlaneView v;
        if (prepared.region == region && plane.size() == count()) {
            v.data = plane;
        } else {
            v.owned = crop_plane_to_region(plane, prepared.region, region, fill);
            v.data = v.owned;
        }
        return v;
    }
};

/// Paints the bevels whose region byte equals `region` into `acc`, last to first; with a
/// coverage plane the planes are divided by it first.
void paint_bevel_planes(const CompositeContext& ctx, RgbaImage& acc, BevelRegion region,
                        const PlaneBuf* coverage);
/// Inside parts of strokes onto the layer accumulator.
void paint_inside_strokes(CompositeContext& ctx);
/// Outside parts of strokes onto the below accumulator, sharing the coverage they leave.
void paint_outside_strokes(CompositeContext& ctx);

template <class F>
RgbaImage make_image(const Rect& rect, F&& pixel) {
    RgbaImage img;
    img.rect = rect;
    img.pixels.resize(pixel_count(rect));
    const std::size_t w = rect.is_empty() ? 1 : std::size_t(rect.width());
    for_each_pixel_index(img.pixels.size(), w, [&](std::size_t i) { img.pixels[i] = pixel(i); });
    return img;
}

}  // namespace velmora::compose::fx
