// Two requests the compositor builds from layers before it paints: the layers whose effects must
// be rendered before a region's composite pass (each as the copy the effects are rendered from),
// and the paint of a group's frame stroke, drawn along its vector mask's path.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/doc/fill.hpp"
#include "velmora/doc/path.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::doc {
struct Layer;
}

namespace velmora::render {

/// Lists nested deeper than this are not entered by the job walk.
inline constexpr std::size_t kMaxJobDepth = 64;

/// The copy of a layer its effects are rendered from: without the masks that hide its effects.
doc::Layer prepare_effect_job(const doc::Layer& layer);

/// Appends, in list order, a job for every layer of `layers` that is visible (a clipped layer
/// only while its base is), has an active style and paints something in `region`; walks into
/// the groups it processes while `depth` is below 64. Callers start with depth 0.
void collect_effect_render_jobs(std::span<const doc::Layer> layers, const Rect& region,
                                std::size_t depth, std::vector<doc::Layer>& jobs);

/// A request of the shape renderer: a path (its subpaths and fill rule), an optional stroke and
/// fill, the feather in pixels and the density of the shape's mask.
struct ShapePaint {
    doc::Path path;
    std::optional<doc::ShapeStroke> stroke;
    std::optional<doc::Fill> fill;
    float feather = 0.0f;
    float density = 1.0f;
};

/// The stroke-only paint of a group's frame stroke along its enabled vector mask's path; none
/// unless the layer is such a group with a stroke of finite width above 0 and opacity above 0,
/// and the path holds a knot.
std::optional<ShapePaint> frame_stroke_paint(const doc::Layer& layer);

/// The paint drawn over `rect` into a new all-zero surface of `format`.
raster::Surface draw_shape_paint(const ShapePaint& paint, const PixelFormat& format,
                                 const Rect& rect);

}  // namespace velmora::render
