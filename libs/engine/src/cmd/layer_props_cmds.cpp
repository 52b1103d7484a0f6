// Layer properties: name, visibility, opacity, fill, blend mode, clipping, locks and blending
// channels of one or several layers in one step, titled by what changed.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/layer_edit.hpp"
#include "cmd/session_handlers.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/edit_step.hpp"
#include "velmora/engine/params.hpp"
#include "velmora/engine/target.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

constexpr const char* kId = "layer.setProps";
constexpr std::size_t kMaxTargets = 10000;

CommandError bad(std::string m) {
    return CommandError::invalid_params(kId, std::move(m));
}

tl::expected<std::vector<std::uint64_t>, CommandError> read_targets(const Session& s,
                                                                    const json& p) {
    auto it = p.is_object() ? p.find("layers") : p.end();
    if (!p.is_object() || it == p.end() || it->is_null()) {
        auto t = target_layer_id(s, p);
        if (!t) {
            return tl::unexpected(t.error());
        }
        return std::vector<std::uint64_t>{*t};
    }
    if (!it->is_array() || it->empty() || it->size() > kMaxTargets) {
        return tl::unexpected(
            bad(fmt::format("`layers` is a non-empty list of layer ids, got {}", it->dump())));
    }
    const Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    std::vector<std::uint64_t> ids;
    for (const auto& e : *it) {
        if (!is_index_value(e)) {
            return tl::unexpected(bad(fmt::format("`layers` holds layer ids, got {}", e.dump())));
        }
        auto id = e.get<std::uint64_t>();
        if (d->content->layer_by_id(id) == nullptr) {
            return tl::unexpected(CommandError::no_such_layer(id));
        }
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    }
    if (ids.size() >= 2 && p.contains("name")) {
        return tl::unexpected(bad("`name` renames one layer, not several"));
    }
    return ids;
}

tl::expected<std::optional<float>, CommandError> read_unit_fraction(const json& p,
                                                                    const char* key) {
    if (!p.is_object() || !p.contains(key)) {
        return std::nullopt;
    }
    const json& v = p[key];
    if (!v.is_number() || !(v.get<double>() >= 0.0 && v.get<double>() <= 1.0)) {
        return tl::unexpected(
            bad(fmt::format("{} must be a number in 0..1 (1 = 100 %), got {}", key, v.dump())));
    }
    return static_cast<float>(v.get<double>());
}

std::string title_for(const json& p) {
    std::vector<std::string> keys;
    if (p.is_object()) {
        for (const auto& [k, v] : p.items()) {
            if (k != "layer" && k != "layers" && k != "coalesce") {
                keys.push_back(k);
            }
        }
    }
    if (keys.size() != 1) {
        return "Layer Properties";
    }
    const std::string& k = keys[0];
    return k == "name"      ? "Rename Layer"
           : k == "visible" ? "Layer Visibility"
           : k == "opacity" ? "Opacity Change"
           : k == "fill"    ? "Fill Opacity Change"
           : k == "blend"   ? "Blending Change"
                            : "Layer Properties";
}

std::optional<CommandError> apply_locks(doc::Layer& l, const json& locks) {
    for (const auto& [k, v] : locks.items()) {  // ascending key order
        const bool on = v == json(true);
        if (k == "all") {
            l.locks.all = on;
        } else if (k == "artboard") {
            l.locks.artboard = on;
        } else if (k == "pixels") {
            l.locks.pixels = on;
            if (on) {
                l.locks.transparency = false;
            }
        } else if (k == "position") {
            l.locks.position = on;
        } else if (k == "transparency") {
            l.locks.transparency = on && !l.locks.pixels;
        } else {
            return bad(fmt::format("unknown lock `{}`", k));
        }
    }
    return std::nullopt;
}

std::optional<CommandError> apply_props(doc::Layer& l, const json& p, std::optional<float> opacity,
                                        std::optional<float> fill) {
    if (auto it = p.find("name"); it != p.end() && it->is_string()) {
        l.name = it->get<std::string>();
    }
    if (auto it = p.find("visible"); it != p.end() && it->is_boolean()) {
        l.visible = it->get<bool>();
    }
    if (opacity) {
        l.opacity = *opacity;
    }
    if (fill) {
        l.fill_opacity = *fill;
    }
    if (auto it = p.find("blend"); it != p.end() && it->is_string()) {
        auto m = blend_mode_from_name(it->get<std::string>());
        if (!m) {
            return bad(fmt::format("unknown blend mode `{}`", it->get<std::string>()));
        }
        if (*m == BlendMode::PassThrough && !l.is_group()) {
            return bad(
                fmt::format("Pass Through applies to groups only; layer {} isn't one", l.id));
        }
        l.blend = *m;
    }
    if (auto it = p.find("clipped"); it != p.end() && it->is_boolean()) {
        l.clipped = it->get<bool>();
    }
    if (auto it = p.find("locked"); it != p.end() && it->is_boolean()) {
        l.locks.all = it->get<bool>();
    }
    if (auto it = p.find("channels"); it != p.end() && it->is_array()) {
        std::uint32_t mask = 0;
        for (std::size_t i = 0; i < std::min<std::size_t>(it->size(), 32); ++i) {
            if ((*it)[i] == json(false)) {
                mask |= 1u << i;
            }
        }
        l.excluded_channels = mask;
    }
    if (auto it = p.find("locks"); it != p.end() && it->is_object()) {
        return apply_locks(l, *it);
    }
    return std::nullopt;
}

}  // namespace

CommandResult set_props_handler(Session& s, const json& p) {
    auto ids = read_targets(s, p);
    if (!ids) {
        return tl::unexpected(ids.error());
    }
    auto opacity = read_unit_fraction(p, "opacity");
    if (!opacity) {
        return tl::unexpected(opacity.error());
    }
    auto fill = read_unit_fraction(p, "fill");
    if (!fill) {
        return tl::unexpected(fill.error());
    }
    const std::string title = title_for(p);
    const bool non_empty = p.is_object() && !p.empty();
    bool convert = false;
    if (non_empty && p.contains("blend") && p["blend"].is_string()) {
        auto m = blend_mode_from_name(p["blend"].get<std::string>());
        convert = m && *m != BlendMode::Normal;
    }
    convert = convert || (*opacity && **opacity < 1.0f) || (*fill && **fill < 1.0f);
    EditStepOptions opts;
    opts.record =
        !(title == "Layer Visibility" && !s.options.make_layer_visibility_changes_undoable);
    return run_edit_step(
        s, title,
        [&](doc::Doc& d) -> CommandResult {
            for (auto id : *ids) {
                if (non_empty && convert && !d.layers.empty() && d.layers.front().id == id &&
                    is_background_layer(d, d.layers.front())) {
                    d.layers.front().name = "Layer 0";
                    d.layers.front().locks.transparency = false;
                    d.layers.front().locks.position = false;
                }
                doc::Layer* l = d.layer_mut_by_id(id);
                if (l == nullptr) {
                    return tl::unexpected(CommandError::no_such_layer(id));
                }
                if (!non_empty) {
                    continue;
                }
                if (auto e = apply_props(*l, p, *opacity, *fill)) {
                    return tl::unexpected(*e);
                }
            }
            return nullptr;
        },
        opts);
}

}  // namespace velmora::engine::detail
