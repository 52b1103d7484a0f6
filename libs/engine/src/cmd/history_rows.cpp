// History rows, the History Brush source and the history options as JSON.
#include "cmd/history_rows.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "velmora/doc/doc.hpp"
#include "velmora/engine/params.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

// The later state `k` places after the current one (0 = nearest).
const HistoryState* later_state(const Document& d, std::uint64_t k) {
    const auto& r = d.history.redo_stack;
    return k < r.size() ? &r[r.size() - 1 - k] : nullptr;
}

}  // namespace

std::optional<std::string> row_title(const Document& d, std::uint64_t row) {
    const std::uint64_t cur = current_row(d);
    if (row < cur) {
        return d.history.kept[row].title;
    }
    if (row == cur) {
        return d.history.current_title;
    }
    const HistoryState* s = later_state(d, row - cur - 1);
    return s ? std::optional<std::string>(s->title) : std::nullopt;
}

std::vector<std::string> row_titles(const Document& d) {
    std::vector<std::string> out;
    for (std::uint64_t r = 0; r < row_count(d); ++r) {
        out.push_back(*row_title(d, r));
    }
    return out;
}

std::optional<std::uint64_t> row_number(const Document& d, std::uint64_t row) {
    const std::uint64_t cur = current_row(d);
    if (row < cur) {
        return d.history.kept[row].number;
    }
    if (row == cur) {
        return d.history.current_number;
    }
    const HistoryState* s = later_state(d, row - cur - 1);
    return s ? std::optional<std::uint64_t>(s->number) : std::nullopt;
}

std::optional<std::uint64_t> row_of_number(const Document& d, std::uint64_t number) {
    for (std::uint64_t r = 0; r < row_count(d); ++r) {
        if (row_number(d, r) == number) {
            return r;
        }
    }
    return std::nullopt;
}

DocHandle row_content(const Document& d, std::uint64_t row) {
    const std::uint64_t cur = current_row(d);
    if (row < cur) {
        return d.history.kept[row].content;
    }
    if (row == cur) {
        return d.content;
    }
    const HistoryState* s = later_state(d, row - cur - 1);
    return s ? s->content : nullptr;
}

json history_options_json(const Session& s) {
    json o = json::object();
    o["allowNonLinearHistory"] = s.options.allow_non_linear_history;
    o["makeLayerVisibilityChangesUndoable"] = s.options.make_layer_visibility_changes_undoable;
    return o;
}

namespace {

const HistorySnapshot* find_snapshot(const Document& d, std::uint64_t id) {
    for (const auto& s : d.snapshots) {
        if (s.id == id) {
            return &s;
        }
    }
    return nullptr;
}

std::optional<std::uint64_t> source_row(const Document& d) {
    if (!d.history.pin) {
        return 0;
    }
    return row_of_number(d, *d.history.pin);
}

}  // namespace

json history_source_json(const Document& d) {
    if (d.history_source.snapshot) {
        const HistorySnapshot* s = find_snapshot(d, d.history_source.snapshot_id);
        if (s == nullptr) {
            return nullptr;
        }
        return json{{"name", s->name}, {"snapshot", s->id}};
    }
    auto row = source_row(d);
    if (!row) {
        return nullptr;
    }
    auto title = row_title(d, *row);
    return json{{"label", title ? json(*title) : json(nullptr)}, {"state", *row}};
}

tl::expected<SourceParam, CommandError> parse_history_source_param(const Document& d, const json& p,
                                                                   std::string_view id) {
    SourceParam out;
    if (!p.is_object()) {
        return out;
    }
    auto present = [&](const char* key) -> const json* {
        auto it = p.find(key);
        return it == p.end() || it->is_null() ? nullptr : &*it;
    };
    const json* state = present("state");
    const json* snap = present("snapshot");
    if (state && snap) {
        return tl::unexpected(
            CommandError::invalid_params_str(id, "pass a `state` or a `snapshot`, not both"));
    }
    auto non_negative = [&](const char* key, const json& v) -> std::optional<CommandError> {
        if (is_index_value(v)) {
            return std::nullopt;
        }
        return CommandError::invalid_params_str(
            id, fmt::format("`{}` must be a non-negative integer, not {}", key, v.dump()));
    };
    if (state) {
        if (auto e = non_negative("state", *state)) {
            return tl::unexpected(*e);
        }
        std::uint64_t row = state->get<std::uint64_t>();
        if (row >= row_count(d)) {
            return tl::unexpected(CommandError::invalid_params_str(
                id, fmt::format("no history state {}: a History panel row (0..{}, the greyed "
                                "redo rows last)",
                                row, row_count(d))));
        }
        out.row = row;
    } else if (snap) {
        if (auto e = non_negative("snapshot", *snap)) {
            return tl::unexpected(*e);
        }
        std::uint64_t sid = snap->get<std::uint64_t>();
        if (find_snapshot(d, sid) == nullptr) {
            return tl::unexpected(
                CommandError::invalid_params_str(id, fmt::format("no snapshot {}", sid)));
        }
        out.snapshot = sid;
    }
    return out;
}

tl::expected<DocHandle, CommandError> resolve_history_source(const Document& d, const json& p,
                                                             std::string_view id) {
    auto param = parse_history_source_param(d, p, id);
    if (!param) {
        return tl::unexpected(param.error());
    }
    DocHandle src;
    if (param->snapshot) {
        src = find_snapshot(d, *param->snapshot)->content;
    } else if (param->row) {
        src = row_content(d, *param->row);
    } else if (d.history_source.snapshot) {
        const HistorySnapshot* s = find_snapshot(d, d.history_source.snapshot_id);
        src = s ? s->content : nullptr;
    } else if (auto row = source_row(d)) {
        src = row_content(d, *row);
    }
    if (!src) {
        return tl::unexpected(CommandError::message(
            "the History Brush source was deleted: set a new source in the History panel"));
    }
    if (!(src->size == d.content->size)) {
        return tl::unexpected(CommandError::message(fmt::format(
            "the current canvas size ({}\xC3\x97{}) does not match that of the History Brush "
            "source ({}\xC3\x97{}): set a source of this size in the History panel",
            d.content->size.width, d.content->size.height, src->size.width, src->size.height)));
    }
    return src;
}

}  // namespace velmora::engine::detail
