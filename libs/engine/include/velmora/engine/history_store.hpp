// The record store behind one document's undo history is the shared history store of the ops
// library; the engine names it `HistoryStore` and adds the two questions its checks ask.
#pragma once

#include "velmora/ops/op_list.hpp"

namespace velmora::engine {

using ops::ClearedHistory;
using ops::DocHandle;
using ops::HistoryState;
using ops::LastPush;
using ops::LayerSelection;
using ops::Restored;
using HistoryStore = ops::OpList;

/// True when an undo would move (a past state, or a cleared history to bring back).
inline bool can_undo(const HistoryStore& h) {
    return !h.kept.empty() || h.cleared.has_value();
}
/// True when a redo would move.
inline bool can_redo(const HistoryStore& h) {
    return !h.redo_stack.empty();
}

}  // namespace velmora::engine
