// Undo, redo and the history states: stepping, selecting, deleting and clearing states, and a
// new document from a state. None of these pushes a state of its own.
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "cmd/history_rows.hpp"
#include "cmd/layer_edit.hpp"
#include "cmd/session_handlers.hpp"
#include "doc_model.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/history.hpp"
#include "velmora/engine/params.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

json position_json(const Document& d) {
    auto title = row_title(d, current_row(d));
    return json{{"states", row_count(d)},
                {"current", current_row(d)},
                {"label", title ? json(*title) : json(nullptr)}};
}

// A JSON number as a row: integers as they are, others rounded half away from zero and
// saturated to the signed 64-bit range.
std::int64_t number_to_row(const json& v) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        return u > std::uint64_t(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) {
        return v.get<std::int64_t>();
    }
    double r = std::round(v.get<double>());
    if (std::isnan(r)) {
        return 0;
    }
    if (r >= 9.2233720368547758e18) {
        return INT64_MAX;
    }
    if (r < -9.2233720368547758e18) {
        return INT64_MIN;
    }
    return static_cast<std::int64_t>(r);
}

tl::expected<std::uint64_t, CommandError> checked_row(std::string_view id, const json& v,
                                                      std::uint64_t highest) {
    if (!v.is_number()) {
        return tl::unexpected(CommandError::invalid_params_str(id, "`state` must be a number"));
    }
    std::int64_t row = number_to_row(v);
    if (row < 0 || static_cast<std::uint64_t>(row) > highest) {
        return tl::unexpected(CommandError::invalid_params_str(
            id, fmt::format("`state` = {} is not a state (0..={})", row, highest)));
    }
    return static_cast<std::uint64_t>(row);
}

tl::expected<std::uint64_t, CommandError> parse_history_state_param(const Session& s,
                                                                    std::string_view id,
                                                                    const json& p,
                                                                    bool later_allowed) {
    const Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    std::uint64_t highest = current_row(*d) + (later_allowed ? d->history.redo_stack.size() : 0);
    if (p.is_object()) {
        auto it = p.find("state");
        if (it != p.end() && !it->is_null()) {
            return checked_row(id, *it, highest);
        }
    }
    return current_row(*d);
}

void advance_revision(Document& d, bool keep_clean) {
    bool clean = keep_clean && !d.modified();
    ++d.revision;
    if (clean) {
        d.clean_revision = d.revision;
    }
}

// Installs the content reached by a history move: name kept, revision, update rectangle and
// the saved layer selection.
void install_reached(Session& s, Document& d, DocHandle before, DocHandle reached,
                     LayerSelection sel) {
    if (model::doc_name(*reached) != model::doc_name(*before)) {
        auto copy = model::clone_doc(*reached);
        model::set_doc_name(*copy, model::doc_name(*before));
        reached = std::move(copy);
    }
    Rect bounds;
    bool same = reached == before;
    bool confined = model::doc_render_state_eq(*reached, *before) &&
                    model::changed_bounds(*before, *reached, bounds);
    bool still_clean = !d.modified() && model::docs_equal(*before, *reached);
    d.content = std::move(reached);
    d.restore_layer_selection(std::move(sel));
    advance_revision(d, still_clean);
    d.pending_update = same       ? std::optional<Rect>(Rect{})
                       : confined ? std::optional<Rect>(bounds)
                                  : std::nullopt;
    (void)s;
}

CommandResult history_step(Session& s, bool forward) {
    Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    if (forward && !can_redo(d->history)) {
        return tl::unexpected(CommandError::message("no later state to step forward to"));
    }
    if (!forward && !can_undo(d->history)) {
        return tl::unexpected(CommandError::message("no earlier state to step back to"));
    }
    if (!(forward ? s.redo() : s.undo())) {
        return tl::unexpected(CommandError::message("the history can't step right now"));
    }
    return position_json(*s.active_document());
}

