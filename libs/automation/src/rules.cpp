// Small document rules shared by the headless session and the command-line program.
#include <cmath>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "velmora/automation/document_rules.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::automation {
namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The list holding the layer with `id`, and the layer's place in it.
std::optional<std::pair<const std::vector<doc::Layer>*, std::size_t>> place_of(const doc::Doc& d,
                                                                               std::uint64_t id) {
    const auto path = d.layer_index_path(id);
    if (!path || path->empty()) {
        return std::nullopt;
    }
    const std::vector<doc::Layer>* list = &d.layers;
    for (std::size_t i = 0; i + 1 < path->size(); ++i) {
        list = (*list)[(*path)[i]].children();
        if (list == nullptr) {
            return std::nullopt;
        }
    }
    return std::make_pair(list, path->back());
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string_view last_component(std::string_view path) {
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::optional<std::string> lower_extension(std::string_view path) {
    const std::string_view last = last_component(path);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) {
        return std::nullopt;
    }
    return ascii_lower(last.substr(dot + 1));
}

void apply_raw_default_resolution(doc::Doc& doc, const std::vector<std::string>& notes,
                                  double resolution) {
    if (!std::isfinite(resolution)) {
        return;
    }
    for (const auto& note : notes) {
        if (note.find(kDevelopedWithDefaults) != std::string::npos) {
            doc.resolution_dpi = static_cast<float>(std::clamp(resolution, 1.0, 10000.0));
            return;
        }
    }
}

std::optional<std::string> template_document_name(const engine::Session& s, std::string_view path) {
    if (lower_extension(path) != "psdt") {
        return std::nullopt;
    }
    for (std::uint64_t n = 1;; ++n) {
        std::string name = fmt::format("Untitled-{}", n);
        const bool taken =
            std::any_of(s.documents.begin(), s.documents.end(),
                        [&](const engine::Document& d) { return d.content->name == name; });
        if (!taken) {
            return name;
        }
    }
}

bool holds_whole_document(const doc::Doc&, std::string_view key) {
    // An OpenRaster file holds the whole document only when its writer keeps everything; that
    // writer is not part of this build, so `ora` never counts.
    return key == "velm" || key == "psd" || key == "psb";
}

bool arrange_is_noop(const engine::Session& s, std::string_view id, const nlohmann::json& params) {
    const bool up = id == "layer.arrange.bringForward" || id == "layer.arrange.bringToFront";
    const bool down = id == "layer.arrange.sendBackward" || id == "layer.arrange.sendToBack";
    const engine::Document* d = s.active_document();
    if ((!up && !down) || d == nullptr) {
        return false;
    }
    std::optional<std::uint64_t> target = d->active_layer;
    if (params.is_object() && params.contains("layer")) {
        const auto& l = params["layer"];
        if (!l.is_number_unsigned()) {
            return false;
        }
        target = l.get<std::uint64_t>();
    }
    if (!target) {
        return false;
    }
    const auto place = place_of(*d->content, *target);
    if (!place) {
        return false;
    }
    return up ? place->second + 1 == place->first->size() : place->second == 0;
}

std::optional<std::string> describe_failed_action_step(std::string_view id,
                                                       const nlohmann::json& result) {
    if ((id != "actions.play" && id != "actions.conditional") || !result.is_object() ||
        !result.contains("failed")) {
        return std::nullopt;
    }
    const auto& failed = result["failed"];
    const auto action = result.value("action", nlohmann::json());
    std::uint64_t step = 1;
    std::string error = "unknown error";
    if (failed.is_object()) {
        if (failed.contains("step") && failed["step"].is_number_unsigned()) {
            step = failed["step"].get<std::uint64_t>() + 1;
        }
        if (failed.contains("error") && failed["error"].is_string()) {
            error = failed["error"].get<std::string>();
        }
    }
    return fmt::format("action `{}` step {} failed: {}",
                       action.is_string() ? action.get<std::string>() : std::string(), step, error);
}

}  // namespace velmora::automation
