// Walks over layer trees and the clipping-group rules the arrange, group, delete and reorder
// commands share. Layer lists are bottom first; a clipped layer clips to the nearest unclipped
// layer below it in the same list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velmora::raster {
class Surface;
}
namespace velmora::doc {
struct Doc;
struct Layer;
}  // namespace velmora::doc

namespace velmora::engine {

/// Calls `visit` on every layer depth first, a group before its children.
void visit_layers(const std::vector<doc::Layer>& list,
                  const std::function<void(const doc::Layer&)>& visit);

/// Calls `visit` on every pixel surface of the tree (mask surfaces only when `include_masks`),
/// with true for a mask.
void for_each_layer_surface(const std::vector<doc::Layer>& list, bool include_masks,
                            const std::function<void(const raster::Surface&, bool)>& visit);

/// The layer's clipping group, base first; empty when it has none.
std::vector<std::uint64_t> clipping_group_ids(const doc::Doc& d, std::uint64_t id);

/// The layer `offset` places above (below when negative) the layer in its own list.
const doc::Layer* sibling_layer(const doc::Doc& d, std::uint64_t id, std::int64_t offset);

/// What the reordering routine notes before it moves layers.
struct ReorderPlan {
    std::vector<std::uint64_t> requested;
    std::vector<std::uint64_t> clipped_before;
    /// For each requested id that belonged to a clipping group, that group's ids, base first.
    std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> groups;
};

/// Recomputes the clipping flag of each moved layer from its new neighbours.
void update_clipping_after_reorder(doc::Doc& d, const std::vector<std::uint64_t>& moved,
                                   const ReorderPlan& plan, bool default_flag);

}  // namespace velmora::engine
