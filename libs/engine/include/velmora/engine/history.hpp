// The engine's side of the undo history: pushing a state after an edit (with the limit trim and
// the non-linear move), and the layer-visibility rules that travel with undo and redo.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "velmora/engine/history_store.hpp"

namespace velmora::engine {

class Document;

/// Archives the current state (with `before`, the content before the edit) as the newest past
/// state and starts a new current state titled `title` with `selection`.
void push_history_state(Document& d, std::string_view title, DocHandle before,
                        LayerSelection selection);

/// Ids of layers present in both contents whose visibility differs, in the new tree's order.
std::vector<std::uint64_t> visibility_changed_layer_ids(const doc::Doc& before,
                                                        const doc::Doc& after);

/// Writes the current visibility of every layer into `restored` (copied on write), except
/// the layers in `excluded`.
void carry_visibility_into_restored_state(const doc::Doc& current, DocHandle& restored,
                                          const std::vector<std::uint64_t>& excluded);

}  // namespace velmora::engine
