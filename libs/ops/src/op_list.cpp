// The history record store: push, the steps that move through and reshape the history, and the
// bookkeeping of the tile ledger that every step keeps current while it exists.
#include "velmora/ops/op_list.hpp"

#include <algorithm>
#include <iterator>

namespace velmora::ops {

void append_unique(std::vector<std::uint64_t>& target, const std::vector<std::uint64_t>& ids) {
    for (std::uint64_t id : ids) {
        if (std::find(target.begin(), target.end(), id) == target.end()) {
            target.push_back(id);
        }
    }
}

OpList::OpList(LayerSelection selection) : current_selection(std::move(selection)) {}

void OpList::ledger_add(const DocHandle& d) {
    if (ledger && d) {
        ledger->add_document(*d);
    }
}

void OpList::ledger_release(const DocHandle& d) {
    if (ledger && d) {
        ledger->release_document(*d);
    }
}

HistoryState OpList::take_current(DocHandle content) {
    HistoryState r;
    r.selection = std::move(current_selection);
    r.title = std::move(current_title);
    r.touched_layer_ids = std::move(current_touched_ids);
    r.content = std::move(content);
    r.number = current_number;
    current_selection = {};
    current_title.clear();
    current_touched_ids.clear();
    return r;
}

Restored OpList::swap_in(HistoryState r) {
    current_title = std::move(r.title);
    current_touched_ids = std::move(r.touched_layer_ids);
    current_number = r.number;
    current_selection = r.selection;
    return {std::move(r.content), std::move(r.selection)};
}

void OpList::push(const std::string& title, DocHandle content, LayerSelection selection) {
    if (budget == 0) {
        ledger.reset();
    }
    if (cleared) {
        cleared.reset();
        ledger.reset();
    } else {
        ledger_add(content);
    }
    HistoryState left = take_current(content);
    current_title = title;
    current_selection = std::move(selection);
    current_touched_ids.clear();
    current_number = next_number++;
    kept.push_back(std::move(left));

    std::uint64_t moved = 0;
    if (non_linear) {
        while (!redo_stack.empty()) {
            HistoryState r = std::move(redo_stack.back());
            redo_stack.pop_back();
            append_unique(current_touched_ids, r.touched_layer_ids);
            kept.push_back(std::move(r));
            ++moved;
        }
    } else {
        clear_redo();
    }

    std::vector<std::pair<std::uint64_t, HistoryState>> dropped;
    while (kept.size() > limit) {
        std::size_t at = 0;
        if (pin && limit >= 2 && kept.front().number == *pin) {
            at = 1;
        }
        HistoryState r = std::move(kept[at]);
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(at));
        ledger_release(r.content);
        dropped.emplace_back(at, std::move(r));
    }
    last_push = LastPush{std::move(dropped), std::move(content), moved};
}

void OpList::clear_redo() {
    if (redo_stack.empty()) {
        return;
    }
    last_push.reset();
    for (const HistoryState& r : redo_stack) {
        ledger_release(r.content);
    }
    redo_stack.clear();
}

void OpList::clear_all() {
    last_push.reset();
    current_touched_ids.clear();
    kept.clear();
    redo_stack.clear();
    ledger.reset();
    cleared.reset();
    pin.reset();
}

