// The record store behind a document's undo history: the kept states undo can return to, the
// redo states, the current state's data, the History Brush pin, the record of the last push (so
// it can be reverted exactly), a restorable backup of a cleared history and the settings that
// bound the history. The store installs nothing itself: steps hand the engine the content and
// layer selection to install.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/ops/tile_ledger.hpp"

namespace velmora::doc {
struct Doc;
}

namespace velmora::ops {

/// Shared, copy-on-write document content; a snapshot costs one reference.
using DocHandle = std::shared_ptr<const doc::Doc>;

/// Which layers were selected while a state was current.
struct LayerSelection {
    std::optional<std::uint64_t> active;
    std::vector<std::uint64_t> selected;
    friend bool operator==(const LayerSelection&, const LayerSelection&) = default;
};

/// One state of the history other than the current one.
struct HistoryState {
    LayerSelection selection;
    std::string title;
    std::vector<std::uint64_t> touched_layer_ids;
    DocHandle content;
    std::uint64_t number = 0;
};

/// What the most recent push changed, kept until the next step of any other kind.
struct LastPush {
    std::vector<std::pair<std::uint64_t, HistoryState>> dropped;
    DocHandle content;
    std::uint64_t moved_redo = 0;
};

/// A whole history removed by a clear, restorable by one undo.
struct ClearedHistory {
    std::optional<std::uint64_t> pin;
    std::deque<HistoryState> kept;
    std::vector<HistoryState> redo;
};

/// Content and selection a step hands back for the engine to install.
using Restored = std::pair<DocHandle, LayerSelection>;

/// Appends each id not already in `target`, in order.
void append_unique(std::vector<std::uint64_t>& target, const std::vector<std::uint64_t>& ids);

class OpList {
public:
    /// A new store: one state, "Open", numbered 0; limit 50, no budget, linear mode.
    explicit OpList(LayerSelection selection);

    // --- Fields the engine sets and reads directly -------------------------------------------
    std::optional<std::uint64_t> pin;
    std::deque<HistoryState> kept;         ///< oldest at the front
    std::vector<HistoryState> redo_stack;  ///< the redo states; top of the stack at the back
    std::optional<TileLedger> ledger;      ///< absent: no tile accounting
    LayerSelection current_selection;
    std::string current_title = "Open";
    std::vector<std::uint64_t> current_touched_ids;
    std::optional<LastPush> last_push;
    std::uint64_t limit = 50;
    std::uint64_t budget = 0;  ///< bytes; 0 means no budget
    std::optional<ClearedHistory> cleared;
    std::uint64_t current_number = 0;
    std::uint64_t next_number = 1;
    bool non_linear = false;

    // --- Editing the current state --------------------------------------------------------------
    void set_current_title(const std::string& title) { current_title = title; }
    void set_current_selection(LayerSelection selection) {
        current_selection = std::move(selection);
    }
    void touch_layer_ids(const std::vector<std::uint64_t>& ids) {
        append_unique(current_touched_ids, ids);
    }

    /// The current state becomes the newest kept state (with `content`, the document before the
    /// step) and a new current state titled `title` begins with `selection`.
    void push(const std::string& title, DocHandle content, LayerSelection selection);
    /// Drops every redo state; with none, nothing happens (the last push stays revertible).
    void clear_redo();
    /// Drops every kept and redo state, the backup, the ledger, the last push and the pin.
    void clear_all();

    // --- Steps ----------------------------------------------------------------------------------
    /// Nothing when there is nothing to undo (`live` is then released).
    std::optional<Restored> undo(DocHandle live);
    /// Nothing when the redo stack is empty (`live` is then released).
    std::optional<Restored> redo(DocHandle live);
    /// The exact inverse of the last push, or nothing when it can no longer be reverted.
    std::optional<Restored> revert_last_push();
    /// Drops the current state; the newest kept state becomes current. Nothing without one.
    std::optional<Restored> discard_current();
    /// Folds the newest kept state into the current one; false when nothing was dropped.
    bool pop_latest();
    /// Moves the whole history into a restorable backup; false when there is nothing to clear.
    bool clear_history();
    /// Deletes kept state `i` (1 <= i < K); false otherwise.
    bool delete_kept_state(std::uint64_t i);
    /// Deletes the redo state `k` places below the top; false unless k < the redo count.
    bool delete_redo_state(std::uint64_t k);
    /// Titles of the kept states from the oldest, then the current title.
    std::vector<std::string> titles() const;

    // --- Memory budget ------------------------------------------------------------------------
    /// Bytes of distinct items that only the history holds (not the live document or snapshots).
    std::uint64_t memory_in_use(const doc::Doc& live,
                                const std::vector<DocHandle>& snapshots) const;
    /// Drops the oldest kept states while history and live document exceed the budget.
    /// Returns the number of states dropped.
    std::uint64_t trim_to_budget(const doc::Doc& live, const std::vector<DocHandle>& snapshots);

private:
    HistoryState take_current(DocHandle content);
    Restored swap_in(HistoryState r);
    void ledger_add(const DocHandle& d);
    void ledger_release(const DocHandle& d);
};

}  // namespace velmora::ops
