// History snapshots and the History Brush source, and the history command list.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/command_tables.hpp"
#include "cmd/core_handlers.hpp"
#include "cmd/history_rows.hpp"
#include "cmd/layer_edit.hpp"
#include "cmd/session_handlers.hpp"
#include "doc_model.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/edit_step.hpp"
#include "velmora/engine/params.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

tl::expected<std::optional<std::string>, CommandError> optional_name_param(std::string_view id,
                                                                           const json& p) {
    if (!p.is_object() || !p.contains("name") || p["name"].is_null()) {
        return std::nullopt;
    }
    const json& v = p["name"];
    if (v.is_string()) {
        const auto& t = v.get_ref<const std::string&>();
        auto a = t.find_first_not_of(" \t\r\n\f\v");
        if (a != std::string::npos) {
            auto b = t.find_last_not_of(" \t\r\n\f\v");
            return t.substr(a, b - a + 1);
        }
    }
    return tl::unexpected(
        CommandError::invalid_params_str(id, "`name` must be a non-empty string"));
}

tl::expected<std::size_t, CommandError> snapshot_index_param(const Session& s, std::string_view id,
                                                             const json& p) {
    const Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    auto it = p.is_object() ? p.find("snapshot") : p.end();
    if (!p.is_object() || it == p.end() || !is_index_value(*it)) {
        return tl::unexpected(
            CommandError::invalid_params_str(id, "`snapshot` must be a snapshot id"));
    }
    auto sid = it->get<std::uint64_t>();
    for (std::size_t i = 0; i < d->snapshots.size(); ++i) {
        if (d->snapshots[i].id == sid) {
            return i;
        }
    }
    return tl::unexpected(CommandError::invalid_params_str(id, fmt::format("no snapshot {}", sid)));
}

HistorySnapshot single_layer_doc(const doc::Doc& d, doc::Layer layer) {
    auto copy = model::clone_doc(d);
    std::uint64_t id = layer.id;
    copy->layers.clear();
    copy->layers.push_back(std::move(layer));
    HistorySnapshot snap;
    snap.selection.active = id;
    snap.selection.selected = {id};
    snap.content = std::move(copy);
    return snap;
}

}  // namespace

CommandResult new_snapshot_handler(Session& s, const json& p) {
    constexpr std::string_view kId = "history.newSnapshot";
    auto name = optional_name_param(kId, p);
    if (!name) {
        return tl::unexpected(name.error());
    }
    std::string from = "fullDocument";
    if (p.is_object() && p.contains("from") && !p["from"].is_null()) {
        const json& f = p["from"];
        if (!f.is_string() || (f != "fullDocument" && f != "mergedLayers" && f != "currentLayer")) {
            return tl::unexpected(CommandError::invalid_params_str(
                kId, "`from` must be \"fullDocument\", \"mergedLayers\" or \"currentLayer\""));
        }
        from = f.get<std::string>();
    }
    Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    HistorySnapshot snap;
    if (from == "fullDocument") {
        snap.content = d->content;
        snap.selection.active = d->active_layer;
        snap.selection.selected = d->selected;
    } else if (from == "mergedLayers") {
        raster::Surface merged = render_composite_converted(*d->content, canvas_rect(*d->content));
        snap = single_layer_doc(*d->content,
                                doc::Layer::make("Merged Layers", doc::Content{std::move(merged)}));
    } else {
        const doc::Layer* l = d->active_layer ? d->content->layer_by_id(*d->active_layer) : nullptr;
        if (l == nullptr) {
            return tl::unexpected(CommandError::invalid_params_str(kId, "no active layer"));
        }
        snap = single_layer_doc(*d->content, *l);
    }
    snap.id = d->next_snapshot_id;
    if (d->next_snapshot_id != UINT64_MAX) {
        ++d->next_snapshot_id;
    }
    snap.name = name->value_or(fmt::format("Snapshot {}", snap.id));
    json out{{"name", snap.name}, {"snapshot", snap.id}};
    d->snapshots.push_back(std::move(snap));
    return out;
}

CommandResult delete_snapshot_handler(Session& s, const json& p) {
    auto at = snapshot_index_param(s, "history.deleteSnapshot", p);
    if (!at) {
        return tl::unexpected(at.error());
    }
    Document* d = s.active_document();
    std::uint64_t id = d->snapshots[*at].id;
    d->snapshots.erase(d->snapshots.begin() + static_cast<std::ptrdiff_t>(*at));
    return json{{"snapshot", id}, {"snapshots", d->snapshots.size()}};
}

