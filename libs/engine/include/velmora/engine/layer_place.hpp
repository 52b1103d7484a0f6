// Where new layers go in a layer tree (above, below or inside the anchor by the Layers panel's
// rules), and the clipping snapshot that structural edits take before they remove or move layers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/engine/command_error.hpp"

namespace velmora::doc {
struct Doc;
struct Layer;
}  // namespace velmora::doc

namespace velmora::engine {

enum class LayerPlacement : std::uint8_t { Auto, AutoUnlessLocked, Above, Below };

/// The parent group's index path (empty: the root list) and the index within its list.
struct InsertionPoint {
    std::vector<std::size_t> parent;
    std::size_t index = 0;
};

/// Whether `layer` may go inside `group` where it would be nested in `depth` groups.
bool can_nest_in_group(const doc::Layer& group, std::size_t depth, const doc::Layer& layer);

/// Where `layer` would be inserted relative to `anchor`; nothing is changed.
InsertionPoint insertion_point(const doc::Doc& d, std::optional<std::uint64_t> anchor,
                               const doc::Layer& layer, LayerPlacement mode);

/// Inserts `layer` by the placement rules (its clipping flag adjusted) and returns its id.
std::uint64_t place_new_layer(doc::Doc& d, std::optional<std::uint64_t> anchor, doc::Layer layer,
                              LayerPlacement mode);

/// The clipping state of some layers before a structural edit.
struct ClippingSnapshot {
    std::vector<std::uint64_t> ids;
    std::vector<std::uint64_t> clipped_ids;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> groups;
    /// Layers clipped onto a base among `ids` but not listed themselves.
    std::vector<std::uint64_t> orphans;

    static ClippingSnapshot capture(const doc::Doc& d, const std::vector<std::uint64_t>& ids);
};

/// After layers were removed: releases the snapshot's orphans and unclips the clipped run at the
/// bottom of every layer list.
void repair_clipping_after_removal(doc::Doc& d, const ClippingSnapshot& snapshot);

/// A length in pixels, inches, centimetres, millimetres, points, picas or percent.
struct UnitLength {
    enum class Unit : std::uint8_t {
        Pixels,
        Inches,
        Centimetres,
        Millimetres,
        Points,
        Picas,
        Percent
    };
    double value = 0.0;
    Unit unit = Unit::Pixels;
};

/// The length in pixels; "{name} must be a finite non-negative length" as invalid parameters of
/// the guide-layout command otherwise.
tl::expected<double, CommandError> length_in_units_to_pixels(const UnitLength& length,
                                                             std::string_view name,
                                                             double resolution, double percent_base,
                                                             double points_per_inch);

}  // namespace velmora::engine
