// New group, duplicate and delete: layers added, copied and removed as one undoable step each.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "cmd/layer_edit.hpp"
#include "cmd/session_handlers.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/edit_step.hpp"
#include "velmora/engine/inspect.hpp"
#include "velmora/engine/layer_place.hpp"
#include "velmora/engine/params.hpp"
#include "velmora/engine/target.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

struct GroupOptions {
    std::optional<std::string> name;
    std::optional<float> opacity;
    std::optional<doc::LabelColor> label;
    std::optional<BlendMode> blend;
};

bool is_blank(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

tl::expected<GroupOptions, CommandError> parse_group_options(const json& p, std::string_view id) {
    GroupOptions o;
    if (!p.is_object()) {
        return o;
    }
    auto given = [&](const char* k) -> const json* {
        auto it = p.find(k);
        return it == p.end() || it->is_null() ? nullptr : &*it;
    };
    if (const json* v = given("name")) {
        if (!v->is_string()) {
            return tl::unexpected(CommandError::invalid_params_str(id, "`name` must be a string"));
        }
        if (!is_blank(v->get<std::string>())) {
            o.name = v->get<std::string>();
        }
    }
    if (const json* v = given("color")) {
        auto c = v->is_string() ? doc::parse_label_color(v->get<std::string>()) : std::nullopt;
        if (!c) {
            return tl::unexpected(CommandError::invalid_params_str(
                id,
                "`color` must be a layer colour id (none, red, orange, yellow, green, "
                "seafoam, blue, indigo, magenta, fuchsia, violet, gray)"));
        }
        o.label = *c;
    }
    if (const json* v = given("mode")) {
        auto m = v->is_string() ? blend_mode_from_name(v->get<std::string>()) : std::nullopt;
        if (!m) {
            return tl::unexpected(CommandError::invalid_params_str(
                id, "`mode` must be a blend mode such as \"passThrough\" or \"multiply\""));
        }
        o.blend = *m;
    }
    if (const json* v = given("opacity")) {
        if (!v->is_number()) {
            return tl::unexpected(CommandError::invalid_params_str(
                id, "`opacity` must be a number (percent, 0..100)"));
        }
        o.opacity = static_cast<float>(std::clamp(v->get<double>(), 0.0, 100.0) / 100.0);
    }
    return o;
}

void apply_new_group_options(const GroupOptions& o, doc::Layer& g) {
    if (o.blend) {
        g.blend = *o.blend;
    }
    if (o.opacity) {
        g.opacity = *o.opacity;
    }
    if (o.label && *o.label != doc::LabelColor::None) {
        std::vector<doc::Layer*> stack{&g};
        while (!stack.empty()) {
            doc::Layer* l = stack.back();
            stack.pop_back();
            l->label = *o.label;
            if (auto* kids = l->children()) {
                for (auto& k : *kids) {
                    stack.push_back(&k);
                }
            }
        }
    }
}

// Every layer name at every depth.
std::set<std::string> all_names(const doc::Doc& d) {
    std::set<std::string> names;
    for (const auto& f : d.flat_layers()) {
        names.insert(f.layer->name);
    }
    return names;
}

bool digits_only(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string unique_copy_name(const doc::Doc& d, const std::string& source) {
    std::string base = source;
    std::size_t at = source.rfind(" copy");
    if (at != std::string::npos) {
        std::string_view rest = std::string_view(source).substr(at + 5);
        if (rest.empty() || (rest[0] == ' ' && digits_only(rest.substr(1)))) {
            base = source.substr(0, at);
        }
    }
    auto names = all_names(d);
    std::string candidate = base + " copy";
    for (std::size_t n = 2; names.count(candidate) && n <= names.size() + 2; ++n) {
        candidate = fmt::format("{} copy {}", base, n);
    }
    return candidate;
}

void panel_rows(const std::vector<doc::Layer>& list, bool shown_only,
                std::vector<std::uint64_t>& out) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        out.push_back(it->id);
        const auto* g = it->content.group();
        if (g && (!shown_only || g->expanded)) {
            panel_rows(g->children, shown_only, out);
        }
    }
}

