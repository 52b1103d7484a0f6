// How far a layer paints: the margin its effects reach, the bounds of its content, of its shape
// and of a group's frame stroke, and the test that lets the compositor skip a layer that leaves
// a rectangle untouched. Pure functions of the layer; nothing here renders pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/compose/layer_queries.hpp"

namespace velmora::doc {
struct Layer;
struct ShapeContent;
struct Effects;
struct Doc;
}  // namespace velmora::doc

namespace velmora::compose {

/// Stands for a layer that paints everywhere.
inline constexpr Rect kUnboundedRect{-536870912, -536870912, 536870911, 536870911};

/// Union ignoring empty operands; intersection (empty as (0, 0, 0, 0)); saturating growth.
Rect rect_union(const Rect& a, const Rect& b);
Rect rect_intersect(const Rect& a, const Rect& b);
Rect rect_grow(const Rect& r, std::int32_t by);
bool rects_overlap(const Rect& a, const Rect& b);

/// The style is enabled and at least one item is.
bool effects_active(const doc::Layer& layer);
/// Farthest reach of the enabled items, clamped to 0..512, rounded up, plus 2.
std::int32_t effects_margin(const doc::Layer& layer);
/// Every enabled item is drawn without noise, Dissolve, gradients or non-smooth techniques.
bool effects_all_plain(const doc::Effects& effects);

/// Bounds of what the layer paints, with `rect` as the region of interest.
Rect render_bounds(const doc::Layer& layer, const Rect& rect);
/// Analytic bounds of a shape's fill and stroke; none when it paints nothing.
std::optional<Rect> shape_paint_bounds(const doc::ShapeContent& shape);
/// The tight rectangle, within `rect`, that the shape paints with density 1 and no feather,
/// found by rendering strips that double in size from each edge; none when it paints nothing.
std::optional<Rect> probe_painted_bounds(const doc::ShapeContent& shape, const PixelFormat& format,
                                         const Rect& rect);
/// Integer bounds of a shape layer's path (maximum side rounded down); none otherwise.
std::optional<Rect> shape_path_pixel_bounds(const doc::Layer& layer);
/// A filled shape without a stroke outside its path, density or feather: its edge is hard.
bool is_hard_edged_filled_shape(const doc::Layer& layer);
/// Bounds within `rect` of a group's frame stroke; empty without one.
Rect frame_stroke_bounds(const doc::Layer& layer, const Rect& rect);

/// Pixels outside the stored tiles are transparent (for groups: every visible child's are).
bool transparent_outside_tiles(const doc::Layer& layer);
/// The same, requiring it of every child of a group, visible or not.
bool transparent_outside_tiles_all(const doc::Layer& layer);
/// Render bounds grown by the effect margin and limited to `rect`; none means unbounded.
std::optional<Rect> style_bounds(const doc::Layer& layer, const Rect& rect);
/// Render bounds in which group children carry their own effect margins.
Rect effect_source_bounds(const doc::Layer& layer, const Rect& rect);
/// Content bounds of a layer whose only effects are plain strokes drawn outside its shape.
std::optional<Rect> stroke_only_source_bounds(const doc::Layer& layer);
/// True when the layer, effects included, paints nothing inside `rect`.
bool is_empty_in(const doc::Layer& layer, const Rect& rect);

/// Appends, in list order, every layer of `layers` whose effects stage `region` needs: visible
/// (a clipped layer only while its base is), with an active style, painting something in the
/// region. Walks into groups while `depth` is below 64; callers start with depth 0.
void collect_effect_layers(std::span<const doc::Layer> layers, const Rect& region,
                           std::size_t depth, std::vector<const doc::Layer*>& out);
/// The copy of a layer its effects are rendered from: without the masks that hide them.
doc::Layer strip_effect_hiding_masks(const doc::Layer& layer);

// ---- Change tracking ----------------------------------------------------------------------------

/// The layer's enabled effects are laid out on its bounds (gradients, linked patterns), so moving
/// its content repaints them.
bool effects_follow_bounds(const doc::Layer& layer);
/// Path pixel bounds of a shape layer when present, else the render bounds.
Rect change_bounds(const doc::Layer& layer, const Rect& rect);
/// None for adjustments and layers that affect the layers below; else the style bounds.
std::optional<Rect> own_style_bounds(const doc::Layer& layer, const Rect& rect);

/// The list that holds a layer list's own group, and that group's index in it.
struct ParentList {
    std::span<const doc::Layer> layers;
    std::size_t index = 0;
};
/// The rectangle a change of `layers[index]` can affect; none when it is unbounded (or index is
/// past the end).
std::optional<Rect> layer_change_reach(std::span<const doc::Layer> layers, std::size_t index,
                                       std::optional<ParentList> parent, const Rect& rect);
/// Extra repaint rectangle after an edit: where effects that follow their layer's bounds moved.
Rect effect_update_bounds(const doc::Doc& old_doc, const doc::Doc& new_doc);

}  // namespace velmora::compose
