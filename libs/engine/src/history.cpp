// Pushing history states, and undo, redo and revert on the active document.
#include "velmora/engine/history.hpp"

#include <algorithm>
#include <unordered_map>

#include "doc_model.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine {

void push_history_state(Document& d, std::string_view title, DocHandle before,
                        LayerSelection selection) {
    d.history.push(std::string(title), std::move(before), std::move(selection));
}

std::vector<std::uint64_t> visibility_changed_layer_ids(const doc::Doc& before,
                                                        const doc::Doc& after) {
    std::unordered_map<std::uint64_t, bool> old;
    for (const auto& [id, v] : model::flat_visibility(before)) {
        old.emplace(id, v);
    }
    std::vector<std::uint64_t> out;
    for (const auto& [id, v] : model::flat_visibility(after)) {
        auto it = old.find(id);
        if (it != old.end() && it->second != v) {
            out.push_back(id);
        }
    }
    return out;
}

void carry_visibility_into_restored_state(const doc::Doc& current, DocHandle& restored,
                                          const std::vector<std::uint64_t>& excluded) {
    std::unordered_map<std::uint64_t, bool> now;
    for (const auto& [id, v] : model::flat_visibility(current)) {
        now.emplace(id, v);
    }
    std::vector<std::pair<std::uint64_t, bool>> noted;
    for (const auto& [id, v] : model::flat_visibility(*restored)) {
        auto it = now.find(id);
        if (it != now.end() && it->second != v &&
            std::find(excluded.begin(), excluded.end(), id) == excluded.end()) {
            noted.emplace_back(id, it->second);
        }
    }
    if (noted.empty()) {
        return;
    }
    auto copy = model::clone_doc(*restored);
    for (const auto& [id, v] : noted) {
        model::set_layer_visible(*copy, id, v);
    }
    restored = std::move(copy);
}

namespace {

// Installs restored content after undo, redo or revert: name kept, visibility carried when
// visibility changes are not undoable, change bounds, clean state, selection and revision.
void install_restored(Session& s, Document& d, Restored restored,
                      const std::vector<std::uint64_t>& step_ids) {
    DocHandle next = std::move(restored.first);
    if (model::doc_name(*next) != model::doc_name(*d.content)) {
        auto copy = model::clone_doc(*next);
        model::set_doc_name(*copy, model::doc_name(*d.content));
        next = std::move(copy);
    }
    if (!s.options.make_layer_visibility_changes_undoable) {
        carry_visibility_into_restored_state(*d.content, next, step_ids);
    }
    Rect bounds;
    bool confined = model::doc_render_state_eq(*next, *d.content) &&
                    model::changed_bounds(*d.content, *next, bounds);
    DocHandle old = std::move(d.content);
    d.content = std::move(next);
    bool still_clean = !d.modified() && model::docs_equal(*old, *d.content);
    d.restore_layer_selection(std::move(restored.second));
    ++d.revision;
    if (still_clean) {
        d.clean_revision = d.revision;
    }
    d.pending_update = confined ? std::optional<Rect>(bounds) : std::nullopt;
}

Document* idle_active(Session& s) {
    Document* d = s.active_document();
    if (d == nullptr || s.has_job_for(d->doc_id())) {
        return nullptr;
    }
    return d;
}

}  // namespace

bool Session::undo() {
    Document* d = idle_active(*this);
    if (d == nullptr) {
        return false;
    }
    d->last_coalesce_key.reset();
    std::vector<std::uint64_t> ids = d->history.current_touched_ids;
    auto restored = d->history.undo(d->content);
    if (!restored) {
        return false;
    }
    if (restored->first == d->content) {
        d->restore_layer_selection(std::move(restored->second));
        bool clean = !d->modified();
        ++d->revision;
        if (clean) {
            d->clean_revision = d->revision;
        }
        d->pending_update = Rect{};
        return true;
    }
    install_restored(*this, *d, std::move(*restored), ids);
    return true;
}

bool Session::redo() {
    Document* d = idle_active(*this);
    if (d == nullptr) {
        return false;
    }
    d->last_coalesce_key.reset();
    auto restored = d->history.redo(d->content);
    if (!restored) {
        return false;
    }
    install_restored(*this, *d, std::move(*restored), d->history.current_touched_ids);
    return true;
}

bool Session::revert_last_step() {
    Document* d = idle_active(*this);
    if (d == nullptr) {
        return false;
    }
    d->last_coalesce_key.reset();
    std::vector<std::uint64_t> ids = d->history.current_touched_ids;
    auto restored = d->history.discard_current();
    if (!restored) {
        bool moved = undo();
        if (moved) {
            d->history.clear_redo();
        }
        return moved;
    }
    install_restored(*this, *d, std::move(*restored), ids);
    return true;
}

}  // namespace velmora::engine