std::vector<std::uint64_t> adjacent_candidates(const doc::Doc& d, std::uint64_t id) {
    std::vector<std::uint64_t> rows;
    panel_rows(d.layers, true, rows);
    auto at = std::find(rows.begin(), rows.end(), id);
    if (at == rows.end()) {
        rows.clear();
        panel_rows(d.layers, false, rows);
        at = std::find(rows.begin(), rows.end(), id);
        if (at == rows.end()) {
            return {};
        }
    }
    std::vector<std::uint64_t> out(at + 1, rows.end());
    for (auto it = std::make_reverse_iterator(at); it != rows.rend(); ++it) {
        out.push_back(*it);
    }
    return out;
}

// Keeps the ids none of whose ancestors is listed, in tree order.
std::vector<std::uint64_t> drop_nested_layer_ids(const doc::Doc& d,
                                                 const std::vector<std::uint64_t>& ids) {
    std::vector<std::uint64_t> out;
    for (const auto& f : d.flat_layers()) {
        if (std::find(ids.begin(), ids.end(), f.layer->id) == ids.end()) {
            continue;
        }
        bool nested = false;
        for (std::size_t len = 1; len < f.path.size() && !nested; ++len) {
            doc::IndexPath up(f.path.begin(), f.path.begin() + static_cast<std::ptrdiff_t>(len));
            const doc::Layer* a = d.layer_at_path(up);
            nested = a && std::find(ids.begin(), ids.end(), a->id) != ids.end();
        }
        if (!nested) {
            out.push_back(f.layer->id);
        }
    }
    return out;
}

tl::expected<std::uint64_t, CommandError> duplicate_one(doc::Doc& d, std::uint64_t id,
                                                        const std::optional<std::string>& name) {
    const doc::Layer* src = d.layer_by_id(id);
    if (src == nullptr) {
        return tl::unexpected(CommandError::no_such_layer(id));
    }
    doc::Layer copy = src->renew_ids_cloned();
    copy.name = name ? *name : unique_copy_name(d, src->name);
    if (is_background_layer(d, *src)) {
        copy.locks = doc::Locks{};
    }
    auto path = d.layer_index_path(id);
    std::vector<std::size_t> parent(path->begin(), path->end() - 1);
    std::vector<doc::Layer>* list = &d.layers;
    for (std::size_t i : parent) {
        list = (*list)[i].children();
    }
    const std::uint64_t cid = copy.id;
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(path->back() + 1), std::move(copy));
    return cid;
}

CommandResult duplicate_to_new_document(Session& s, const json& p) {
    const Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    auto named = resolve_layer_param(s, p);
    if (!named) {
        return tl::unexpected(named.error());
    }
    std::vector<std::uint64_t> ids =
        *named ? std::vector<std::uint64_t>{**named} : d->selected_layer_ids();
    const doc::Doc& src = *d->content;
    for (auto id : ids) {
        if (src.layer_by_id(id) == nullptr) {
            return tl::unexpected(CommandError::no_such_layer(id));
        }
    }
    ids = drop_nested_layer_ids(src, ids);
    if (src.mode != ColorMode::Grayscale && src.mode != ColorMode::Rgb &&
        src.mode != ColorMode::Cmyk && src.mode != ColorMode::Lab) {
        return tl::unexpected(CommandError::message(
            fmt::format("layers can't be duplicated with a {} document", velmora::name(src.mode))));
    }
    auto dn = p.find("documentName");
    std::string name = dn != p.end() && dn->is_string() && !dn->get<std::string>().empty()
                           ? dn->get<std::string>()
                           : src.name + " copy";
    auto out = std::make_shared<doc::Doc>(doc::Doc::make(name, src.size, src.mode, src.depth));
    out->resolution_dpi = src.resolution_dpi;
    out->icc_profile = src.icc_profile;
    out->patterns = src.patterns;
    out->global_light = src.global_light;
    auto nm = p.find("name");
    for (auto id : ids) {
        doc::Layer copy = src.layer_by_id(id)->renew_ids_cloned();
        if (ids.size() == 1 && nm != p.end() && nm->is_string() &&
            !nm->get<std::string>().empty()) {
            copy.name = nm->get<std::string>();
        }
        out->layers.push_back(std::move(copy));
    }
    std::unordered_map<std::uint64_t, std::uint64_t> contents;
    std::vector<doc::Layer*> stack;
    for (auto it = out->layers.rbegin(); it != out->layers.rend(); ++it) {
        stack.push_back(&*it);
    }
    while (!stack.empty()) {
        doc::Layer* l = stack.back();
        stack.pop_back();
        if (auto* so = l->content.smart(); so && so->contents_id) {
            auto [it, fresh] = contents.emplace(*so->contents_id, 0);
            if (fresh) {
                it->second = doc::next_layer_id();
            }
            so->contents_id = it->second;
        }
        if (auto* kids = l->children()) {
            for (auto k = kids->rbegin(); k != kids->rend(); ++k) {
                stack.push_back(&*k);
            }
        }
    }
    json layers = json::array();
    for (const auto& l : out->layers) {
        layers.push_back(l.id);
    }
    std::size_t index = s.add_document(out, std::nullopt);
    Document& nd = s.documents[index];
    nd.selected.clear();
    for (const auto& l : nd.content->layers) {
        nd.selected.push_back(l.id);
    }
    nd.active_layer = nd.content->layers.back().id;
    nd.anchor_layer = nd.active_layer;
    json r{{"document", index}, {"layers", layers}};
    if (ids.size() == 1) {
        r["layer"] = layers[0];
    }
    return r;
}

}  // namespace