// Removes exactly one state of a non-linear history, past, current or later.
std::optional<CommandError> delete_one_state(Session& s, Document* d, std::uint64_t row,
                                             std::uint64_t cur) {
    if (s.has_job_for(d->doc_id())) {
        return CommandError::message("the history can't step back right now");
    }
    d->last_coalesce_key.reset();
    auto& h = d->history;
    if (row > cur) {
        std::uint64_t k = row - cur - 1;
        std::size_t at = h.redo_stack.size() - 1 - k;
        if (at > 0) {
            ops::append_unique(h.redo_stack[at - 1].touched_layer_ids,
                               h.redo_stack[at].touched_layer_ids);
        }
        h.redo_stack.erase(h.redo_stack.begin() + static_cast<std::ptrdiff_t>(at));
        advance_revision(*d, true);
        d->pending_update = Rect{};
    } else if (row < cur) {
        auto next_ids = h.kept[row].touched_layer_ids;
        if (row + 1 < cur) {
            ops::append_unique(h.kept[row + 1].touched_layer_ids, next_ids);
        } else {
            h.touch_layer_ids(next_ids);
        }
        h.kept.erase(h.kept.begin() + static_cast<std::ptrdiff_t>(row));
        advance_revision(*d, true);
        d->pending_update = Rect{};
    } else {
        std::vector<std::uint64_t> ids = h.current_touched_ids;
        if (!h.redo_stack.empty()) {
            ops::append_unique(h.redo_stack.back().touched_layer_ids, ids);
        }
        auto restored = h.discard_current();
        if (restored) {
            DocHandle before = d->content;
            DocHandle next = std::move(restored->first);
            if (!s.options.make_layer_visibility_changes_undoable) {
                carry_visibility_into_restored_state(*before, next, ids);
            }
            install_reached(s, *d, before, std::move(next), std::move(restored->second));
        }
    }
    return std::nullopt;
}

}  // namespace

CommandResult undo_handler(Session& s, const json&) {
    return json(s.undo());
}

CommandResult redo_handler(Session& s, const json&) {
    return json(s.redo());
}

CommandResult step_forward_handler(Session& s, const json&) {
    return history_step(s, true);
}

CommandResult step_backward_handler(Session& s, const json&) {
    return history_step(s, false);
}

CommandResult select_state_handler(Session& s, const json& p) {
    constexpr std::string_view kId = "history.selectState";
    Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    std::uint64_t highest = current_row(*d) + d->history.redo_stack.size();
    auto it = p.is_object() ? p.find("state") : p.end();
    if (!p.is_object() || it == p.end() || it->is_null()) {
        return tl::unexpected(CommandError::invalid_params_str(
            kId, "missing `state` (the History entry to return to, 0 = oldest)"));
    }
    auto row = checked_row(kId, *it, highest);
    if (!row) {
        return tl::unexpected(row.error());
    }
    if (s.has_job_for(d->doc_id())) {
        return tl::unexpected(CommandError::message(
            "the history can't move while a command is still running on this document"));
    }
    if (*row == current_row(*d)) {
        return json{{"changed", false}, {"state", *row}};
    }
    d->last_coalesce_key.reset();
    DocHandle before = d->content;
    DocHandle live = d->content;
    LayerSelection sel;
    while (current_row(*d) != *row) {
        bool back = *row < current_row(*d);
        std::vector<std::uint64_t> ids = d->history.current_touched_ids;
        DocHandle step_before = live;
        auto restored = back ? d->history.undo(std::move(live)) : d->history.redo(std::move(live));
        if (!restored) {
            break;
        }
        live = std::move(restored->first);
        sel = std::move(restored->second);
        if (!back) {
            ids = d->history.current_touched_ids;
        }
        if (!s.options.make_layer_visibility_changes_undoable) {
            carry_visibility_into_restored_state(*step_before, live, ids);
        }
    }
    install_reached(s, *d, std::move(before), std::move(live), std::move(sel));
    auto title = row_title(*d, current_row(*d));
    return json{
        {"changed", true}, {"current", title ? json(*title) : json(nullptr)}, {"state", *row}};
}

