// The command executor and its pre-run checks.
#include "velmora/engine/executor.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "engine_internal.hpp"
#include "family_seams.hpp"
#include "jobs/job_thread.hpp"
#include "velmora/engine/params.hpp"
#include "velmora/engine/registry.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine {

using nlohmann::json;

CommandOutcome CommandOutcome::value(json v) {
    CommandOutcome o;
    o.value_ = std::make_unique<json>(std::move(v));
    return o;
}
CommandOutcome CommandOutcome::job_started(std::uint64_t id) {
    CommandOutcome o;
    o.value_ = std::make_unique<json>();
    o.job_ = id;
    return o;
}
CommandOutcome::CommandOutcome(CommandOutcome&&) noexcept = default;
CommandOutcome& CommandOutcome::operator=(CommandOutcome&&) noexcept = default;
CommandOutcome::~CommandOutcome() = default;
const json& CommandOutcome::result() const {
    return *value_;
}

namespace {

bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// The executor's crash guard: any exception from a handler (the crash type, including the
// raster library's capacity overflow) becomes the command's internal-error message.
CommandResult detail::run_guarded(const CommandSpec& spec, Session& s, const json& params) {
    if (spec.handler == nullptr) {
        return tl::unexpected(CommandError::message(fmt::format("`{}` is not built yet", spec.id)));
    }
    try {
        return spec.handler(s, params);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora: `%s` crashed: %s\n", spec.id.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "velmora: `%s` crashed\n", spec.id.c_str());
    }
    return tl::unexpected(detail::internal_error(spec.id));
}

namespace {}  // namespace

std::optional<CommandError> detail::check_unknown_keys(const CommandSpec& spec,
                                                       const json& params) {
    auto keys = param_text_keys(spec.params);
    if (!keys) {
        return std::nullopt;
    }
    for (const auto& [key, value] : params.items()) {
        if (key == "target" || key == "coalesce" ||
            std::find(keys->begin(), keys->end(), key) != keys->end()) {
            continue;
        }
        std::string detail = "no parameters";
        if (!keys->empty()) {
            detail = "expected: ";
            for (std::size_t i = 0; i < keys->size(); ++i) {
                detail += (i ? ", " : "") + (*keys)[i];
            }
        }
        return CommandError::invalid_params(
            spec.id, fmt::format("unknown parameter `{}` ({})", key, detail));
    }
    return std::nullopt;
}

namespace {

// Restores the per-command session fields and the thread's context on every way out.
struct RunScope {
    Session& s;
    ThreadContextScope context;
    RunScope(Session& session, std::optional<std::string_view> path)
        : s(session), context(path, &session.command_hook) {}
};

std::optional<std::string_view> active_path(const Session& s) {
    const Document* d = s.active_document();
    if (d == nullptr || !d->path) {
        return std::nullopt;
    }
    return std::string_view(*d->path);
}

}  // namespace

std::optional<std::vector<std::string>> param_text_keys(std::string_view text) {
    struct Str {
        std::size_t start, end;  // content start, closing quote
    };
    std::vector<Str> strings;
    int depth = 0;
    std::size_t lead = text.find_first_not_of(" \t\r\n");
    bool object_text = lead != std::string_view::npos && text[lead] == '{';
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) {
                break;
            }
            strings.push_back({i + 1, close});
            i = close;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (depth == 1 && object_text &&
                   (starts_with(text.substr(i), "\xE2\x80\xA6") ||
                    starts_with(text.substr(i), "..."))) {
            return std::nullopt;
        }
    }
    auto valid = [&](const Str& s) {
        if (s.end == s.start) {
            return false;
        }
        for (std::size_t i = s.start; i < s.end; ++i) {
            if (!is_key_char(text[i])) {
                return false;
            }
        }
        return true;
    };
    std::vector<bool> is_key(strings.size(), false);
    for (std::size_t k = strings.size(); k-- > 0;) {
        if (!valid(strings[k])) {
            continue;
        }
        std::size_t after = strings[k].end + 1;
        if (after < text.size() && text[after] == ':') {
            is_key[k] = true;
        } else if (after + 1 < text.size() && text[after] == ',' && text[after + 1] == '"' &&
                   k + 1 < strings.size() && strings[k + 1].start == after + 2 && is_key[k + 1]) {
            is_key[k] = true;
        }
    }
    std::vector<std::string> keys;
    for (std::size_t k = 0; k < strings.size(); ++k) {
        if (is_key[k]) {
            keys.emplace_back(text.substr(strings[k].start, strings[k].end - strings[k].start));
        }
    }
    return keys;
}

