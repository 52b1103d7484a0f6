// What the engine core reads and writes of a document's content, in one narrow place: ids,
// names, canvas size, the layer tree's ids and visibility, copies, and the comparisons that
// decide what a step changed. Everything else about a `Doc` belongs to the document library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/engine/history_store.hpp"

namespace velmora::engine::model {

/// A fresh id from the process-wide counter that layers and documents share.
std::uint64_t next_object_id();

std::uint64_t doc_id(const doc::Doc& d);
void set_doc_id(doc::Doc& d, std::uint64_t id);
const std::string& doc_name(const doc::Doc& d);
void set_doc_name(doc::Doc& d, std::string name);
std::pair<std::int32_t, std::int32_t> canvas_size(const doc::Doc& d);

/// A copy whose pixel tiles stay shared with the source.
std::shared_ptr<doc::Doc> clone_doc(const doc::Doc& d);

bool layer_exists(const doc::Doc& d, std::uint64_t id);
/// Every layer depth first with its visibility, a group before its children.
std::vector<std::pair<std::uint64_t, bool>> flat_visibility(const doc::Doc& d);
void set_layer_visible(doc::Doc& d, std::uint64_t id, bool visible);
/// The last layer of the root list, if any.
std::optional<std::uint64_t> topmost_root_layer(const doc::Doc& d);

/// Document-level render state equal (canvas, mode, profile, channels and the like).
bool doc_render_state_eq(const doc::Doc& a, const doc::Doc& b);
/// Whole-document equality, for the clean-state test.
bool docs_equal(const doc::Doc& a, const doc::Doc& b);
/// The bounds of what changed between two layer trees; false when they cannot be bounded.
bool changed_bounds(const doc::Doc& before, const doc::Doc& after, Rect& out);

}  // namespace velmora::engine::model
