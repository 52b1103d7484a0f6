// Moves between the undo ring and the redo stack of one document's history.
#include "velmora/engine/history_store.hpp"

#include <algorithm>

namespace velmora::engine {

void append_unique(std::vector<std::uint64_t>& target, const std::vector<std::uint64_t>& ids) {
    for (auto id : ids) {
        if (std::find(target.begin(), target.end(), id) == target.end()) {
            target.push_back(id);
        }
    }
}

HistoryStore::HistoryStore(LayerSelection selection) : current_selection(std::move(selection)) {}

void HistoryStore::clear_redo() {
    last_push.reset();
    redo_stack.clear();
}

HistoryState HistoryStore::take_current(DocHandle content) {
    HistoryState s;
    s.selection = std::move(current_selection);
    s.title = std::move(current_title);
    s.touched_layer_ids = std::move(current_touched_ids);
    s.content = std::move(content);
    s.number = current_number;
    current_selection = {};
    current_title.clear();
    current_touched_ids.clear();
    return s;
}

Restored HistoryStore::make_current(HistoryState s) {
    current_selection = s.selection;
    current_title = std::move(s.title);
    current_touched_ids = std::move(s.touched_layer_ids);
    current_number = s.number;
    return {std::move(s.content), std::move(s.selection)};
}

std::optional<Restored> HistoryStore::undo(DocHandle live) {
    if (cleared) {
        pin = cleared->pin;
        kept = std::move(cleared->kept);
        redo_stack = std::move(cleared->redo);
        cleared.reset();
        last_push.reset();
        return Restored{std::move(live), current_selection};
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    HistoryState previous = std::move(kept.back());
    kept.pop_back();
    redo_stack.push_back(take_current(std::move(live)));
    last_push.reset();
    return make_current(std::move(previous));
}

std::optional<Restored> HistoryStore::redo(DocHandle live) {
    if (redo_stack.empty()) {
        return std::nullopt;
    }
    HistoryState next = std::move(redo_stack.back());
    redo_stack.pop_back();
    last_push.reset();
    kept.push_back(take_current(std::move(live)));
    return make_current(std::move(next));
}

std::optional<Restored> HistoryStore::take_previous_state() {
    if (kept.empty()) {
        return std::nullopt;
    }
    HistoryState previous = std::move(kept.back());
    kept.pop_back();
    last_push.reset();
    return make_current(std::move(previous));
}

}  // namespace velmora::engine
