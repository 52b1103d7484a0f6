// The record store behind one document's undo history, as the engine uses it: the kept past
// states (the undo ring), the redo stack, the current state's record, the History Brush pin,
// the record of the last push, a cleared history awaiting undo, and the bounds. The engine's
// history logic (push, limit trim, undo and redo with change detection) works on these fields;
// the store itself only moves states between ring and stack. The shared history store of the
// ops library keeps the same field names and can stand behind `HistoryStore` unchanged.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::doc {
struct Doc;
}

namespace velmora::engine {

/// Shared, copy-on-write document content; a snapshot costs one reference.
using DocHandle = std::shared_ptr<const doc::Doc>;

/// Which layers were active and selected while a state was current.
struct LayerSelection {
    std::optional<std::uint64_t> active;
    std::vector<std::uint64_t> selected;
    friend bool operator==(const LayerSelection&, const LayerSelection&) = default;
};

/// One past or undone state.
struct HistoryState {
    LayerSelection selection;
    std::string title;
    std::vector<std::uint64_t> touched_layer_ids;  ///< visibility changed by its step
    DocHandle content;
    std::uint64_t number = 0;
};

/// What the most recent push changed, kept until any other change of the history.
struct LastPush {
    std::vector<std::pair<bool, HistoryState>> dropped;  ///< flag: dropped from second place
    DocHandle content;
    std::uint64_t moved_redo = 0;
};

/// A whole history set aside by a clear; the next undo restores it.
struct ClearedHistory {
    std::optional<std::uint64_t> pin;
    std::deque<HistoryState> kept;
    std::vector<HistoryState> redo;
};

/// Content and selection a step hands back for the engine to install.
using Restored = std::pair<DocHandle, LayerSelection>;

/// Appends each id not already in `target`, keeping first-seen order.
void append_unique(std::vector<std::uint64_t>& target, const std::vector<std::uint64_t>& ids);

class HistoryStore {
public:
    /// One current state, "Open", numbered 0; limit 50, no budget, linear.
    explicit HistoryStore(LayerSelection selection);

    std::optional<std::uint64_t> pin;      ///< History Brush source state number
    std::deque<HistoryState> kept;         ///< undo ring, oldest first
    std::vector<HistoryState> redo_stack;  ///< most recently undone last
    LayerSelection current_selection;
    std::string current_title = "Open";
    std::vector<std::uint64_t> current_touched_ids;
    std::optional<LastPush> last_push;
    std::uint64_t limit = 50;
    std::uint64_t budget = 0;  ///< bytes; 0 means none
    std::optional<ClearedHistory> cleared;
    std::uint64_t current_number = 0;
    std::uint64_t next_number = 1;
    bool non_linear = false;

    void set_current_selection(LayerSelection s) { current_selection = std::move(s); }
    void touch_layer_ids(const std::vector<std::uint64_t>& ids) {
        append_unique(current_touched_ids, ids);
    }
    /// Drops every redo state and the last-push record.
    void clear_redo();
    /// Restores a cleared history (returning `live` itself), or steps back one state; nothing
    /// when there is nothing to undo.
    std::optional<Restored> undo(DocHandle live);
    /// Steps forward one state; nothing when the redo stack is empty.
    std::optional<Restored> redo(DocHandle live);
    /// Makes the newest past state current, dropping the current one for good.
    std::optional<Restored> take_previous_state();
    /// True when an undo would move (a past state or a cleared history exists).
    bool can_undo() const { return !kept.empty() || cleared.has_value(); }
    bool can_redo() const { return !redo_stack.empty(); }

private:
    HistoryState take_current(DocHandle content);
    Restored make_current(HistoryState s);
};

}  // namespace velmora::engine
