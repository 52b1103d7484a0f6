// Read-only questions the compositor asks about layers before or while it renders: which layers
// are visible, whether a layer changes the pixels beneath it, how much memory its effects take,
// and whether it can be composited one ink channel at a time. Nothing here renders or edits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"

namespace velmora::doc {
struct Layer;
struct Effect;
}  // namespace velmora::doc

namespace velmora::compose {

/// Appends the visible layers of `layers`, depth first, a group before its children; the
/// children of an invisible group are not visited.
void collect_visible_layers(std::span<const doc::Layer> layers,
                            std::vector<const doc::Layer*>& out);

/// An unclipped adjustment layer, or a pass-through group holding (at any depth) an adjustment
/// without a clipping base inside its group: it changes the pixels of the layers below it.
bool affects_layers_below(const doc::Layer& layer);

/// A run of effect items that the two tests below consume: on a match the run is left holding
/// the items after the matching one, so the caller can go on from there; otherwise it is empty.
using EffectRun = std::span<const doc::Effect>;
/// Some item of the run is enabled.
bool has_enabled_effect(EffectRun& run);
/// Some item of the run other than a Stroke is enabled.
bool has_enabled_non_stroke_effect(EffectRun& run);

/// Full-size float planes that rendering the layer's enabled effects keeps at once.
std::uint64_t effect_plane_count(const doc::Layer& layer);

/// Bytes the effect renders of the visible layers of `layers` (groups to a nesting depth of 63)
/// would take over `rect`, saturating at the largest value.
std::uint64_t estimate_effect_render_memory(std::span<const doc::Layer> layers, const Rect& rect,
                                            std::size_t depth);

/// The layer composited one ink channel at a time gives what it gives composited whole; groups
/// are followed to a nesting depth of 64. The channel-split paths split a Cmyk document only when
/// every visible root layer passes at depth 0.
bool layer_is_channel_separable(std::size_t depth, const doc::Layer& layer);

}  // namespace velmora::compose
