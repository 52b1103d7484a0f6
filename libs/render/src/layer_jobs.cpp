#include "velmora/render/layer_jobs.hpp"

#include <cmath>

#include "velmora/compose/extents.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/vector/coverage_surface.hpp"

namespace velmora::render {

doc::Layer prepare_effect_job(const doc::Layer& layer) {
    return compose::strip_effect_hiding_masks(layer);
}

void collect_effect_render_jobs(std::span<const doc::Layer> layers, const Rect& region,
                                std::size_t depth, std::vector<doc::Layer>& jobs) {
    std::vector<const doc::Layer*> found;
    compose::collect_effect_layers(layers, region, depth, found);
    jobs.reserve(jobs.size() + found.size());
    for (const doc::Layer* l : found)
        jobs.push_back(prepare_effect_job(*l));
}

std::optional<ShapePaint> frame_stroke_paint(const doc::Layer& layer) {
    const auto* group = layer.content.group();
    if (!group || !group->frame_stroke || !layer.vector_mask || !layer.vector_mask->enabled)
        return std::nullopt;
    const doc::ShapeStroke& stroke = *group->frame_stroke;
    if (!std::isfinite(stroke.width) || !(stroke.width > 0.0f) || !(stroke.opacity > 0.0f))
        return std::nullopt;
    const doc::Path& path = layer.vector_mask->path;
    if (!path.has_knots())
        return std::nullopt;
    ShapePaint paint;
    paint.path.subpaths = path.subpaths;
    paint.path.fill_rule = path.fill_rule;
    paint.stroke = stroke;
    return paint;
}

raster::Surface draw_shape_paint(const ShapePaint& paint, const PixelFormat& format,
                                 const Rect& rect) {
    const vector::ShapeSource source{&paint.path, paint.fill ? &*paint.fill : nullptr,
                                     paint.stroke ? &*paint.stroke : nullptr, paint.density,
                                     paint.feather};
    return vector::shape_to_surface(source, format, rect);
}

}  // namespace velmora::render
