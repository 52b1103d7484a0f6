// Neutral answers of the rules that belong to command families not built yet, and the small
// ones the engine can answer itself.
#include "family_seams.hpp"

#include <nlohmann/json.hpp>

#include "velmora/doc/doc.hpp"
#include "velmora/engine/params.hpp"
#include "velmora/engine/target.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

void inject_channel_target_param(const Session&, std::string_view, json&) {}

std::optional<std::uint64_t> check_target_param(const Session&, std::string_view, const json&) {
    return std::nullopt;
}

std::optional<std::uint64_t> resolve_filter_mask_layer(const Session&, std::string_view,
                                                       const json&) {
    return std::nullopt;
}

std::optional<CommandError> check_filter_params(std::string_view, const json&) {
    return std::nullopt;
}

std::optional<tl::expected<json, CommandError>> settle_floating_selection(Session&,
                                                                          std::string_view) {
    return std::nullopt;
}

std::optional<CommandError> check_hidden_layer(const Session&, std::string_view, const json&) {
    return std::nullopt;
}

std::optional<std::pair<std::string, json>> last_filter(const Session& s) {
    for (auto it = s.command_log.rbegin(); it != s.command_log.rend(); ++it) {
        if (it->first.rfind("filter.", 0) != 0 || it->first == "filter.lastFilter") {
            continue;
        }
        json p = it->second ? *it->second : json(nullptr);
        if (p.is_object()) {
            p.erase("layer");
        }
        return std::make_pair(it->first, std::move(p));
    }
    return std::nullopt;
}

std::optional<std::uint64_t> target_layer_id(const Session& s, const json& params) {
    auto id = engine::target_layer_id(s, params);
    return id ? std::optional<std::uint64_t>(*id) : std::nullopt;
}

PaintTarget parse_paint_target(const json& params) {
    PaintTarget t;
    if (!params.is_object()) {
        return t;
    }
    auto it = params.find("target");
    if (it == params.end()) {
        return t;
    }
    if (it->is_string()) {
        const auto& v = it->get_ref<const std::string&>();
        if (v == "mask") {
            t.kind = PaintTarget::Kind::Mask;
        } else if (v == "filterMask") {
            t.kind = PaintTarget::Kind::FilterMask;
        } else if (v == "quickMask") {
            t.kind = PaintTarget::Kind::QuickMask;
        }
    } else if (it->is_object()) {
        auto c = it->find("channel");
        if (c != it->end() && is_index_value(*c)) {
            t.kind = PaintTarget::Kind::Channel;
            t.channel = c->get<std::uint64_t>();
        }
    }
    return t;
}

bool paints_channel_targets(std::string_view id) {
    for (std::string_view p : {"filter.", "image.adjustments.", "paint."}) {
        if (id.substr(0, p.size()) == p) {
            return true;
        }
    }
    for (std::string_view e : {"edit.fill", "edit.copy", "edit.paste", "plugin.run"}) {
        if (id == e) {
            return true;
        }
    }
    return false;
}

bool layer_has_effects(const Session&, std::uint64_t) {
    return false;
}

}  // namespace velmora::engine::detail
