// The session's documents: adding, activating, moving and closing them, layer selection rules,
// and the update rectangle.
#include "velmora/engine/session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "doc_model.hpp"
#include "engine_internal.hpp"
#include "jobs/job_thread.hpp"
#include "velmora/engine/target.hpp"

namespace velmora::engine {

namespace detail {
bool layer_exists(const doc::Doc& d, std::uint64_t id) {
    return model::layer_exists(d, id);
}
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Document
// ---------------------------------------------------------------------------------------------

namespace {
LayerSelection initial_selection(const doc::Doc& d) {
    auto top = model::topmost_root_layer(d);
    LayerSelection s;
    s.active = top;
    if (top) {
        s.selected = {*top};
    }
    return s;
}
}  // namespace

Document::Document(std::shared_ptr<doc::Doc> doc, std::optional<std::string> p)
    : history(initial_selection(*doc)), path(std::move(p)) {
    active_layer = history.current_selection.active;
    anchor_layer = active_layer;
    selected = history.current_selection.selected;
    content = std::move(doc);
    snapshots.push_back({model::doc_name(*content), history.current_selection, content, 0});
}

std::uint64_t Document::doc_id() const {
    return model::doc_id(*content);
}

std::vector<std::uint64_t> Document::selected_layer_ids() const {
    if (!active_layer) {
        return {};
    }
    std::vector<std::uint64_t> taken = selected;
    if (std::find(taken.begin(), taken.end(), *active_layer) == taken.end()) {
        taken = {*active_layer};
    }
    std::vector<std::uint64_t> out;
    for (const auto& [id, visible] : model::flat_visibility(*content)) {
        if (std::find(taken.begin(), taken.end(), id) != taken.end() &&
            std::find(out.begin(), out.end(), id) == out.end()) {
            out.push_back(id);
        }
    }
    return out;
}

void Document::mark_saved(std::string_view p) {
    std::size_t cut = p.find_last_of("/\\");
    std::string name(cut == std::string_view::npos ? p : p.substr(cut + 1));
    if (name != model::doc_name(*content)) {
        auto copy = model::clone_doc(*content);
        model::set_doc_name(*copy, name);
        content = std::move(copy);
    }
    path = std::string(p);
    clean_revision = revision;
}

void Document::normalize_layer_selection() {
    if (!active_layer) {
        selected.clear();
        return;
    }
    if (std::find(selected.begin(), selected.end(), *active_layer) == selected.end()) {
        selected = {*active_layer};
    } else {
        std::vector<std::uint64_t> kept;
        for (auto id : selected) {
            if (model::layer_exists(*content, id) &&
                std::find(kept.begin(), kept.end(), id) == kept.end()) {
                kept.push_back(id);
            }
        }
        selected = std::move(kept);
    }
    if (anchor_layer &&
        std::find(selected.begin(), selected.end(), *anchor_layer) == selected.end()) {
        anchor_layer = active_layer;
    }
}

void Document::restore_layer_selection(LayerSelection saved) {
    if (saved.active && model::layer_exists(*content, *saved.active)) {
        active_layer = saved.active;
        selected = std::move(saved.selected);
    } else if (!saved.active && saved.selected.empty()) {
        active_layer.reset();
        selected.clear();
        anchor_layer.reset();
        validate_channel_target();
        return;
    } else if (!active_layer || !model::layer_exists(*content, *active_layer)) {
        active_layer = model::topmost_root_layer(*content);
    }
    normalize_layer_selection();
    validate_channel_target();
}

void Document::validate_channel_target() {
    // Layer masks and alpha channels belong to the channel commands; until they land the only
    // targeting that can go stale is a mask target without an active layer.
    if (!active_layer && (channel_targeting.kind == ChannelTargeting::Kind::LayerMask ||
                          channel_targeting.kind == ChannelTargeting::Kind::FilterMask)) {
        channel_targeting = {};
    }
}

void Document::trim_history_memory() {
    std::vector<DocHandle> kept_alive;
    for (const auto& s : snapshots) {
        kept_alive.push_back(s.content);
    }
    history.trim_to_budget(*content, kept_alive);
}

// ---------------------------------------------------------------------------------------------
// Session
// ---------------------------------------------------------------------------------------------

Session::Session() = default;

Session::~Session() {
    for (auto& j : jobs) {
        if (j.progress) {
            j.progress->cancel();
        }
    }
    jobs.clear();  // joins each job's thread
    reap_list.clear();
}

Document* Session::active_document() {
    return active && *active < documents.size() ? &documents[*active] : nullptr;
}
const Document* Session::active_document() const {
    return active && *active < documents.size() ? &documents[*active] : nullptr;
}

void Session::set_active_id(std::optional<std::uint64_t> id) {
    if (active_doc_id != id) {
        active_doc_id = id;
        ++change_counter;
    }
}

void Session::note_active_change() {
    const Document* d = active_document();
    set_active_id(d ? std::optional<std::uint64_t>(d->doc_id()) : std::nullopt);
}

std::size_t Session::add_document(std::shared_ptr<doc::Doc> doc, std::optional<std::string> p) {
    for (std::size_t i = 0; i < documents.size();) {
        if (documents[i].doc_id() == model::doc_id(*doc)) {
            model::set_doc_id(*doc, model::next_object_id());
            i = 0;
            continue;
        }
        ++i;
    }
    Document d(std::move(doc), std::move(p));
    d.history.limit = std::max<std::uint64_t>(options.history_states, 1);
    d.history.budget = options.memory_usage_mb * 1048576ull;
    d.history.non_linear = options.allow_non_linear_history;
    documents.push_back(std::move(d));
    active = documents.size() - 1;
    note_active_change();
    return *active;
}

bool Session::activate_document(std::size_t index) {
    if (index >= documents.size()) {
        return false;
    }
    active = index;
    note_active_change();
    bool mask = documents[index].channel_targeting.kind == ChannelTargeting::Kind::LayerMask;
    if (mask != mask_colors) {
        mask_colors = mask;
        std::swap(foreground, stored_colors.first);
        std::swap(background_color, stored_colors.second);
    }
    return true;
}

std::optional<Document> Session::close_document(std::size_t index) {
    if (index >= documents.size()) {
        return std::nullopt;
    }
    std::uint64_t id = documents[index].doc_id();
    std::vector<std::uint64_t> ids;
    for (const auto& j : jobs) {
        if (j.document == id) {
            ids.push_back(j.id);
        }
    }
    for (auto j : ids) {
        cancel_job(j);
    }
    if (subject_cache && subject_cache->first == id) {
        subject_cache.reset();
    }
    if (analysis_cache && analysis_cache->first == id) {
        analysis_cache.reset();
    }
    Document removed = std::move(documents[index]);
    documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(index));
    if (documents.empty()) {
        active.reset();
    } else if (active && index < *active) {
        *active -= 1;
    } else if (!active || index == *active) {
        active = std::min(index, documents.size() - 1);
    }
    note_active_change();
    return removed;
}

std::optional<std::size_t> move_document(Session& s, std::size_t from, std::size_t to) {
    if (from >= s.documents.size()) {
        return std::nullopt;
    }
    const Document* a = s.active_document();
    std::optional<std::uint64_t> active_id = a ? std::optional(a->doc_id()) : std::nullopt;
    Document moved = std::move(s.documents[from]);
    s.documents.erase(s.documents.begin() + static_cast<std::ptrdiff_t>(from));
    std::size_t at = std::min(to, s.documents.size());
    s.documents.insert(s.documents.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
    s.active.reset();
    for (std::size_t i = 0; active_id && i < s.documents.size(); ++i) {
        if (s.documents[i].doc_id() == *active_id) {
            s.active = i;
        }
    }
    s.note_active_change();
    return at;
}

tl::expected<void, CommandError> Session::set_active_layer(std::uint64_t id) {
    Document* d = active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    if (!model::layer_exists(*d->content, id)) {
        return tl::unexpected(CommandError::no_such_layer(id));
    }
    bool clean = !d->modified();
    d->active_layer = id;
    d->selected = {id};
    d->anchor_layer = id;
    d->validate_channel_target();
    ++d->revision;
    if (clean) {
        d->clean_revision = d->revision;
    }
    d->pending_update = Rect{};
    return {};
}

void Session::narrow_update_rect(const Rect& r) {
    Document* d = active_document();
    if (d == nullptr) {
        return;
    }
    if (!d->pending_update) {
        d->pending_update = r;
        return;
    }
    const Rect& p = *d->pending_update;
    Rect i{std::max(p.x0, r.x0), std::max(p.y0, r.y0), std::min(p.x1, r.x1), std::min(p.y1, r.y1)};
    d->pending_update = i.is_empty() ? Rect{} : i;
}

void Session::extend_update_rect(const DocHandle& before) {
    Document* d = active_document();
    if (d == nullptr || !before || d->content == before ||
        model::doc_id(*d->content) != model::doc_id(*before) || !d->pending_update ||
        d->pending_update->is_empty()) {
        return;
    }
    Rect changed;
    if (!model::changed_bounds(*before, *d->content, changed)) {
        d->pending_update.reset();
        return;
    }
    if (!changed.is_empty()) {
        Rect& p = *d->pending_update;
        p = {std::min(p.x0, changed.x0), std::min(p.y0, changed.y0), std::max(p.x1, changed.x1),
             std::max(p.y1, changed.y1)};
    }
}

CommandError explain_missing_layer(const Session& s, CommandError e) {
    const Document* d = s.active_document();
    if (e.kind() != CommandError::Kind::NoSuchLayer || d == nullptr ||
        model::layer_exists(*d->content, e.layer())) {
        return e;
    }
    return CommandError::no_such_layer_listed(e.layer(), describe_document_layers(*d->content));
}

}  // namespace velmora::engine