std::optional<BlendMode> blend_mode_from_name(std::string_view text) {
    auto lower = [](std::string_view s) {
        std::string o(s);
        for (char& c : o) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c + 32);
            }
        }
        return o;
    };
    const std::string t = lower(text);
    for (std::size_t i = 0; i < kBlendModeCount; ++i) {
        auto m = static_cast<BlendMode>(i);
        if (t == lower(velmora::name(m)) || t == lower(blend_display_name(m))) {
            return m;
        }
    }
    return std::nullopt;
}

CommandResult new_group_handler(Session& s, const json& p) {
    constexpr std::string_view kId = "layer.new.group";
    auto opts = parse_group_options(p, kId);
    if (!opts) {
        return tl::unexpected(opts.error());
    }
    LayerPlacement mode = LayerPlacement::Auto;
    if (p.is_object() && p.contains("position") && !p["position"].is_null()) {
        const json& v = p["position"];
        if (v == "below") {
            mode = LayerPlacement::Below;
        } else if (v != "above") {
            return tl::unexpected(
                CommandError::invalid_params_str(kId, "`position` must be above or below"));
        }
    }
    const Document* doc = s.active_document();
    if (doc == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    std::optional<std::uint64_t> anchor = doc->active_layer;
    doc::Layer group =
        doc::Layer::make_group(opts->name ? *opts->name : doc->content->unique_layer_name("Group"));
    apply_new_group_options(*opts, group);
    const std::uint64_t id = group.id;
    EditStepOptions eo;
    eo.active_after = id;
    auto r = run_edit_step(
        s, "New Group",
        [&](doc::Doc& d) -> CommandResult {
            place_new_layer(d, anchor, std::move(group), mode);
            return nullptr;
        },
        eo);
    if (!r) {
        return r;
    }
    return json{{"layer", id}};
}

CommandResult duplicate_layer_handler(Session& s, const json& params) {
    constexpr std::string_view kId = "layer.duplicate";
    const json p = params.is_object() ? params : json::object();
    if (auto it = p.find("document"); it != p.end()) {
        if (*it == "new") {
            return duplicate_to_new_document(s, p);
        }
        if (!is_index_value(*it)) {
            return tl::unexpected(CommandError::invalid_params_str(
                kId, "`document` must be a document index or \"new\""));
        }
        if (!s.active || it->get<std::uint64_t>() != *s.active) {
            return tl::unexpected(CommandError::invalid_params_str(
                kId, "the destination is another open document (use layer.copyToDocument)"));
        }
    }
    std::optional<std::string> name;
    if (auto it = p.find("name");
        it != p.end() && it->is_string() && !it->get<std::string>().empty()) {
        name = it->get<std::string>();
    }
    const Document* doc = s.active_document();
    if (!p.contains("layer") && doc && doc->selected_layer_ids().size() >= 2) {
        auto ids = drop_nested_layer_ids(*doc->content, doc->selected_layer_ids());
        const std::optional<std::uint64_t> active = doc->active_layer;
        std::vector<std::uint64_t> copies;
        std::optional<std::uint64_t> active_copy;
        auto r = run_edit_step(s, "Duplicate Layers", [&](doc::Doc& d) -> CommandResult {
            for (auto id : ids) {
                auto c = duplicate_one(d, id, std::nullopt);
                if (!c) {
                    return tl::unexpected(c.error());
                }
                copies.push_back(*c);
                if (active == id) {
                    active_copy = *c;
                }
            }
            return nullptr;
        });
        if (!r) {
            return r;
        }
        Document* nd = s.active_document();
        nd->active_layer = active_copy ? *active_copy : copies.back();
        nd->anchor_layer = nd->active_layer;
        nd->selected = copies;
        nd->set_pending_state_data({nd->active_layer, nd->selected});
        return json{{"layer", *nd->active_layer}, {"layers", copies}};
    }
    auto target = target_layer_id(s, p);
    if (!target) {
        return tl::unexpected(target.error());
    }
    std::uint64_t copy_id = 0;
    auto r = run_edit_step(s, "Duplicate Layer", [&](doc::Doc& d) -> CommandResult {
        auto c = duplicate_one(d, *target, name);
        if (!c) {
            return tl::unexpected(c.error());
        }
        copy_id = *c;
        return nullptr;
    });
    if (!r) {
        return r;
    }
    s.active_document()->active_layer = copy_id;
    s.active_document()->normalize_layer_selection();
    s.active_document()->set_pending_state_data({copy_id, s.active_document()->selected});
    return json{{"layer", copy_id}};
}

namespace {

// Removes the layers of `ids` (none nested in another) and picks the next active layer.
tl::expected<std::optional<std::uint64_t>, CommandError> remove_layers(
    doc::Doc& d, const std::vector<std::uint64_t>& ids, std::optional<std::uint64_t> active) {
    std::vector<std::uint64_t> candidates;
    if (active) {
        candidates = adjacent_candidates(d, *active);
    }
    ClippingSnapshot snap = ClippingSnapshot::capture(d, ids);
    for (auto id : ids) {
        if (!d.remove_layer(id)) {
            return tl::unexpected(CommandError::no_such_layer(id));
        }
    }
    repair_clipping_after_removal(d, snap);
    if (d.layers.empty()) {
        return tl::unexpected(CommandError::message("a document must keep at least one layer"));
    }
    if (!active || d.layer_by_id(*active)) {
        return active;
    }
    for (auto c : candidates) {
        if (d.layer_by_id(c)) {
            return c;
        }
    }
    return std::nullopt;
}

// One undoable removal of `ids`; the next active layer becomes the only selected one.
CommandResult delete_layers_step(Session& s, const char* title,
                                 const std::vector<std::uint64_t>& ids,
                                 std::optional<std::uint64_t> active) {
    std::optional<std::uint64_t> next;
    auto r = run_edit_step(s, title, [&](doc::Doc& d) -> CommandResult {
        auto a = remove_layers(d, ids, active);
        if (!a) {
            return tl::unexpected(a.error());
        }
        next = *a;
        return nullptr;
    });
    if (!r) {
        return r;
    }
    Document* nd = s.active_document();
    nd->active_layer = next;
    nd->normalize_layer_selection();
    nd->set_pending_state_data({nd->active_layer, nd->selected});
    return r;
}

}  // namespace

CommandResult delete_layer_handler(Session& s, const json& p) {
    const Document* doc = s.active_document();
    const bool one = p.is_object() && p.contains("layer");
    if (!one && doc && doc->selected_layer_ids().size() >= 2) {
        auto ids = drop_nested_layer_ids(*doc->content, doc->selected_layer_ids());
        const std::size_t n = doc->selected_layer_ids().size();
        auto r = delete_layers_step(s, "Delete Layers", ids, doc->active_layer);
        if (!r) {
            return r;
        }
        return json{{"deleted", n}};
    }
    auto target = target_layer_id(s, p);
    if (!target) {
        return tl::unexpected(target.error());
    }
    auto r =
        delete_layers_step(s, "Delete Layer", {*target}, doc ? doc->active_layer : std::nullopt);
    if (!r) {
        return r;
    }
    return nullptr;
}

}  // namespace velmora::engine::detail