std::optional<std::string> ensure_document_idle(const Session& s, std::string_view id,
                                                bool edits_document) {
    if (!edits_document) {
        return std::nullopt;
    }
    for (auto prefix :
         {"jobs.", "view.", "tools.", "window.", "help.", "brush.presets.", "gradient.presets."}) {
        if (starts_with(id, prefix)) {
            return std::nullopt;
        }
    }
    for (auto exact : {"file.new", "file.close", "file.closeAll", "edit.menus", "edit.preferences",
                       "edit.colorSettings", "edit.keyboardShortcuts"}) {
        if (id == exact) {
            return std::nullopt;
        }
    }
    const Document* d = s.active_document();
    if (d == nullptr) {
        return std::nullopt;
    }
    for (const auto& j : s.jobs) {
        if (j.document == d->doc_id()) {
            return fmt::format(
                "\xE2\x80\x9C{}\xE2\x80\x9D is still running on this document; wait for it to "
                "finish or cancel it (Esc)",
                job_info(j).label);
        }
    }
    return std::nullopt;
}

std::optional<std::string> check_command_available(Session& s, const CommandSpec& spec,
                                                   const json& params) {
    const Document* d = s.active_document();
    if (spec.id == "layer.new.layerFromBackground" && params.is_object() &&
        params.value("ifPresent", false) == true) {
        return d ? std::nullopt : std::optional<std::string>("no document open");
    }
    if ((spec.id == "layer.renameLayer" || spec.id == "layer.hideLayers" ||
         spec.id == "layer.showLayers") &&
        params.is_object() && d != nullptr) {
        auto it = params.find("layer");
        if (it != params.end() && is_index_value(*it) &&
            detail::layer_exists(*d->content, it->get<std::uint64_t>())) {
            return std::nullopt;
        }
    }
    return spec.availability ? spec.availability(s) : std::nullopt;
}

tl::expected<json, CommandError> prepare_command_params(Session& s, const CommandSpec& spec,
                                                        const json& params) {
    json prepared = params;
    std::string_view id = spec.id;
    std::string_view kind;
    if (starts_with(id, "layer.newAdjustmentLayer.")) {
        kind = id.substr(25);
    } else if (starts_with(id, "image.adjustments.")) {
        kind = id.substr(18);
    }
    if (!kind.empty()) {
        if (!prepared.is_object()) {
            prepared = json::object();
        }
        prepared["__kind"] = std::string(kind);
    }
    detail::inject_channel_target_param(s, id, prepared);
    std::optional<std::string> reason;
    Document* d = s.active_document();
    auto layer = params.is_object() ? params.find("layer") : params.end();
    if (spec.params.find("\"layer\":id") != std::string::npos && params.is_object() &&
        layer != params.end() && is_index_value(*layer) && d != nullptr &&
        detail::layer_exists(*d->content, layer->get<std::uint64_t>())) {
        auto saved = d->active_layer;
        d->active_layer = layer->get<std::uint64_t>();
        reason = check_command_available(s, spec, params);
        s.active_document()->active_layer = saved;
    } else {
        reason = check_command_available(s, spec, prepared);
    }
    if (!reason) {
        reason = ensure_document_idle(s, id, spec.recordable);
    }
    if (reason) {
        return tl::unexpected(CommandError::unavailable(spec.id, std::move(*reason)));
    }
    if (auto e = detail::check_hidden_layer(s, id, prepared)) {
        return tl::unexpected(std::move(*e));
    }
    return prepared;
}

