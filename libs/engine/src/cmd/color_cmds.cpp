// The toolbox colours: set, swap and reset the foreground and background colours, and the list
// of colours picked as CMYK inks.
#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "cmd/layer_edit.hpp"
#include "cmd/session_handlers.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

constexpr const char* kId = "tools.setColors";
constexpr std::size_t kMaxPicked = 8;

}  // namespace

tl::expected<std::optional<std::array<float, 4>>, CommandError> read_cmyk_param(std::string_view id,
                                                                                const json& p,
                                                                                const char* key) {
    auto it = p.find(key);
    if (it == p.end() || it->is_null()) {
        return std::nullopt;
    }
    bool ok = it->is_array() && it->size() == 4;
    std::array<float, 4> v{};
    for (std::size_t i = 0; ok && i < 4; ++i) {
        ok = (*it)[i].is_number();
        if (ok) {
            v[i] = static_cast<float>(std::clamp((*it)[i].get<double>(), 0.0, 1.0));
        }
    }
    if (!ok) {
        return tl::unexpected(CommandError::invalid_params_str(
            id, fmt::format("`{}` must be [c, m, y, k] numbers 0..1", key)));
    }
    return v;
}

// The colour at `key` starting from `c`: an array, a hex string, or unchanged.
tl::expected<Color, CommandError> parse_rgba_color_param(std::string_view id, const json& p,
                                                         const char* key, Color c) {
    auto it = p.find(key);
    if (it == p.end()) {
        return c;
    }
    if (it->is_array() && it->size() >= 3) {
        std::array<float, 4> v{0, 0, 0, 1};
        for (std::size_t i = 0; i < std::min<std::size_t>(it->size(), 4); ++i) {
            double d = (*it)[i].is_number() ? (*it)[i].get<double>() : 0.0;
            float f = static_cast<float>(d);
            if (!std::isfinite(f)) {
                return tl::unexpected(CommandError::invalid_params_str(
                    id, fmt::format("`{}` must fit a finite 32-bit number", key)));
            }
            v[i] = f;
        }
        return Color{ColorMode::Rgb, {v[0], v[1], v[2], 0}, v[3]};
    }
    if (it->is_string()) {
        if (auto h = parse_hex_rgba(it->get_ref<const std::string&>(), true)) {
            return Color{ColorMode::Rgb, {(*h)[0], (*h)[1], (*h)[2], 0}, (*h)[3]};
        }
    }
    return c;
}

namespace {

void push_recent_color(Session& s, const Color& c, const std::array<float, 4>& inks) {
    auto& list = s.picked_cmyk;
    std::erase_if(list, [&](const std::array<float, 7>& e) {
        return e[0] == c.c[0] && e[1] == c.c[1] && e[2] == c.c[2];
    });
    list.push_back({c.c[0], c.c[1], c.c[2], inks[0], inks[1], inks[2], inks[3]});
    if (list.size() > kMaxPicked) {
        list.erase(list.begin(), list.end() - kMaxPicked);
    }
}

}  // namespace

CommandResult set_colors_handler(Session& s, const json& params) {
    const json p = params.is_object() ? params : json::object();
    auto fg_inks = read_cmyk_param(kId, p, "foregroundCmyk");
    if (!fg_inks) {
        return tl::unexpected(fg_inks.error());
    }
    auto bg_inks = read_cmyk_param(kId, p, "backgroundCmyk");
    if (!bg_inks) {
        return tl::unexpected(bg_inks.error());
    }
    auto fg = parse_rgba_color_param(kId, p, "foreground", s.foreground);
    if (!fg) {
        return tl::unexpected(fg.error());
    }
    auto bg = parse_rgba_color_param(kId, p, "background", s.background_color);
    if (!bg) {
        return tl::unexpected(bg.error());
    }
    s.foreground = *fg;
    s.background_color = *bg;
    if (*fg_inks) {
        push_recent_color(s, s.foreground, **fg_inks);
    }
    if (*bg_inks) {
        push_recent_color(s, s.background_color, **bg_inks);
    }
    return nullptr;
}

CommandResult swap_colors_handler(Session& s, const json&) {
    std::swap(s.foreground, s.background_color);
    return nullptr;
}

CommandResult default_colors_handler(Session& s, const json&) {
    const Color black{ColorMode::Rgb, {0, 0, 0, 0}, 1};
    const Color white{ColorMode::Rgb, {1, 1, 1, 0}, 1};
    s.foreground = s.mask_colors ? white : black;
    s.background_color = s.mask_colors ? black : white;
    return nullptr;
}

std::optional<std::array<float, 4>> parse_hex_rgba(std::string_view s, bool many_hashes) {
    while (!s.empty() && s[0] == '#') {
        s.remove_prefix(1);
        if (!many_hashes) {
            break;
        }
    }
    if (s.size() != 6 && s.size() != 8) {
        return std::nullopt;
    }
    std::array<float, 4> out{0, 0, 0, 1};
    for (std::size_t i = 0; i < s.size(); i += 2) {
        int v = 0;
        for (std::size_t k = i; k < i + 2; ++k) {
            char c = s[k];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) {
                return std::nullopt;
            }
            v = v * 16 + d;
        }
        out[i / 2] = static_cast<float>(v) / 255.0f;
    }
    return out;
}

}  // namespace velmora::engine::detail