std::optional<Restored> OpList::undo(DocHandle live) {
    if (cleared) {
        pin = cleared->pin;
        kept = std::move(cleared->kept);
        redo_stack = std::move(cleared->redo);
        cleared.reset();
        ledger.reset();
        return Restored{std::move(live), current_selection};
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    HistoryState r = std::move(kept.back());
    kept.pop_back();
    last_push.reset();
    ledger_release(r.content);
    ledger_add(live);
    HistoryState left = take_current(std::move(live));
    Restored out = swap_in(std::move(r));
    redo_stack.push_back(std::move(left));
    return out;
}

std::optional<Restored> OpList::redo(DocHandle live) {
    if (redo_stack.empty()) {
        return std::nullopt;
    }
    HistoryState r = std::move(redo_stack.back());
    redo_stack.pop_back();
    last_push.reset();
    ledger_release(r.content);
    ledger_add(live);
    HistoryState left = take_current(std::move(live));
    Restored out = swap_in(std::move(r));
    kept.push_back(std::move(left));
    return out;
}

std::optional<Restored> OpList::revert_last_push() {
    if (!last_push) {
        return std::nullopt;
    }
    // Saturating: the push can be undone only while the records it moved are still there.
    const std::uint64_t available = kept.size() + last_push->dropped.size();
    if (last_push->moved_redo >= available) {
        return std::nullopt;
    }
    LastPush lp = std::move(*last_push);
    last_push.reset();
    lp.content.reset();
    for (auto it = lp.dropped.rbegin(); it != lp.dropped.rend(); ++it) {
        ledger_add(it->second.content);
        const std::size_t at = std::min<std::uint64_t>(it->first, kept.size());
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), std::move(it->second));
    }
    for (std::uint64_t i = 0; i < lp.moved_redo; ++i) {
        if (kept.empty()) {
            return std::nullopt;
        }
        redo_stack.push_back(std::move(kept.back()));
        kept.pop_back();
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    HistoryState r = std::move(kept.back());
    kept.pop_back();
    ledger_release(r.content);
    return swap_in(std::move(r));
}

std::optional<Restored> OpList::discard_current() {
    if (kept.empty()) {
        return std::nullopt;
    }
    HistoryState r = std::move(kept.back());
    kept.pop_back();
    last_push.reset();
    ledger_release(r.content);
    std::vector<std::uint64_t> discarded = std::move(current_touched_ids);
    Restored out = swap_in(std::move(r));
    if (!redo_stack.empty()) {
        append_unique(redo_stack.back().touched_layer_ids, discarded);
    }
    return out;
}

bool OpList::pop_latest() {
    clear_redo();
    last_push.reset();
    if (cleared) {
        cleared.reset();
        ledger.reset();
        return true;
    }
    if (kept.empty()) {
        return false;
    }
    HistoryState r = std::move(kept.back());
    kept.pop_back();
    ledger_release(r.content);
    append_unique(current_touched_ids, r.touched_layer_ids);
    return true;
}

bool OpList::clear_history() {
    if (kept.empty() && redo_stack.empty()) {
        return false;
    }
    ClearedHistory c;
    c.pin = pin;
    c.kept = std::move(kept);
    c.redo = std::move(redo_stack);
    pin.reset();
    kept.clear();
    redo_stack.clear();
    cleared = std::move(c);
    last_push.reset();
    ledger.reset();
    return true;
}

bool OpList::delete_kept_state(std::uint64_t i) {
    if (i == 0 || i >= kept.size()) {
        return false;
    }
    HistoryState r = std::move(kept[i]);
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
    last_push.reset();
    ledger_release(r.content);
    if (i < kept.size()) {
        append_unique(kept[i].touched_layer_ids, r.touched_layer_ids);
    } else {
        append_unique(current_touched_ids, r.touched_layer_ids);
    }
    return true;
}

bool OpList::delete_redo_state(std::uint64_t k) {
    if (redo_stack.size() <= k) {
        return false;
    }
    const std::size_t idx = redo_stack.size() - 1 - k;
    HistoryState r = std::move(redo_stack[idx]);
    redo_stack.erase(redo_stack.begin() + static_cast<std::ptrdiff_t>(idx));
    last_push.reset();
    ledger_release(r.content);
    // The record directly below the removed one (the state that followed it) now sits at idx-1.
    if (idx > 0) {
        append_unique(redo_stack[idx - 1].touched_layer_ids, r.touched_layer_ids);
    }
    return true;
}

std::vector<std::string> OpList::titles() const {
    std::vector<std::string> out;
    out.reserve(kept.size() + 1);
    for (const HistoryState& r : kept) {
        out.push_back(r.title);
    }
    out.push_back(current_title);
    return out;
}

}  // namespace velmora::ops