std::optional<std::string> check_command_ready(Session& s, std::string_view id,
                                               const json& params) {
    const CommandSpec* spec = lookup_command(id);
    if (spec == nullptr) {
        return fmt::format("unknown command `{}`", id);
    }
    json copy = params;
    detail::inject_channel_target_param(s, id, copy);
    if (auto r = check_command_available(s, *spec, copy)) {
        return r;
    }
    return ensure_document_idle(s, id, spec->recordable);
}

namespace {

// Steps 13 to 26: everything from the target layer to the hand-over of a started job.
// Step 13: a target layer without effects, remembered so that effects it gains can be folded.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fold_candidate(const Session& s,
                                                                      const CommandSpec& spec,
                                                                      const json& received) {
    const Document* d = s.active_document();
    if (d == nullptr) {
        return std::nullopt;
    }
    json target_params = received;
    if (spec.id == "layer.layerStyle.transferEffects") {
        target_params =
            json{{"layer", received.is_object() ? received.value("to", json()) : json()}};
    }
    auto layer = detail::target_layer_id(s, target_params);
    if (layer && detail::layer_exists(*d->content, *layer) &&
        !detail::layer_has_effects(s, *layer)) {
        return std::make_pair(*layer, d->doc_id());
    }
    return std::nullopt;
}

// Step 24's folding: a layer that gained its first effects is shown folded or expanded.
void fold_new_effects(Session& s,
                      const std::optional<std::pair<std::uint64_t, std::uint64_t>>& fold,
                      bool expand) {
    Document* d = s.active_document();
    if (!fold || d == nullptr || d->doc_id() != fold->second ||
        !detail::layer_has_effects(s, fold->first)) {
        return;
    }
    auto& list = d->folded_effects;
    auto at = std::find(list.begin(), list.end(), fold->first);
    if (!expand && at == list.end()) {
        list.push_back(fold->first);
    } else if (expand && at != list.end()) {
        list.erase(at);
    }
}

// The per-command fields the handler sees (steps 15, 16 and 19); undone by `end_fields`.
struct CommandFields {
    std::optional<std::any> taken_recorder;
};

CommandFields begin_fields(Session& s, const CommandSpec& spec, const json& prepared,
                           bool background) {
    s.coalesce_key.reset();
    if (prepared.is_object()) {
        auto it = prepared.find("coalesce");
        if (it != prepared.end() && it->is_string()) {
            s.coalesce_key = it->get<std::string>();
        }
    }
    s.channel_target = detail::check_target_param(s, spec.id, prepared);
    s.filter_mask_layer = detail::resolve_filter_mask_layer(s, spec.id, prepared);
    s.background = background;
    CommandFields f;
    if (spec.recordable && s.recorder) {
        f.taken_recorder = std::move(s.recorder);
        s.recorder.reset();
    }
    return f;
}

void end_fields(Session& s, CommandFields& f) {
    s.pending_command_state.reset();
    if (f.taken_recorder && !s.recorder) {
        s.recorder = std::move(f.taken_recorder);
    }
    s.background = false;
    s.coalesce_key.reset();
    s.channel_target.reset();
    s.filter_mask_layer.reset();
}

// Steps 25 and 26 when the handler left a job: hand it over, or cancel it after a failure.
ExecResult hand_over_job(Session& s, const CommandSpec& spec, CommandResult& r, Job job,
                         json prepared, std::optional<std::vector<std::uint64_t>> selected) {
    if (!r) {
        job.progress->cancel();
        if (job.thread) {
            s.reap_list.push_back(std::move(job.thread));
        }
        return tl::unexpected(std::move(r.error()));
    }
    job.command = spec.id;
    job.params = std::make_shared<json>(std::move(prepared));
    job.edits_document = spec.recordable;
    job.recorded_selection = std::move(selected);
    std::uint64_t id = job.id;
    s.jobs.push_back(std::move(job));
    return CommandOutcome::job_started(id);
}