CommandResult rename_snapshot_handler(Session& s, const json& p) {
    constexpr std::string_view kId = "history.renameSnapshot";
    auto at = snapshot_index_param(s, kId, p);
    if (!at) {
        return tl::unexpected(at.error());
    }
    auto name = optional_name_param(kId, p);
    if (!name) {
        return tl::unexpected(name.error());
    }
    if (!*name) {
        return tl::unexpected(CommandError::invalid_params_str(kId, "`name` is required"));
    }
    auto& snap = s.active_document()->snapshots[*at];
    snap.name = **name;
    return json{{"name", snap.name}, {"snapshot", snap.id}};
}

CommandResult select_snapshot_handler(Session& s, const json& p) {
    auto at = snapshot_index_param(s, "history.selectSnapshot", p);
    if (!at) {
        return tl::unexpected(at.error());
    }
    Document* d = s.active_document();
    if (s.has_job_for(d->doc_id())) {
        return tl::unexpected(CommandError::message("the document is busy with a background job"));
    }
    HistorySnapshot snap = d->snapshots[*at];
    const std::uint64_t doc_id = d->doc_id();
    const std::string doc_name = model::doc_name(*d->content);
    std::optional<std::uint64_t> active;
    if (snap.selection.active && model::layer_exists(*snap.content, *snap.selection.active)) {
        active = snap.selection.active;
    } else {
        active = model::topmost_root_layer(*snap.content);
    }
    EditStepOptions opts;
    opts.active_after = active;
    auto r = run_edit_step(
        s, snap.name,
        [&](doc::Doc& working) -> CommandResult {
            working = *snap.content;
            working.id = doc_id;
            working.name = doc_name;
            return nullptr;
        },
        opts);
    if (!r) {
        return tl::unexpected(r.error());
    }
    d = s.active_document();
    if (d->active_layer == snap.selection.active) {
        d->selected = snap.selection.selected;
        d->normalize_layer_selection();
    }
    return json{{"name", snap.name}, {"snapshot", snap.id}};
}

CommandResult set_source_handler(Session& s, const json& p) {
    constexpr std::string_view kId = "history.setSource";
    Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    auto src = parse_history_source_param(*d, p, kId);
    if (!src) {
        return tl::unexpected(src.error());
    }
    if (src->snapshot) {
        d->history_source = {true, *src->snapshot};
        d->history.pin.reset();
    } else if (src->row) {
        d->history.pin = row_number(*d, *src->row);
        d->history_source = {};
    } else {
        return tl::unexpected(CommandError::invalid_params_str(
            kId,
            "pass the `state` (a History panel row, 0 = oldest) or the `snapshot` id to "
            "paint from"));
    }
    return history_source_json(*d);
}

std::vector<CommandSpec> history_command_table() {
    auto entry = [](const char* id, const char* title, const char* params, Availability a,
                    Handler h, bool recordable) {
        CommandSpec c;
        c.id = id;
        c.title = title;
        c.params = params;
        c.availability = a;
        c.handler = h;
        c.recordable = recordable;
        return c;
    };
    return {
        entry("history.undo", "Undo", "{} (the same action as `edit.undo`)", undo_check,
              undo_handler, false),
        entry("history.redo", "Redo", "{} (the same action as `edit.redo`)", redo_check,
              redo_handler, false),
        entry(
            "history.deleteState", "Delete State",
            R"~({"state":index?} (History entry, 0 = oldest; default the current state) → {states,current}: removes the state and every later one (with Allow Non-Linear History only that state, a later dimmed one too))~",
            delete_state_check, delete_state_handler, true),
        entry(
            "history.newDocument", "New Document from State",
            R"~({"state":index?,"name":str?} (History entry, 0 = oldest; default the current state) → {document,name})~",
            requires_open_document, history_new_document_handler, true),
        entry(
            "history.newSnapshot", "New Snapshot",
            R"~({"name":str?="Snapshot N","from":"fullDocument"|"mergedLayers"|"currentLayer"="fullDocument"} → {snapshot,name}: a named copy of the document for the session (not a history state))~",
            requires_open_document, new_snapshot_handler, true),
        entry(
            "history.selectSnapshot", "Select Snapshot",
            R"~({"snapshot":id} → {snapshot,name}: the document returns to the snapshot as a new history state named after it)~",
            requires_open_document, select_snapshot_handler, true),
        entry("history.renameSnapshot", "Rename Snapshot",
              R"~({"snapshot":id,"name":str} → {snapshot,name})~", requires_open_document,
              rename_snapshot_handler, true),
        entry(
            "history.deleteSnapshot", "Delete Snapshot",
            R"~({"snapshot":id} → {snapshot,snapshots}: the document and its history are unchanged)~",
            requires_open_document, delete_snapshot_handler, true),
    };
}

}  // namespace velmora::engine::detail