CommandResult delete_state_handler(Session& s, const json& p) {
    constexpr std::string_view kId = "history.deleteState";
    Document* d = s.active_document();
    bool non_linear = d && d->history.non_linear;
    auto row = parse_history_state_param(s, kId, p, non_linear);
    if (!row) {
        return tl::unexpected(row.error());
    }
    if (*row == 0) {
        return tl::unexpected(
            CommandError::invalid_params_str(kId, "the oldest state can't be deleted"));
    }
    const std::uint64_t cur = current_row(*d);
    if (non_linear) {
        if (auto e = delete_one_state(s, d, *row, cur)) {
            return tl::unexpected(*e);
        }
    } else {
        for (std::uint64_t r = *row; r <= cur; ++r) {
            if (!s.undo()) {
                return tl::unexpected(
                    CommandError::message("the history can't step back right now"));
            }
        }
        d->history.redo_stack.clear();
    }
    return json{{"current", d->history.current_title}, {"states", d->history.kept.size() + 1}};
}

CommandResult clear_history_handler(Session& s, const json&) {
    Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    if (s.has_job_for(d->doc_id())) {
        return tl::unexpected(CommandError::message("the history can't change while a job runs"));
    }
    d->last_coalesce_key.reset();
    if (!d->history.clear_history()) {
        return tl::unexpected(CommandError::message("the current state is the only state"));
    }
    s.fade.reset();
    return position_json(*d);
}

CommandResult history_new_document_handler(Session& s, const json& p) {
    auto row = parse_history_state_param(s, "history.newDocument", p, false);
    if (!row) {
        return tl::unexpected(row.error());
    }
    const Document* d = s.active_document();
    DocHandle src = row_content(*d, *row);
    auto copy = model::clone_doc(*src);
    model::set_doc_id(*copy, model::next_object_id());
    std::string name;
    auto title = row_title(*d, *row);
    auto n = p.is_object() ? p.find("name") : p.end();
    auto blank = [](const std::string& t) {
        return t.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
    };
    if (p.is_object() && n != p.end() && n->is_string() && !blank(n->get<std::string>())) {
        name = n->get<std::string>();
    } else if (title && !blank(*title)) {
        name = *title;
    } else {
        name = model::doc_name(*d->content) + " copy";
    }
    model::set_doc_name(*copy, name);
    renumber_layer_ids(*copy);
    std::size_t index = s.add_document(std::move(copy), std::nullopt);
    return json{{"document", index}, {"name", name}};
}

CommandResult history_options_handler(Session& s, const json& p) {
    constexpr std::string_view kId = "history.options";
    if (p.is_null()) {
        return history_options_json(s);
    }
    if (!p.is_object()) {
        return tl::unexpected(CommandError::invalid_params_str(kId, "params must be an object"));
    }
    for (const auto& [key, value] : p.items()) {
        if (key != "allowNonLinearHistory" && key != "makeLayerVisibilityChangesUndoable") {
            return tl::unexpected(CommandError::invalid_params_str(
                kId, fmt::format("unknown option `{}` (expected allowNonLinearHistory, "
                                 "makeLayerVisibilityChangesUndoable)",
                                 key)));
        }
        if (!value.is_boolean()) {
            return tl::unexpected(CommandError::invalid_params_str(
                kId, fmt::format("`{}` must be true or false", key)));
        }
    }
    if (!p.empty()) {
        if (p.contains("allowNonLinearHistory")) {
            s.options.allow_non_linear_history = p["allowNonLinearHistory"].get<bool>();
        }
        if (p.contains("makeLayerVisibilityChangesUndoable")) {
            s.options.make_layer_visibility_changes_undoable =
                p["makeLayerVisibilityChangesUndoable"].get<bool>();
        }
        for (auto& doc : s.documents) {
            doc.history.limit = std::max<std::uint64_t>(s.options.history_states, 1);
            doc.history.budget = s.options.memory_usage_mb * 1048576ull;
            doc.history.non_linear = s.options.allow_non_linear_history;
            doc.trim_history_memory();
        }
    }
    return history_options_json(s);
}

}  // namespace velmora::engine::detail