// Steps 13 to 26: everything from the target layer to the hand-over of a started job.
ExecResult run_handler(Session& s, const CommandSpec& spec, const json& received, json prepared,
                       bool background, std::optional<PendingCommandState>& pending_state) {
    auto fold = fold_candidate(s, spec, received);
    const bool expand_new_effects = s.options.expand_new_effects;
    CommandFields fields = begin_fields(s, spec, prepared, background);
    const std::size_t log_length = s.command_log.size();
    std::optional<std::vector<std::uint64_t>> selected_before;
    if ((s.recorder || fields.taken_recorder) && s.active_document()) {
        selected_before = s.active_document()->selected_layer_ids();
    }
    DocHandle before = s.active_document() ? s.active_document()->content : nullptr;
    if (pending_state && pending_state->command == spec.id) {
        s.pending_command_state = std::move(pending_state);
    }
    pending_state.reset();

    CommandResult r = detail::run_guarded(spec, s, prepared);

    end_fields(s, fields);
    std::optional<Job> job = std::move(s.pending_job);
    s.pending_job.reset();
    if (job) {
        return hand_over_job(s, spec, r, std::move(*job), std::move(prepared),
                             std::move(selected_before));
    }
    if (!r) {
        return tl::unexpected(explain_missing_layer(s, std::move(r.error())));
    }
    s.extend_update_rect(before);
    fold_new_effects(s, fold, expand_new_effects);
    detail::after_command(s, spec.id, prepared, spec.recordable, log_length, selected_before);
    return CommandOutcome::value(std::move(*r));
}

}  // namespace

ExecResult execute_command(Session& s, std::string_view id, json params, bool background) {
    std::optional<PendingCommandState> pending_state = std::move(s.pending_command_state);
    s.pending_command_state.reset();
    const CommandSpec* spec = lookup_command(id);
    if (spec == nullptr) {
        return tl::unexpected(CommandError::unknown_command(std::string(id)));
    }
    if (!params.is_null() && !params.is_object()) {
        return tl::unexpected(
            CommandError::invalid_params(std::string(id), "params must be a JSON object"));
    }
    if (s.command_hook) {
        if (auto refused = s.command_hook(id, params)) {
            return tl::unexpected(std::move(*refused));
        }
    }
    RunScope scope(s, active_path(s));
    if (id == "file.new") {
        if (auto e = detail::parse_new_document_params(s, params)) {
            return tl::unexpected(std::move(*e));
        }
    }
    if (id == "filter.lastFilter") {
        if (auto last = detail::last_filter(s)) {
            return execute_command(s, last->first, std::move(last->second), background);
        }
    }
    if ((id == "layer.hideLayers" || id == "layer.showLayers") && params.is_object()) {
        if (auto e = detail::check_unknown_keys(*spec, params)) {
            return tl::unexpected(std::move(*e));
        }
    }
    if (auto e = detail::check_filter_params(id, params)) {
        return tl::unexpected(std::move(*e));
    }
    if (auto settled = detail::settle_floating_selection(s, id)) {
        if (!*settled) {
            return tl::unexpected(std::move(settled->error()));
        }
        return CommandOutcome::value(std::move(**settled));
    }
    auto prepared = prepare_command_params(s, *spec, params);
    if (!prepared) {
        return tl::unexpected(std::move(prepared.error()));
    }
    return run_handler(s, *spec, params, std::move(*prepared), background, pending_state);
}

ExecResult execute_command_blocking(Session& s, std::string_view id, json params) {
    ExecResult r = execute_command(s, id, std::move(params), false);
    if (!r || !r->is_job()) {
        return r;
    }
    CommandResult waited = wait_job(s, r->job_id());
    if (!waited) {
        return tl::unexpected(std::move(waited.error()));
    }
    return CommandOutcome::value(std::move(*waited));
}

}  // namespace velmora::engine
